#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace nx {
namespace {

double gNow = 0;
double fakeNow() { return gNow; }

// The keyboard on the slave side of a pty; the test types on the master side.
class TerminalKeyboardTest : public ::testing::Test {
 protected:
  TerminalKeyboardTest() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave_, &before_);
    gNow = 100;
  }
  ~TerminalKeyboardTest() override {
    close(master_);
    close(slave_);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    tcdrain(master_);
    pollfd p{slave_, POLLIN, 0};  // the pty passes the bytes on asynchronously
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
};

TEST_F(TerminalKeyboardTest, RawWhileItLivesAndRestoredAfter) {
  {
    TerminalKeyboard keys(slave_, fakeNow);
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

TEST_F(TerminalKeyboardTest, LoneEscOnlyAfterTheTimeOut) {
  TerminalKeyboard keys(slave_, fakeNow);
  EXPECT_EQ(keys.pendingKey(), "");
  ASSERT_NO_FATAL_FAILURE(type("\x1b"));
  gNow += 0.002;
  EXPECT_EQ(keys.pendingKey(), "");  // read, but it may be the start of a sequence
  gNow += 0.010;
  EXPECT_EQ(keys.pendingKey(), "");
  gNow += TerminalKeyboard::kEscTimeout;
  EXPECT_EQ(keys.pendingKey(), "\x1b");
  EXPECT_EQ(keys.pendingKey(), "");
}

TEST_F(TerminalKeyboardTest, SequencesAreExtendedKeysAndQueuedKeysNeedNoRead) {
  TerminalKeyboard keys(slave_, fakeNow);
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

}  // namespace
}  // namespace nx
