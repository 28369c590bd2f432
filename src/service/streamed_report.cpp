#include "service/streamed_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/files.h"
#include "core/text_records.h"

namespace nx {
namespace {

// The service echoes a command as a blank and the command, then two more characters.
struct Echo {
  std::string_view text;
  std::size_t removed;
};
constexpr std::array<Echo, 4> kEchoes{{{" LFP", 6}, {" FA", 5}, {" ZFP", 6}, {" REC", 6}}};

// The echo strip reads no further than this into the text: every row may remove its
// characters and the last one tests four more.
constexpr std::size_t kEchoDecided = 6 + 5 + 6 + 4;

// How many characters the echo strip removes from the start of a text of `length` characters
// that begins with `head` (at least its first kEchoDecided characters, or all of it).
std::size_t echoStripped(std::string_view head, std::size_t length) {
  head = head.substr(0, std::min(head.size(), length));
  std::size_t removed = 0;
  for (const Echo& echo : kEchoes) {
    if (!startsWithAnyCase(head.substr(std::min(removed, head.size())), echo.text)) continue;
    removed = length - removed <= echo.removed ? length : removed + echo.removed;
  }
  return removed;
}

// A-Z into a-z, eight bytes at a time (a report streams megabytes through here): in each
// byte, the high bit of (low 7 bits + 0x3F) says it is 'A' or above and that of (low 7 bits
// + 0x25) that it is past 'Z'; where the two differ and the byte's own high bit is clear, the
// byte is a capital, and that bit moved down to 0x20 makes it small. No sum carries into the
// next byte.
void lowerInto(std::string_view in, char* out) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  std::size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in.data() + i, 8);
    const std::uint64_t low = x & ~kHigh;
    const std::uint64_t capital =
        ((low + kOnes * (0x80 - 'A')) ^ (low + kOnes * (0x80 - 'Z' - 1))) & ~x & kHigh;
    x |= capital >> 2;
    std::memcpy(out + i, &x, 8);
  }
  for (; i < in.size(); ++i) out[i] = lowerLetter(in[i]);
}

}  // namespace

StreamedReport::StreamedReport(File& file, std::size_t adverseLength, std::size_t tailCut,
                               std::size_t dropAfterCut)
    : file_(file), held_(adverseLength + tailCut), tailCut_(tailCut), drop_(dropAfterCut) {}

void StreamedReport::append(std::string_view bytes) {
  if (head_.size() < kEchoDecided)
    head_.append(bytes.substr(0, std::min(bytes.size(), kEchoDecided - head_.size())));
  total_ += bytes.size();
  pending_.append(bytes);
  // Once the text is long enough that neither the adverse question nor the tail cut can
  // reach back into the start, where the report begins is settled.
  if (!started_ && total_ >= held_ + kEchoDecided + drop_ + 1) {
    start_ = echoStripped(head_, total_ - (held_ - tailCut_)) + drop_;
    pending_.erase(0, start_);
    started_ = true;
  }
  if (started_ && pending_.size() >= held_ + kWriteBlock) {
    writeLower(std::string_view(pending_).substr(0, pending_.size() - held_));
    pending_.erase(0, pending_.size() - held_);
  }
}

void StreamedReport::finish(std::size_t dropLast) {
  const std::size_t length = total_ - dropLast;
  const std::size_t echo = echoStripped(head_, length);
  // A text too short for the cut, or for the characters dropped after it, keeps nothing.
  if (length - echo < tailCut_ || length - tailCut_ - echo <= drop_) {
    if (written_ > 0) requireFile(file_.truncate(0));
    return;
  }
  const std::size_t end = length - tailCut_;  // where the kept text ends, counted in the text
  const std::size_t from = started_ ? start_ + written_ : 0;
  std::string_view rest(pending_);
  if (!started_) rest.remove_prefix(echo + drop_);
  const std::size_t keptFrom = started_ ? from : echo + drop_;
  writeLower(rest.substr(0, end - keptFrom));
}

void StreamedReport::writeLower(std::string_view bytes) {
  out_.resize(bytes.size());
  lowerInto(bytes, out_.data());
  requireFile(file_.write(out_));
  written_ += bytes.size();
}

}  // namespace nx
