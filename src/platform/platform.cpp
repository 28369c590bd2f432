#include "platform/platform.h"

#include <cstdio>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "platform/files/owner_rights.h"
#include "platform/files/stop_removal.h"
#include "platform/system/stop_signals.h"
#include "platform/terminal/headless_console.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/buffered_line.h"
#include "platform/system/system_clock.h"
#include "platform/system/text.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_keyboard.h"

namespace nx {
namespace {

struct NoKeys : Keyboard {
  std::string pendingKey() override { return ""; }
  std::string stopRequest() override { return stopSignalNoted(); }
};

// How long the run may take, after a stop signal, to end by itself (its next look at the
// keyboard: every wait, drain and pause step, every step) before the signal's own end takes
// over: a write that flow control holds, say.
constexpr long kStopGraceMicros = 1'000'000;

// The phone line first: a terminal that has gone away must not keep the call up. Work files
// not yet in place go too (the report they were to replace keeps its whole form), and so does
// a pre-open batch waiting to be sent.
void restoreAllForSignal() {
  // The signal may have come in the middle of a file operation made with the directory
  // owner's rights: the line and its lock files are the run's own.
  takeRunIdentityForSignal();
  BufferedLine::hangUpForSignal();
  removeNamesForStopSignal();
  TerminalConsole::restoreForSignal();
  TerminalKeyboard::restoreForSignal();
}

// The end that the signal makes itself: the reason goes below the restored terminal.
[[noreturn]] void endForSignal(int sig) {
  restoreAllForSignal();
  const char* name = stopSignalName(sig);
  std::size_t length = 0;
  while (name[length] != '\0') ++length;
  static constexpr char kHead[] = "nimborax: stopped by ";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kHead, sizeof kHead - 1);
  n = ::write(STDERR_FILENO, name, length);
  n = ::write(STDERR_FILENO, "\n", 1);
  _exit(0);
}

extern "C" void onStopOverdue(int) { endForSignal(pendingStopSignal()); }

// A stop signal is noted and the line's wait woken: the run ends by itself at its next look
// at the keyboard, with its reason and run-log line, the line hung up and the terminal
// restored on its ordinary way out. Should it not have ended within the grace, and at a
// second stop signal, the signal ends the process itself, as safely.
extern "C" void onStopSignal(int sig) {
  if (pendingStopSignal() != 0) endForSignal(pendingStopSignal());
  const int savedErrno = errno;
  noteStopSignal(sig);
  BufferedLine::wakeForSignal();
  struct sigaction overdue {};
  overdue.sa_handler = onStopOverdue;
  overdue.sa_mask = stopSignals();
  sigaction(SIGALRM, &overdue, nullptr);
  itimerval grace{};
  grace.it_value.tv_usec = kStopGraceMicros % 1'000'000;
  grace.it_value.tv_sec = kStopGraceMicros / 1'000'000;
  setitimer(ITIMER_REAL, &grace, nullptr);
  errno = savedErrno;
}

extern "C" void onResize(int) {
  TerminalConsole::noteResize();
  BufferedLine::wakeForSignal();
}

void install(int sig, void (*handler)(int), bool restart);

// Ctrl-Z: the terminal is given back as it was before the process stops, so that the shell
// (or whoever else uses it meanwhile) finds it usable.
extern "C" void onSuspend(int) {
  const int savedErrno = errno;
  TerminalConsole::restoreForSignal();
  if (tcgetpgrp(STDIN_FILENO) == getpgrp()) TerminalKeyboard::restoreForSignal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until continued
  install(SIGTSTP, onSuspend, true);
  // Running again, also when the stop was dropped (a process group without a shell to
  // continue it is never stopped by Ctrl-Z): the run takes the terminal back.
  TerminalKeyboard::resumeForSignal();
  TerminalConsole::noteResize();
  errno = savedErrno;
}

// Continued after any stop: raw mode back on, and the whole screen drawn again on the next
// output, as the terminal has been used by others meanwhile.
extern "C" void onContinue(int) {
  const int savedErrno = errno;
  TerminalKeyboard::resumeForSignal();
  TerminalConsole::noteResize();
  BufferedLine::wakeForSignal();
  errno = savedErrno;
}

// A reader of the headless lines that goes away must not kill the run: the write fails with
// EPIPE instead and the run goes on to its own end.
extern "C" void onBrokenPipe(int) {}

void install(int sig, void (*handler)(int), bool restart) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = stopSignals();
  sa.sa_flags = restart ? SA_RESTART : 0;
  sigaction(sig, &sa, nullptr);
}

void installSignals() {
  install(SIGTERM, onStopSignal, false);
  install(SIGHUP, onStopSignal, false);
  install(SIGINT, onStopSignal, false);
  // Ctrl-\ too: its default (a core dump) would leave the terminal raw and the line up.
  install(SIGQUIT, onStopSignal, false);
  install(SIGWINCH, onResize, true);
  install(SIGTSTP, onSuspend, true);
  install(SIGCONT, onContinue, true);
  install(SIGPIPE, onBrokenPipe, true);
  // The keyboard is read only in the foreground; should the run be sent to the background
  // between that check and its read, the read fails (EIO) instead of stopping the process.
  signal(SIGTTIN, SIG_IGN);
  std::set_terminate([] {
    restoreAllForSignal();
    std::abort();
  });
}

}  // namespace

Platform makePlatform(unsigned long long traceMaxBytes) {
  installSignals();  // before raw mode, so that no stop can leave the terminal raw
  Platform p;
  auto device = std::make_unique<BufferedLine>();
  if (const char* tracePath = std::getenv("NIMBORAX_TRACE"); tracePath && *tracePath) {
    auto trace = std::make_unique<LineTrace>();
    if (const PlatformStatus opened = trace->open(tracePath, traceMaxBytes); opened)
      device->setTrace(std::move(trace));
    else
      p.traceError = opened.message;
  }
  if (isatty(STDOUT_FILENO)) {
    auto console = std::make_unique<TerminalConsole>(
        STDOUT_FILENO, terminalOptionsFromEnvironment(STDOUT_FILENO));
    p.terminal = console.get();
    p.console = std::move(console);
    p.progress = std::make_unique<SilentProgress>();
  } else {
    p.console = std::make_unique<HeadlessConsole>();
    p.progress = std::make_unique<ProgressPrinter>(STDOUT_FILENO);
  }
  // The keyboard reads and changes the terminal only while the run is in its foreground: in
  // the background the terminal would stop the process (SIGTTIN, SIGTTOU) with the line held.
  // A run started in the background takes the keyboard once it is brought forward.
  if (p.terminal && isatty(STDIN_FILENO)) {
    auto keyboard = std::make_unique<TerminalKeyboard>(STDIN_FILENO);
    // Only keys that are read may wake the line's waits: unread ones would keep them awake.
    TerminalKeyboard* keys = keyboard.get();
    keys->whenBroughtForward(TerminalConsole::noteResize);
    device->setWakeFd(STDIN_FILENO, [keys] { return keys->wakesWaits(); });
    p.terminalKeyboard = keyboard.get();
    p.keyboard = std::move(keyboard);
  } else {
    p.keyboard = std::make_unique<NoKeys>();
  }
  p.line = std::move(device);
  p.clock = std::make_unique<SystemClock>();
  return p;
}

std::string screenSizeNote(const Platform& p) { return p.terminal ? p.terminal->sizeNote() : ""; }

void reportFailure(const std::string& reason) {
  // A reason may name text from outside (a process or file name, what came from the line):
  // escaped, so that none of it acts on the operator's terminal.
  std::fprintf(stderr, "nimborax: %s\n", reason.empty() ? "run ended" : escapedText(reason).c_str());
  std::fflush(stderr);
}

void reportCompletion(const std::string& line) {
  std::fprintf(stdout, "nimborax: %s\n", escapedText(line).c_str());
  std::fflush(stdout);
}

void finishPlatform(Platform& p) {
  if (p.line) p.line->closeLine();
  if (p.terminal) {
    p.terminal->handBack();
    p.terminal->finish();
  }
  if (p.terminalKeyboard) p.terminalKeyboard->restore();
}

}  // namespace nx
