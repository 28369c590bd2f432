#pragma once
#include <string_view>

namespace nx {

/// Where a run tells a watcher in words what its screen shows, one line per event
/// ("Reading NIMBORAX.CFG... OK!", "Carrier is present.", "Busy"). A run whose output is no
/// terminal prints these lines; a run on a terminal draws its screen and says nothing here.
/// Like drawing, saying never fails (see Console): a reader that has gone loses the lines.
class ProgressLine {
 public:
  virtual ~ProgressLine() = default;
  /// One line of code page 437 text, without its line end.
  virtual void say(std::string_view line) = 0;
};

/// The progress line of a run that says nothing in words.
class SilentProgress final : public ProgressLine {
 public:
  void say(std::string_view) override {}
};

}  // namespace nx
