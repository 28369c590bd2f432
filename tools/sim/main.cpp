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

int simulate(const sim::SimOptions& o) {
  std::string error, warning;
  sim::ReportLibrary library;
  library.setAnyLocation(o.anyLocation);
  if (!o.reportsDir.empty() && !library.loadDirectory(o.reportsDir, error, warning)) {
    std::fprintf(stderr, "nimborax-sim: %s\n", error.c_str());
    return kSystem;
  }
  if (!warning.empty()) std::fprintf(stderr, "nimborax-sim: warning: %s", warning.c_str());

  // The line: a pty, or a TCP port served as a terminal server would serve it.
  sim::PtyLink pty;
  sim::NetLink net;
  const bool listening = !o.listen.empty();
  if (listening) {
    net.splitCommands(o.splitCommands);
    net.note = [](const std::string& text) {
      std::fprintf(stderr, "nimborax-sim: the client set %s\n", text.c_str());
    };
  }
  if (listening ? !net.open(o.listen, error) : !pty.open(error)) {
    std::fprintf(stderr, "nimborax-sim: %s\n", error.c_str());
    return kSystem;
  }
  const int master = listening ? net.master() : pty.master();
  const std::string& linkName = listening ? net.address() : pty.slavePath();
  auto slaveClosed = [&] { return listening ? net.slaveClosed() : pty.slaveClosed(); };
  sim::Transcript transcript;
  if (!o.transcriptFile.empty() && !transcript.open(o.transcriptFile, error)) {
    std::fprintf(stderr, "nimborax-sim: %s\n", error.c_str());
    return kSystem;
  }
  std::printf("%s\n", linkName.c_str());
  std::fflush(stdout);
  if (!o.linkFile.empty() && !sim::writeFileAtomically(o.linkFile, linkName + "\n", error)) {
    std::fprintf(stderr, "nimborax-sim: %s\n", error.c_str());
    return kSystem;
  }

  sim::Dialogue dialogue(o, library);
  if (o.verbose)
    dialogue.note = [](const std::string& text) {
      std::fprintf(stderr, "nimborax-sim: %s\n", text.c_str());
    };
  sim::PacedOutput output(o.speed, o.writeSize, o.bursts);
  std::vector<sim::Action> actions;
  const double start = now();
  bool attached = false;
  double closedSince = -1;
  double hangUpAt = -1;
  char buffer[64 * 1024];

  bool carrierLowered = false;
  for (;;) {
    double t = now();
    if (t - start > o.maxSeconds) {
      if (o.verbose) std::fprintf(stderr, "nimborax-sim: giving up after %g s\n", o.maxSeconds);
      return kGaveUp;
    }
    if (hangUpAt >= 0 && t >= hangUpAt) {
      if (listening && net.reportsCarrier()) {
        // The carrier goes while the connection stays: the program sees it in the report.
        std::fprintf(stderr, "nimborax-sim: carrier detect lowered\n");
        net.lowerCarrier();
        carrierLowered = true;
        hangUpAt = -1;
      } else {
        if (listening) net.close();
        pty.close();
        return kHungUp;
      }
    }

    pollfd fds[4];
    int count = 0;
    fds[count++] = {master, static_cast<short>(POLLIN), 0};
    const int served = listening ? net.pollFds(fds + count) : 0;
    count += served;

    // The program's end shows as a slave that stays closed.
    if (slaveClosed()) {
      if (attached) {
        if (carrierLowered) return kHungUp;
        if (closedSince < 0) closedSince = t;
        double grace = dialogue.dialled() ? kCloseGraceAfterDial : kCloseGraceBeforeDial;
        if (t - closedSince >= grace) {
          if (o.verbose) std::fprintf(stderr, "nimborax-sim: the program closed the line\n");
          return kLineClosed;
        }
      }
      if (listening) {
        if (poll(fds + 1, served, waitMs(kIdleTick)) > 0) net.service(fds + 1, served);
      } else {
        poll(nullptr, 0, waitMs(kIdleTick));
      }
      continue;
    }
    attached = true;
    closedSince = -1;

    sim::PumpResult pumped = output.pump(master, t);
    if (pumped.reached == sim::Action::Kind::HangUp && hangUpAt < 0) hangUpAt = t + kHangUpSettle;

    double wait = 1.0;
    if (pumped.wakeIn >= 0) wait = pumped.wakeIn;
    if (hangUpAt >= 0) wait = std::min(wait, std::max(0.0, hangUpAt - t));
    wait = std::min(wait, std::max(0.0, o.maxSeconds - (t - start)) + 0.001);
    fds[0].events = static_cast<short>(POLLIN | (pumped.needWritable ? POLLOUT : 0));
    int ready = poll(fds, count, waitMs(wait));
    if (ready < 0 && errno != EINTR) {
      std::perror("nimborax-sim: poll");
      return kSystem;
    }
    if (ready > 0 && listening) net.service(fds + 1, served);
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) continue;  // EIO: the slave was closed; the next turn sees it
    transcript.record(buffer, static_cast<std::size_t>(n));
    actions.clear();
    for (ssize_t i = 0; i < n; ++i) dialogue.receive(static_cast<unsigned char>(buffer[i]), actions);
    for (sim::Action& a : actions) output.push(std::move(a));
    if (dialogue.finished()) return kCallComplete;
  }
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
