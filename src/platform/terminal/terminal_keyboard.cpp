#include "platform/terminal/terminal_keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>

#include "platform/system/poll_wait.h"
#include "platform/system/signal_shared.h"
#include "platform/system/stop_signals.h"
#include "platform/terminal/key_decoder.h"

namespace nx {
namespace {

// The terminal in raw mode, for a signal handler: its modes to put back and its raw ones.
struct RawTerminal {
  int fd;
  termios saved;
  termios raw;
};
SignalShared<RawTerminal> gRawTerminal;
// Set by a continue that came while the run was not (yet) in the foreground: the keyboard
// takes its modes back once it is.
volatile std::sig_atomic_t gRetakeModes = 0;

}  // namespace

bool pollReadable(int fd, double seconds) { return readableWithin(fd, std::min(seconds, 1.0)); }

bool inTerminalForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group >= 0 && group == getpgrp();
}

TerminalKeyboard::TerminalKeyboard(int fd, Hooks hooks) : fd_(fd), hooks_(hooks) {
  termios probe{};
  if (tcgetattr(fd_, &probe) != 0) return;
  // From the background a change of modes would stop the process (SIGTTOU): raw mode waits
  // until the run has the terminal.
  waitingForForeground_ = true;
  if (hooks_.inForeground(fd_))
    takeTerminal();
  else
    inBackground_ = true;
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::takeTerminal() {
  waitingForForeground_ = false;
  // The modes found now are the ones to give back: a run that started in the background
  // takes the terminal as the shell hands it over.
  if (tcgetattr(fd_, &saved_) != 0) return;
  termios mode = saved_;
  // ISIG stays on: Ctrl-C must still end the run through the signal path. XON/XOFF goes off
  // so that a stray Ctrl-S cannot freeze the screen writes while the line is in use.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  mode.c_cc[VMIN] = 0;  // a read never waits
  mode.c_cc[VTIME] = 0;
  rawModes_ = mode;
  gRawTerminal.publish(RawTerminal{fd_, saved_, mode});
  if (tcsetattr(fd_, TCSANOW, &mode) != 0) {
    gRawTerminal.withdraw();
    return;
  }
  raw_ = true;
}

void TerminalKeyboard::whenBroughtForward(void (*f)()) { broughtForward_ = f; }

void TerminalKeyboard::restore() {
  waitingForForeground_ = false;
  if (!raw_) return;
  raw_ = false;
  if (const RawTerminal* t = gRawTerminal.get(); t && t->fd == fd_) gRawTerminal.withdraw();
  // In the background the terminal's modes are the foreground job's (the run gave its own
  // back when it was stopped), and changing them would stop the process on its way out.
  if (hooks_.inForeground(fd_)) tcsetattr(fd_, TCSANOW, &saved_);
}

void TerminalKeyboard::restoreForSignal() {
  const RawTerminal* t = gRawTerminal.get();
  if (t && tcgetpgrp(t->fd) == getpgrp()) tcsetattr(t->fd, TCSANOW, &t->saved);
}

void TerminalKeyboard::resumeForSignal() {
  const RawTerminal* t = gRawTerminal.get();
  // From the background a change of modes would stop the process again (SIGTTOU).
  if (!t) return;
  if (tcgetpgrp(t->fd) == getpgrp())
    tcsetattr(t->fd, TCSANOW, &t->raw);
  else
    gRetakeModes = 1;
}

bool TerminalKeyboard::wakesWaits() const {
  return (raw_ || waitingForForeground_) && hooks_.inForeground(fd_);
}

std::string TerminalKeyboard::stopRequest() { return stopSignalNoted(); }

std::string TerminalKeyboard::pendingKey() {
  if (keys_.empty()) sample();
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool TerminalKeyboard::readAvailable() {
  // Only what is there is read: should the terminal's modes have been changed under the run
  // (a shell after a stop), a read in line mode would wait for a whole line, with the phone
  // line held.
  if (!hooks_.waitReadable(fd_, 0)) return false;
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd_, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  partial_.append(buf, static_cast<std::size_t>(n));
  lastByte_ = hooks_.now();
  return true;
}

void TerminalKeyboard::sample() {
  if (!raw_ && !waitingForForeground_) return;
  const double now = hooks_.now();
  if (lastSample_ >= 0 && now - lastSample_ < kSampleInterval) return;
  lastSample_ = now;
  // The terminal's input belongs to the foreground job; a read from the background would
  // stop the process (SIGTTIN) with the phone line held.
  if (!hooks_.inForeground(fd_)) {
    inBackground_ = true;
    return;
  }
  if (inBackground_ || gRetakeModes) {
    // Brought forward (fg). A job that was running in the background gets no SIGCONT, so the
    // run takes its raw mode back here; the shell has used the screen meanwhile.
    inBackground_ = false;
    gRetakeModes = 0;
    if (waitingForForeground_)
      takeTerminal();
    else if (raw_)
      tcsetattr(fd_, TCSANOW, &rawModes_);
    if (broughtForward_) broughtForward_();
  }
  if (!raw_) return;  // outside raw mode a read would wait for a whole line
  if (!readAvailable()) return;
  // An ESC at the end of what was read is settled here and now: the rest of a sequence comes
  // within kEscTimeout of the ESC or not at all, so the wait runs from the moment it was
  // read, never from whenever a later poll happens to come, and no ESC is left over for a
  // poll that may never come. Bytes that arrived after the ESC and before the read are in
  // the read already, so a sequence is never mistaken for a lone ESC.
  for (;;) {
    DecodedKeys d = decodeKeys(partial_, false);
    for (auto& k : d.keys) keys_.push_back(std::move(k));
    partial_.erase(0, d.used);
    if (partial_.empty()) return;
    const double left = kEscTimeout - (hooks_.now() - lastByte_);
    if (left <= 0 || !hooks_.waitReadable(fd_, left) || !readAvailable()) break;
  }
  DecodedKeys d = decodeKeys(partial_, true);
  for (auto& k : d.keys) keys_.push_back(std::move(k));
  partial_.clear();
}

}  // namespace nx
