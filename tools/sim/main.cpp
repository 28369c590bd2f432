// nimborax-sim: plays a Hayes-style modem and the weather service on a pty, so that the
// whole of a nimborax run can be tried and tested without a modem.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "dialogue.h"
#include "platform/terminal/display_view.h"
#include "paced_output.h"
#include "net_link.h"
#include "pty_link.h"
#include "report_library.h"
#include "sim_options.h"

namespace {

constexpr int kCallComplete = 0;
constexpr int kLineClosed = 1;
constexpr int kHungUp = 2;
constexpr int kGaveUp = 3;
constexpr int kUsage = 64;
constexpr int kSystem = 70;

// The pre-open commands may close and reopen the slave before the program opens its line;
// once the dial has arrived the line is open for good and a close is the end of the run.
constexpr double kCloseGraceBeforeDial = 2.0;
constexpr double kCloseGraceAfterDial = 0.2;
// After the last bytes of a hang-up point, time for the program to read them.
constexpr double kHangUpSettle = 0.5;
constexpr double kIdleTick = 0.05;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int showDisplay(const sim::SimOptions& o) {
  std::ifstream in(o.showDisplay, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "nimborax-sim: cannot read %s\n", o.showDisplay.c_str());
    return kSystem;
  }
  bool colour = o.colour == sim::ColourMode::Always ||
                (o.colour == sim::ColourMode::Auto && isatty(STDOUT_FILENO));
  nx::DisplayView view(colour);
  std::cout << view.render(bytes.str()) << view.finish() << std::flush;
  return 0;
}

int waitMs(double seconds) {
  return static_cast<int>(std::clamp(seconds, 0.0, 1.0) * 1000.0 + 0.999);
}

// The line the program dials over: a pty, or a TCP port served as a terminal server would
// serve it.
struct Link {
  sim::PtyLink pty;
  sim::NetLink net;
  bool listening = false;

  int master() const { return listening ? net.master() : pty.master(); }
  const std::string& name() const { return listening ? net.address() : pty.slavePath(); }
  bool slaveClosed() const { return listening ? net.slaveClosed() : pty.slaveClosed(); }
};

bool openLink(const sim::SimOptions& o, Link& link, std::string& error) {
  link.listening = !o.listen.empty();
  if (!link.listening) return link.pty.open(error);
  link.net.splitCommands(o.splitCommands);
  link.net.note = [](const std::string& text) {
    std::fprintf(stderr, "nimborax-sim: the client set %s\n", text.c_str());
  };
  return link.net.open(o.listen, error);
}

// One call as its loop turns: the link, the dialogue that answers what arrives and the paced
// output of its answers, and the moments the loop watches.
struct Call {
  const sim::SimOptions& o;
  Link& link;
  sim::Dialogue& dialogue;
  sim::Transcript& transcript;
  sim::PacedOutput output;
  double start = now();
  bool attached = false;
  double closedSince = -1;
  double hangUpAt = -1;
  bool carrierLowered = false;
};

using CallEnd = std::optional<int>;

// The timed ends of a call: its time limit, and the hang-up that a point of the dialogue
// asked for (on a terminal server that reports the carrier, only the carrier goes).
CallEnd timedEnd(Call& c, double t) {
  if (t - c.start > c.o.maxSeconds) {
    if (c.o.verbose) std::fprintf(stderr, "nimborax-sim: giving up after %g s\n", c.o.maxSeconds);
    return kGaveUp;
  }
  if (c.hangUpAt < 0 || t < c.hangUpAt) return std::nullopt;
  if (c.link.listening && c.link.net.reportsCarrier()) {
    // The carrier goes while the connection stays: the program sees it in the report.
    std::fprintf(stderr, "nimborax-sim: carrier detect lowered\n");
    c.link.net.lowerCarrier();
    c.carrierLowered = true;
    c.hangUpAt = -1;
    return std::nullopt;
  }
  if (c.link.listening) c.link.net.close();
  c.link.pty.close();
  return kHungUp;
}

// The program's end shows as a slave that stays closed; until then the terminal server's
// connections are served.
CallEnd whileClosed(Call& c, double t, pollfd* served, int count) {
  if (c.attached) {
    if (c.carrierLowered) return kHungUp;
    if (c.closedSince < 0) c.closedSince = t;
    const double grace = c.dialogue.dialled() ? kCloseGraceAfterDial : kCloseGraceBeforeDial;
    if (t - c.closedSince >= grace) {
      if (c.o.verbose) std::fprintf(stderr, "nimborax-sim: the program closed the line\n");
      return kLineClosed;
    }
  }
  if (!c.link.listening)
    poll(nullptr, 0, waitMs(kIdleTick));
  else if (poll(served, count, waitMs(kIdleTick)) > 0)
    c.link.net.service(served, count);
  return std::nullopt;
}

// Records what the program sent and answers it.
CallEnd answer(Call& c) {
  char buffer[64 * 1024];
  const ssize_t n = read(c.link.master(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;  // EIO: the slave was closed; the next turn sees it
  c.transcript.record(buffer, static_cast<std::size_t>(n));
  std::vector<sim::Action> actions;
  for (ssize_t i = 0; i < n; ++i)
    c.dialogue.receive(static_cast<unsigned char>(buffer[i]), actions);
  for (sim::Action& a : actions) c.output.push(std::move(a));
  if (c.dialogue.finished()) return kCallComplete;
  return std::nullopt;
}

// One turn while the program has the line open: sends what is due, then waits for the
// program's bytes, the next byte due or a timed end, whichever comes first.
CallEnd turn(Call& c, double t, pollfd* fds, int count) {
  c.attached = true;
  c.closedSince = -1;
  const sim::PumpResult pumped = c.output.pump(c.link.master(), t);
  if (pumped.reached == sim::Action::Kind::HangUp && c.hangUpAt < 0)
    c.hangUpAt = t + kHangUpSettle;
  if (pumped.reached == sim::Action::Kind::BinaryOff) {
    std::fprintf(stderr, "nimborax-sim: binary mode turned off\n");
    c.link.net.turnBinaryOff();
  }

  double wait = 1.0;
  if (pumped.wakeIn >= 0) wait = pumped.wakeIn;
  if (c.hangUpAt >= 0) wait = std::min(wait, std::max(0.0, c.hangUpAt - t));
  wait = std::min(wait, std::max(0.0, c.o.maxSeconds - (t - c.start)) + 0.001);
  fds[0].events = static_cast<short>(POLLIN | (pumped.needWritable ? POLLOUT : 0));
  const int ready = poll(fds, count, waitMs(wait));
  if (ready < 0 && errno != EINTR) {
    std::perror("nimborax-sim: poll");
    return kSystem;
  }
  if (ready > 0 && c.link.listening) c.link.net.service(fds + 1, count - 1);
  if (ready <= 0 || (fds[0].revents & POLLIN) == 0) return std::nullopt;
  return answer(c);
}

int runCall(Call& c) {
  for (;;) {
    const double t = now();
    if (const CallEnd end = timedEnd(c, t)) return *end;
    pollfd fds[4];
    fds[0] = {c.link.master(), static_cast<short>(POLLIN), 0};
    const int served = c.link.listening ? c.link.net.pollFds(fds + 1) : 0;
    const CallEnd end =
        c.link.slaveClosed() ? whileClosed(c, t, fds + 1, served) : turn(c, t, fds, 1 + served);
    if (end) return *end;
  }
}

int failed(const std::string& error) {
  std::fprintf(stderr, "nimborax-sim: %s\n", error.c_str());
  return kSystem;
}

int simulate(const sim::SimOptions& o) {
  std::string error, warning;
  sim::ReportLibrary library;
  library.setAnyLocation(o.anyLocation);
  if (!o.reportsDir.empty() && !library.loadDirectory(o.reportsDir, error, warning))
    return failed(error);
  if (!warning.empty()) std::fprintf(stderr, "nimborax-sim: warning: %s", warning.c_str());

  Link link;
  if (!openLink(o, link, error)) return failed(error);
  sim::Transcript transcript;
  if (!o.transcriptFile.empty() && !transcript.open(o.transcriptFile, error))
    return failed(error);
  std::printf("%s\n", link.name().c_str());
  std::fflush(stdout);
  if (!o.linkFile.empty() && !sim::writeFileAtomically(o.linkFile, link.name() + "\n", error))
    return failed(error);

  sim::Dialogue dialogue(o, library);
  if (o.verbose)
    dialogue.note = [](const std::string& text) {
      std::fprintf(stderr, "nimborax-sim: %s\n", text.c_str());
    };
  Call call{o, link, dialogue, transcript, sim::PacedOutput(o.speed, o.writeSize, o.bursts)};
  return runCall(call);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  sim::SimOptions options;
  std::string error;
  if (!sim::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "nimborax-sim: %s (see nimborax-sim --help)\n", error.c_str());
    return kUsage;
  }
  if (options.help) {
    std::fputs(sim::usageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("nimborax-sim %s\n", NIMBORAX_VERSION);
    return 0;
  }
  if (!options.showDisplay.empty()) return showDisplay(options);
  return simulate(options);
}
