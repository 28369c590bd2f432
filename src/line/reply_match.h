#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/suffix_watch.h"

namespace nx {

/// What one reply wait has received, held only as far as a match can still need it: the last
/// characters, as many as the longest watched text less one, and the last line for the
/// reason of a time-out. Memory stays the same however much arrives.
///
/// The texts are matched without regard to letter case (A-Z and a-z only) anywhere in what
/// was received: each byte is appended in turn, and after it a text is found when the
/// received text ends with it (an earlier occurrence was found when its own last byte came).
/// An empty text is found at once.
class ReplyMatch {
 public:
  enum class Found { None, Success, Failure, Busy };

  /// `watchBusy`: "BUSY" is watched too (a wait while Offline).
  ReplyMatch(std::string_view success, std::string_view failure, bool watchBusy);

  /// Appends bytes of `bytes` in order and stops after the first one after which a text is
  /// found (at once when one was found already, or is empty): gives the number of bytes
  /// appended, all of them when none stopped it.
  std::size_t take(std::string_view bytes);

  /// The success text when it is found (it wins over the failure text found by the same byte),
  /// else the failure text, else "BUSY"; None while none is found.
  Found found() const;

  /// The last line received that holds more than blanks (the unfinished one counts; CR and LF
  /// end a line), without blanks at either end; of a line longer than kLineKept without its
  /// trailing blanks, "..." and its last kLineKept bytes (leading blanks of those dropped).
  /// "" when no line held anything.
  std::string lastLine() const;

  /// Bytes held: never more than each watched text less one byte, plus twice kLineKept for
  /// the unfinished line and kLineKept and "..." for the last whole one, whatever has arrived.
  std::size_t held() const;

  static constexpr std::size_t kLineKept = 80;

 private:
  void keepLines(std::string_view bytes);
  void appendCurrent(std::string_view bytes);
  static void showLine(std::string& shown, std::string_view kept, bool cut);

  // Success, failure and, while Offline, "BUSY", in the order of their precedence; an empty
  // text has no watch and is found at once.
  static constexpr std::size_t kTexts = 3;
  std::array<std::optional<SuffixWatch>, kTexts> watches_;
  std::array<bool, kTexts> seen_{};
  std::size_t watched_;
  std::string current_;   // the unfinished line without its trailing blanks (its end, when cut)
  bool currentCut_ = false;
  std::size_t pendingBlanks_ = 0;  // blanks that came after current_
  std::string last_;      // the last whole line that held more than blanks, as shown
};

}  // namespace nx
