#include "core/suffix_watch.h"

#include <cstring>

#include "core/text_records.h"

namespace nx {

SuffixWatch::SuffixWatch(std::string_view text, bool anyCase) : text_(text), anyCase_(anyCase) {
  if (anyCase_)
    for (char& c : text_) c = upperLetter(c);
  // The anchor is the last byte that is neither a letter nor a blank (the rarest in a
  // report's text), else the last that is not a letter, else the last byte.
  std::size_t at = text_.size() - 1;
  bool found = false;
  for (bool blanksToo : {false, true}) {
    for (std::size_t i = text_.size(); i-- > 0 && !found;) {
      const char c = text_[i];
      if (!isLetter(c) && (blanksToo || c != ' ')) {
        at = i;
        found = true;
      }
    }
  }
  anchor_ = text_[at];
  anchorFromEnd_ = text_.size() - 1 - at;
  anchorCased_ = anyCase_ && isLetter(anchor_);
}

bool SuffixWatch::same(char have, char want) const {
  return (anyCase_ ? upperLetter(have) : have) == want;
}

bool SuffixWatch::endsAt(std::string_view burst, std::size_t end) const {
  if (end + tail_.size() < text_.size()) return false;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char have = i < end ? burst[end - 1 - i] : tail_[tail_.size() - (i - end) - 1];
    if (!same(have, text_[text_.size() - 1 - i])) return false;
  }
  return true;
}

std::size_t SuffixWatch::find(std::string_view burst) const {
  // The first ends have their anchor among the bytes seen before the burst.
  for (std::size_t end = 1; end <= anchorFromEnd_ && end <= burst.size(); ++end)
    if (endsAt(burst, end)) return end;
  for (std::size_t at = 0; at < burst.size(); ++at) {
    if (anchorCased_) {
      if (upperLetter(burst[at]) != anchor_) continue;
    } else {
      const void* hit = std::memchr(burst.data() + at, anchor_, burst.size() - at);
      if (hit == nullptr) return npos;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - burst.data());
    }
    const std::size_t end = at + anchorFromEnd_ + 1;
    if (end > burst.size()) return npos;  // the text would end beyond the burst
    if (endsAt(burst, end)) return end;
  }
  return npos;
}

void SuffixWatch::keep(std::string_view bytes) {
  const std::size_t held = text_.size() - 1;
  if (bytes.size() >= held) {
    tail_.assign(bytes.substr(bytes.size() - held));
    return;
  }
  tail_.append(bytes);
  if (tail_.size() > held) tail_.erase(0, tail_.size() - held);
}

}  // namespace nx
