/*
 * Loads a file's bytes into memory and answers questions about its lines. A load replaces the
 * bytes and the table of line starts together; the look-ups then read only these, without going
 * back to the disk. The line-end counts feed the wording of the advice.
 */
#include "core/file_bytes.h"

#include <algorithm>
#include <cerrno>

#include "core/text_records.h"
#include "platform/files/file.h"

namespace nx {
namespace {

constexpr char kEndOfFile = 26;

}  // namespace

std::string LineEnds::describe() const {
  const long ends = crLf + loneCr + loneLf;
  if (ends == 0) return "no line end";
  if (loneLf == 0) {
    if (loneCr == 0) return "CR LF line ends";
    if (crLf == 0) return "CR line ends";
    return "CR LF and CR line ends";
  }
  if (crLf == 0 && loneCr == 0) return "LF-only line ends";
  // 2 CR LF, 1 lone CR and 3 lone LF give "3 CR LF or CR, 3 LF alone".
  return "mixed line ends (" + std::to_string(crLf + loneCr) + " CR LF or CR, " +
         std::to_string(loneLf) + " LF alone)";
}

std::string lineEndAdvice(const std::string& name, const LineEnds& ends,
                          const std::string& consequence) {
  return name + " has " + ends.describe() + ": the readers end a line only at CR LF or CR, " +
         "so " + consequence + "; unix2dos " + name + " (package dos2unix) makes CR LF line ends";
}

PlatformStatus FileBytes::load(const std::string& path, File::Mode mode, std::size_t most) {
  bytes_.clear();
  lineStarts_.clear();
  refused_ = false;
  File in;
  PlatformStatus status = in.open(path, mode);
  if (status) {
    // Refused as the run's readers refuse it, before a hole's zeros cost any memory.
    long long size = 0;
    status = sparseStatus(in, size);
  }
  char buffer[16384];
  std::size_t got = 0;
  // The size test comes first, so a full buffer ends the loop without another read. A read that
  // fails midway keeps the bytes gathered so far, and their line starts are still found.
  while (status && bytes_.size() < most &&
         (status = in.read(buffer, std::min(sizeof buffer, most - bytes_.size()), got)) && got > 0)
    bytes_.append(buffer, got);
  refused_ = !status && status.code == EPERM;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // A CR LF pair counts once, at its LF: "A\r\nB\rC" gives the starts 3 and 5.
    if (bytes_[i] == '\n' || (bytes_[i] == '\r' && (i + 1 >= bytes_.size() || bytes_[i + 1] != '\n')))
      lineStarts_.push_back(i + 1);
  }
  return status;
}

long FileBytes::lineOf(std::size_t offset) const {
  // A line begins after each line end: the lines before the offset's are those whose start
  // is at or before it.
  const auto before = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return 1 + static_cast<long>(before - lineStarts_.begin());
}

std::size_t FileBytes::skipBlanks(std::size_t offset) const {
  while (offset < bytes_.size() && bytes_[offset] == ' ') ++offset;
  return offset;
}

LineEnds FileBytes::lineEnds() const {
  LineEnds ends;
  // Without a byte 26, find returns npos and the minimum is the whole size.
  const std::size_t size = std::min(bytes_.find(kEndOfFile), bytes_.size());
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes_[i] == '\r') {
      if (i + 1 < size && bytes_[i + 1] == '\n') {
        ++ends.crLf;
        // Steps over the pair's LF, which would otherwise count as a lone one too.
        ++i;
      } else {
        ++ends.loneCr;
      }
    } else if (bytes_[i] == '\n') {
      ++ends.loneLf;
    }
  }
  return ends;
}

}  // namespace nx
