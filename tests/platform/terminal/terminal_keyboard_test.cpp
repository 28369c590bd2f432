#include "platform/terminal/terminal_keyboard.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx {
namespace {

// The test's own clock, terminal and foreground: nothing here waits in real time.
double gNow = 0;
bool gForeground = true;
int gMaster = -1;
std::string gArrivesInWait;      // typed while the keyboard waits for the rest of an ESC
std::vector<double> gWaits;      // every wait of more than 0 s, in seconds

double fakeNow() { return gNow; }
bool fakeForeground(int) { return gForeground; }

// Waits without waiting: what `gArrivesInWait` holds arrives 5 ms into the wait; otherwise
// the whole time passes with nothing.
bool fakeWait(int fd, double seconds) {
  if (seconds <= 0) return pollReadable(fd, 0);
  gWaits.push_back(seconds);
  if (gArrivesInWait.empty()) {
    gNow += seconds;
    return false;
  }
  const std::string bytes = std::move(gArrivesInWait);
  gArrivesInWait.clear();
  EXPECT_EQ(write(gMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  gNow += 0.005;
  return pollReadable(fd, 5);  // the pty passes the bytes on asynchronously
}

constexpr TerminalKeyboard::Hooks kHooks{fakeNow, fakeWait, fakeForeground};

// The keyboard on the slave side of a pty; the test types on the master side.
class TerminalKeyboardTest : public ::testing::Test {
 protected:
  TerminalKeyboardTest() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave_, &before_);
    gNow = 100;
    gForeground = true;
    gMaster = master_;
    gArrivesInWait.clear();
    gWaits.clear();
  }
  ~TerminalKeyboardTest() override {
    close(master_);
    close(slave_);
  }
  // In line mode (a keyboard that never took raw mode) typed keys are not readable yet.
  void type(const std::string& bytes, bool readable = true) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    tcdrain(master_);
    // The pty passes the bytes on asynchronously.
    if (readable) ASSERT_TRUE(pollReadable(slave_, 5));
    else pollReadable(slave_, 0.05);
  }
  bool raw() {
    termios now{};
    tcgetattr(slave_, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
};

TEST_F(TerminalKeyboardTest, RawWhileItLivesAndRestoredAfter) {
  {
    TerminalKeyboard keys(slave_, kHooks);
    ASSERT_TRUE(keys.raw());
    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(now.c_lflag & ISIG, 0u);  // Ctrl-C still ends the run
    EXPECT_EQ(now.c_iflag & IXON, 0u);
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

// An ESC is settled by the first look that reads it, however long it sat unread: it waits
// for the rest of a sequence only as long as the ESC time-out runs from that read, and a
// sequence whose rest comes within it is one key, never ESC.
TEST_F(TerminalKeyboardTest, EscIsSettledByTheLookThatReadsIt) {
  const std::string up("\0\x48", 2);
  struct Case {
    const char* name;
    std::string typed;
    double unreadFor;         // seconds between the typing and the first look
    std::string arrivesInWait;
    std::vector<std::string> keys;  // what the following looks give
    bool waits;               // whether the first look waited for more
  };
  const Case cases[] = {
      {"lone ESC read at once", "\x1b", 0, "", {"\x1b"}, true},
      {"lone ESC that sat unread for seconds", "\x1b", 3.0, "", {"\x1b"}, true},
      {"ESC after a letter", "x\x1b", 0.5, "", {"x", "\x1b"}, true},
      {"a sequence read whole", "\x1b[A", 0.5, "", {up}, false},
      {"a sequence whose rest comes within the time-out", "\x1b", 0.5, "[A", {up}, true},
      {"a sequence cut in two places", "\x1b[", 0, "1;5A", {up}, true},
      {"ESC, then a letter soon after", "\x1b", 0, "x", {"\x1b", "x"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gWaits.clear();
    gNow += 1;
    TerminalKeyboard keys(slave_, kHooks);
    ASSERT_NO_FATAL_FAILURE(type(c.typed));
    gNow += c.unreadFor;
    gArrivesInWait = c.arrivesInWait;
    for (const std::string& want : c.keys) EXPECT_EQ(keys.pendingKey(), want);
    gNow += 0.002;
    EXPECT_EQ(keys.pendingKey(), "");
    EXPECT_EQ(!gWaits.empty(), c.waits);
    for (double w : gWaits) EXPECT_LE(w, TerminalKeyboard::kEscTimeout);
  }
}

TEST_F(TerminalKeyboardTest, SequencesAreExtendedKeysAndQueuedKeysNeedNoRead) {
  TerminalKeyboard keys(slave_, kHooks);
  ASSERT_NO_FATAL_FAILURE(type("a\x1b[Ab"));
  gNow += 0.002;
  EXPECT_EQ(keys.pendingKey(), "a");
  EXPECT_EQ(keys.pendingKey(), std::string("\0\x48", 2));  // up, never ESC
  ASSERT_NO_FATAL_FAILURE(type("c"));
  EXPECT_EQ(keys.pendingKey(), "b");  // queued: comes at once
  EXPECT_EQ(keys.pendingKey(), "");   // the terminal was read less than 1 ms ago
  gNow += 0.001;
  EXPECT_EQ(keys.pendingKey(), "c");
}

int gBroughtForward = 0;
void noteBroughtForward() { ++gBroughtForward; }

// In the background the terminal's keys are the foreground job's: never read (a read would
// stop the process), never a reason to wake, and the modes are left alone, also by a keyboard
// made in the background. Back in the foreground (fg sends no SIGCONT to a running job) the
// keyboard takes raw mode again, says so, and the keys typed meanwhile come.
TEST_F(TerminalKeyboardTest, BackgroundRunNeitherReadsNorChangesTheTerminal) {
  for (bool startsInBackground : {false, true}) {
    SCOPED_TRACE(startsInBackground ? "started in the background" : "sent to the background");
    gForeground = !startsInBackground;
    gBroughtForward = 0;
    {
      TerminalKeyboard keys(slave_, kHooks);
      keys.whenBroughtForward(noteBroughtForward);
      EXPECT_EQ(raw(), !startsInBackground);
      gForeground = false;
      tcsetattr(slave_, TCSANOW, &before_);  // the shell's own modes while it has the terminal
      ASSERT_NO_FATAL_FAILURE(type("x\x1b", false));
      gNow += 1;
      EXPECT_EQ(keys.pendingKey(), "");
      EXPECT_FALSE(keys.wakesWaits());
      EXPECT_FALSE(raw());

      gForeground = true;  // fg
      EXPECT_TRUE(keys.wakesWaits());
      gNow += 1;
      EXPECT_EQ(keys.pendingKey(), "x");
      EXPECT_EQ(keys.pendingKey(), "\x1b");
      EXPECT_TRUE(keys.raw());
      EXPECT_TRUE(raw());
      EXPECT_EQ(gBroughtForward, 1);
    }
    termios after{};
    tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << "modes given back in the foreground";
  }
  // Ended in the background: the modes are not the run's to change.
  gForeground = true;
  {
    TerminalKeyboard keys(slave_, kHooks);
    gForeground = false;
  }
  EXPECT_TRUE(raw());
  tcsetattr(slave_, TCSANOW, &before_);
}

// A continue that comes before the shell has handed the terminal over (the order is the
// shell's) cannot put raw mode back; the keyboard does once it finds itself in front.
TEST_F(TerminalKeyboardTest, ContinuedBeforeTheTerminalIsHandedOverTakesRawModeAfter) {
  TerminalKeyboard keys(slave_, kHooks);
  keys.whenBroughtForward(noteBroughtForward);
  gBroughtForward = 0;
  tcsetattr(slave_, TCSANOW, &before_);  // the shell's modes while the run was stopped
  TerminalKeyboard::resumeForSignal();   // the test's pty is not its terminal: "background"
  EXPECT_FALSE(raw());
  gNow += 1;
  EXPECT_EQ(keys.pendingKey(), "");
  EXPECT_TRUE(raw());
  EXPECT_EQ(gBroughtForward, 1);
}

}  // namespace
}  // namespace nx
