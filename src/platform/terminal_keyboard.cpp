#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/key_decoder.h"

namespace nx {
namespace {

// The modes to put back from a signal handler, which can only reach plain statics.
termios gSavedModes{};
termios gRawModes{};
volatile std::sig_atomic_t gSavedFd = -1;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, double (*now)()) : fd_(fd), now_(now) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  termios mode = saved_;
  // ISIG stays on: Ctrl-C must still end the run through the signal path. XON/XOFF goes off
  // so that a stray Ctrl-S cannot freeze the screen writes while the line is in use.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  mode.c_cc[VMIN] = 0;  // a read never waits
  mode.c_cc[VTIME] = 0;
  gSavedModes = saved_;
  gRawModes = mode;
  gSavedFd = fd_;
  if (tcsetattr(fd_, TCSANOW, &mode) != 0) {
    gSavedFd = -1;
    return;
  }
  raw_ = true;
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  if (gSavedFd == fd_) gSavedFd = -1;
  raw_ = false;
}

void TerminalKeyboard::restoreForSignal() {
  int fd = gSavedFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSavedModes);
}

void TerminalKeyboard::resumeForSignal() {
  int fd = gSavedFd;
  // From the background a change of modes would stop the process again (SIGTTOU).
  if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &gRawModes);
}

std::string TerminalKeyboard::pendingKey() {
  if (keys_.empty()) sample();
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void TerminalKeyboard::sample() {
  if (!raw_) return;  // outside raw mode a read would wait for a whole line
  double now = now_();
  if (lastSample_ >= 0 && now - lastSample_ < kSampleInterval) return;
  lastSample_ = now;
  // Only what is there is read: should the terminal's modes have been changed under the run
  // (a shell after a stop), a read in line mode would wait for a whole line, with the phone
  // line held.
  pollfd p{fd_, POLLIN, 0};
  char buf[64];
  ssize_t n = ::poll(&p, 1, 0) > 0 ? ::read(fd_, buf, sizeof buf) : 0;
  if (n > 0) {
    partial_.append(buf, static_cast<std::size_t>(n));
    lastByte_ = now;
  }
  if (partial_.empty()) return;
  DecodedKeys d = decodeKeys(partial_, now - lastByte_ >= kEscTimeout);
  for (auto& k : d.keys) keys_.push_back(std::move(k));
  partial_.erase(0, d.used);
}

}  // namespace nx
