#include "service/streamed_report.h"

#include <algorithm>
#include <array>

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
  for (std::size_t i = 0; i < bytes.size(); ++i) out_[i] = lowerLetter(bytes[i]);
  requireFile(file_.write(out_));
  written_ += bytes.size();
}

}  // namespace nx
