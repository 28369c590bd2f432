/*
 * Finds which of several texts first completes at the end of a byte stream that arrives in bursts
 * of any size. Each burst is scanned byte by byte, and the scan stops at the byte that completes a
 * text, so the caller learns how many bytes were used. A short tail of earlier bytes lets a match
 * span bursts.
 */
#include "line/suffix_watch.h"

#include <algorithm>

#include "core/text_records.h"

namespace nx {

SuffixWatch::SuffixWatch(std::initializer_list<Text> texts) {
  std::size_t longest = 0;
  for (const Text& t : texts) {
    if (count_ == kMostTexts) break;
    Watch& w = watches_[count_++];
    w.text.assign(t.text);
    w.anyCase = t.anyCase;
    if (w.anyCase) std::transform(w.text.begin(), w.text.end(), w.text.begin(), upperLetter);
    w.seen = w.text.empty();
    longest = std::max(longest, w.text.size());
  }
  // A match needs at least one new byte, so one less than the longest text is enough: 9 for "NO
  // CARRIER".
  keep_ = longest > 0 ? longest - 1 : 0;
}

int SuffixWatch::found() const {
  // List order is precedence when one byte completes several texts.
  for (std::size_t k = 0; k < count_; ++k)
    if (watches_[k].seen) return static_cast<int>(k);
  return -1;
}

// Compares from the back: a character that does not complete the text usually costs one
// comparison.
bool SuffixWatch::endsWithAt(const Watch& w, std::string_view now, std::size_t end) const {
  const std::string& text = w.text;
  if (end + tail_.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With "O" in the tail and "K" new, "OK" takes i = 0 from `now` and i = 1 from tail_[0].
    const char have = i < end ? now[end - 1 - i] : tail_[tail_.size() - (i - end) - 1];
    if ((w.anyCase ? upperLetter(have) : have) != text[text.size() - 1 - i]) return false;
  }
  return true;
}

std::size_t SuffixWatch::take(std::string_view bytes) {
  if (bytes.empty()) return 0;
  // A text found already (an empty one) still lets the turn take its one byte.
  std::size_t taken = found() >= 0 ? 1 : bytes.size();
  for (std::size_t i = 0; i < taken; ++i) {
    const char c = bytes[i];
    const char upper = upperLetter(c);
    bool any = false;
    for (std::size_t k = 0; k < count_; ++k) {
      Watch& w = watches_[k];
      // Testing `seen` first keeps back() off an empty text.
      if (!w.seen && (w.anyCase ? upper : c) == w.text.back() && endsWithAt(w, bytes, i + 1))
        w.seen = true;
      any = any || w.seen;
    }
    if (any) taken = i + 1;
  }
  // Only after the scan, which reads the tail as the bytes before this burst.
  keepTail(bytes.substr(0, taken));
  return taken;
}

void SuffixWatch::keepTail(std::string_view taken) {
  if (taken.size() >= keep_) {
    tail_.assign(taken.substr(taken.size() - keep_));
    return;
  }
  tail_.append(taken);
  if (tail_.size() > keep_) tail_.erase(0, tail_.size() - keep_);
}

}  // namespace nx
