#pragma once
#include <filesystem>
#include <string>

#include "fakes/fake_clock.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_line.h"
#include "platform/terminal/screen_model.h"
#include "core/run_context.h"
#include "core/status_screen.h"

namespace nx {

/// A fresh temporary directory made the current one for the life of the object.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
  std::filesystem::path previous;
};

/// Reads and writes whole files of the current directory, byte for byte.
void writeFile(const std::string& name, const std::string& bytes);
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);

/// The foreground of the roles the tests read back from the screen's cells.
inline constexpr int kColourMarker = coloursOf(ColourRole::Marker).fg;
inline constexpr int kColourFatal = coloursOf(ColourRole::Alert).fg;
inline constexpr int kColourClosing = coloursOf(ColourRole::Closing).fg;
inline constexpr int kColourNotice = coloursOf(ColourRole::Notice).fg;

/// One run's worth of fakes and the context built from them, in a fresh directory.
struct TestRun {
  TestRun();
  TempDir dir;
  FakeLine line;
  ScreenModel screen;
  FakeKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
};

/// A run of channel 5 under way: its line open, its status screen drawn, the marks' colour
/// current.
struct RunUnderWay : TestRun {
  RunUnderWay();
};

}  // namespace nx
