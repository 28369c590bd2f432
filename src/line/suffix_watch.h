#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nx {

/// Watches a stream of received bytes for a few texts, each matched as written or without
/// regard to letter case (A-Z and a-z only). A text is found when what has come ends with it,
/// so it can only newly appear at the end: each byte is tested as it is appended. Holds only
/// the last characters a match can still need, however much arrives.
class SuffixWatch {
 public:
  static constexpr std::size_t kMostTexts = 3;
  struct Text {
    std::string_view text;
    bool anyCase = false;
  };

  /// Up to kMostTexts texts, in the order of their precedence. An empty text is found at once.
  SuffixWatch(std::initializer_list<Text> texts);

  /// Appends bytes of `bytes` in order and stops after the first one that completes a text (at
  /// once, after one byte, when one was found already): the number of bytes appended, all of
  /// them when none stopped it.
  std::size_t take(std::string_view bytes);

  /// The first text, in the order given, that is found; -1 while none is.
  int found() const;

  /// Bytes held: never more than the longest text less one.
  std::size_t held() const { return tail_.size(); }

 private:
  struct Watch {
    std::string text;
    bool anyCase = false;
    bool seen = false;
  };
  bool endsWithAt(const Watch& w, std::string_view now, std::size_t end) const;
  void keepTail(std::string_view taken);

  std::array<Watch, kMostTexts> watches_;
  std::size_t count_ = 0;
  std::size_t keep_ = 0;  // characters of tail a match can still need
  std::string tail_;      // the last characters received, at most keep_
};

}  // namespace nx
