#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nx {

/// Watches a stream of received bytes for the moment it ends with one text, byte for byte or
/// without regard to letter case (A-Z and a-z only). A text can only newly appear at the end
/// of what has arrived, so the watch holds no more than the text's length less one of what
/// came before, and finds the text in a burst by looking only where one byte of it (its
/// anchor, a byte with no other case: "?" in the service's questions) stands: a burst without
/// that byte costs one memchr.
class SuffixWatch {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  /// `text` must not be empty.
  SuffixWatch(std::string_view text, bool anyCase);

  /// The number of bytes of `burst`, read after everything kept so far, after which the
  /// stream first ends with the text; npos when it does not within the burst.
  std::size_t find(std::string_view burst) const;

  /// Appends `bytes`, the part of a burst that was taken, to what the watch has seen.
  void keep(std::string_view bytes);

  std::size_t size() const { return text_.size(); }

 private:
  bool endsAt(std::string_view burst, std::size_t end) const;
  bool same(char have, char want) const;

  std::string text_;   // upper-cased when anyCase_
  bool anyCase_;
  std::size_t anchorFromEnd_;  // where the anchor stands, counted back from the text's end
  char anchor_;
  bool anchorCased_;           // the text is all letters: the anchor has two cases
  std::string tail_;           // the last bytes seen, at most the text's length less one
};

}  // namespace nx
