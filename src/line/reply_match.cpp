#include "line/reply_match.h"

#include <algorithm>

#include "core/text_records.h"
#include "platform/system/text.h"

namespace nx {
namespace {

constexpr std::string_view kBusy = "BUSY";
constexpr std::string_view kLineEnds = "\r\n";

}  // namespace

ReplyMatch::ReplyMatch(std::string_view success, std::string_view failure, bool watchBusy)
    : watched_(watchBusy ? 3 : 2) {
  const std::string_view texts[kTexts] = {success, failure, kBusy};
  for (std::size_t k = 0; k < watched_; ++k) {
    if (texts[k].empty()) seen_[k] = true;
    else watches_[k].emplace(texts[k], true);
  }
}

ReplyMatch::Found ReplyMatch::found() const {
  if (seen_[0]) return Found::Success;
  if (seen_[1]) return Found::Failure;
  if (watched_ == 3 && seen_[2]) return Found::Busy;
  return Found::None;
}

std::size_t ReplyMatch::held() const {
  std::size_t watched = 0;
  for (const auto& w : watches_)
    if (w) watched += w->size() - 1;
  return watched + current_.size() + last_.size();
}

std::size_t ReplyMatch::take(std::string_view bytes) {
  if (bytes.empty()) return 0;
  // A text found already (an empty one) still lets the turn take its one byte, which may
  // complete a text of higher precedence.
  std::size_t taken = found() != Found::None ? 1 : bytes.size();
  // The byte that first completes any text ends what is taken; every text it completes is
  // found (the success text wins over the failure text by precedence).
  std::size_t ends[kTexts];
  for (std::size_t k = 0; k < watched_; ++k) {
    ends[k] = !seen_[k] && watches_[k] ? watches_[k]->find(bytes.substr(0, taken))
                                       : SuffixWatch::npos;
    if (ends[k] != SuffixWatch::npos) taken = std::min(taken, ends[k]);
  }
  for (std::size_t k = 0; k < watched_; ++k) seen_[k] = seen_[k] || ends[k] == taken;
  for (auto& w : watches_)
    if (w) w->keep(bytes.substr(0, taken));
  keepLines(bytes.substr(0, taken));
  return taken;
}

// How a line is named: without blanks at either end; of a line longer than kLineKept, its last
// kLineKept bytes after "...". `kept` is the line without its trailing blanks, or only its
// end when `cut`.
void ReplyMatch::showLine(std::string& shown, std::string_view kept, bool cut) {
  // Assigned in place: a flood of short lines costs no allocation per burst.
  if (cut || kept.size() > kLineKept) {
    kept = kept.substr(kept.size() > kLineKept ? kept.size() - kLineKept : 0);
    shown.assign("...");
    shown.append(kept.substr(std::min(kept.find_first_not_of(' '), kept.size())));
    return;
  }
  shown.assign(trimBlanks(kept));
}

void ReplyMatch::keepLines(std::string_view bytes) {
  const std::size_t lastEnd = bytes.find_last_of(kLineEnds);
  if (lastEnd != std::string_view::npos) {
    // The last line of these bytes that held more than blanks, from the back.
    std::size_t end = lastEnd;
    for (;;) {
      const std::size_t before = end == 0 ? std::string_view::npos
                                          : bytes.find_last_of(kLineEnds, end - 1);
      if (before == std::string_view::npos) {
        // The first line of these bytes ends the unfinished one.
        appendCurrent(bytes.substr(0, end));
        if (!current_.empty()) showLine(last_, current_, currentCut_);
        break;
      }
      const std::string_view line = bytes.substr(before + 1, end - before - 1);
      const std::size_t kept = line.find_last_not_of(' ');
      if (kept != std::string_view::npos) {
        showLine(last_, line.substr(0, kept + 1), false);
        break;
      }
      end = before;
    }
    current_.clear();
    currentCut_ = false;
    pendingBlanks_ = 0;
    bytes.remove_prefix(lastEnd + 1);
  }
  appendCurrent(bytes);
}

void ReplyMatch::appendCurrent(std::string_view bytes) {
  // Blanks at the end of what came are held as a count until more than blanks follows them:
  // the line kept never ends in a blank, and a long run of blanks costs nothing.
  const std::size_t last = bytes.find_last_not_of(' ');
  if (last == std::string_view::npos) {
    pendingBlanks_ += bytes.size();
    return;
  }
  constexpr std::size_t kMost = 2 * kLineKept;
  if (pendingBlanks_ > kMost) {
    current_.clear();
    currentCut_ = true;
    pendingBlanks_ = kMost;
  }
  current_.append(pendingBlanks_, ' ');
  pendingBlanks_ = bytes.size() - last - 1;
  bytes = bytes.substr(0, last + 1);
  // Only the last bytes of a long line stay.
  if (bytes.size() > kMost) {
    bytes.remove_prefix(bytes.size() - kMost);
    current_.clear();
    currentCut_ = true;
  }
  current_.append(bytes);
  if (current_.size() > kMost) {
    current_.erase(0, current_.size() - kLineKept);
    currentCut_ = true;
  }
}

std::string ReplyMatch::lastLine() const {
  if (current_.empty()) return last_;
  std::string shown;
  showLine(shown, current_, currentCut_);
  return shown;
}

}  // namespace nx
