/*
 * Starts programs under test as child processes in two ways: a blocking run that collects both
 * output streams in memory, and a background simulator whose output goes to a log file. Both fork,
 * redirect the standard descriptors in the child and end in execChild, which returns to neither.
 * The simulator's constructor polls the log for the slave path; once waitpid has reaped the child,
 * exited_ and status_ hold the outcome and the pid is not signalled again.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/deadline.h"

namespace e2e {

[[noreturn]] void execChild(const std::vector<std::string>& argv, const std::string& cwd,
                            const EnvList& env) {
  // Test runs stay out of the machine's syslog unless a test asks for it.
  setenv("NIMBORAX_SYSLOG", "none", 0);
  // No port a channel record can name reaches a device of the machine's unless a test maps
  // it: each is a loopback port where nothing listens.
  for (const char* port : {"1", "2", "3", "4", "1016", "760", "1000", "744"})
    setenv(("NIMBORAX_PORT_" + std::string(port)).c_str(), "tcp://127.0.0.1:1", 0);
  // Applied last and with overwrite, so these pairs beat both the inherited values and the
  // defaults above, which only fill in what is not set.
  for (const auto& [name, value] : env) {
    if (value == kUnset) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // _exit skips the atexit handlers and stdio buffers copied from the parent by fork.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

HeadlessResult runHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const EnvList& env, double seconds) {
  HeadlessResult res;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal at all
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // The caller's pairs follow these and are applied in order, so a TERM in env replaces the one
    // here.
    EnvList all = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", kUnset}};
    all.insert(all.end(), env.begin(), env.end());
    execChild(argv, cwd, all);
  }
  // While the parent holds a write end, read would never report end of file on that pipe.
  close(outPipe[1]);
  close(errPipe[1]);
  auto deadline = deadlineAfter(seconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&res.out, &res.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    int left = msLeft(deadline);
    if (left == 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (poll(fds, 2, killed ? 1000 : std::min(left, 100)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers have gone may report POLLHUP without POLLIN; the read then returns 0
      // and closes it. poll ignores entries with fd -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (killed && open > 0 && msLeft(deadline) == 0) {
      // The pipes may be held by a child of the program; give up on them.
      for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
        f.fd = -1;
      }
      open = 0;
    }
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A run that hit the limit counts as not exited, even if it ended normally just before the
  // signal.
  res.exited = !killed && WIFEXITED(st);
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return res;
}

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& logPath)
    : logPath_(logPath) {
  // Truncation matters: an old log's first line would be taken for the slave path.
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    std::vector<std::string> argv = {NIMBORAX_SIM_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    execChild(argv, cwd, {});
  }
  close(logFd);
  // The first line of its output is the slave path.
  auto deadline = deadlineAfter(5.0);
  while (Clock::now() < deadline) {
    std::ifstream in(logPath_);
    std::string line;
    // Reaching end of file means the newline is not written yet, so a partial "/dev/pts/1" of
    // "/dev/pts/12" is not accepted.
    if (std::getline(in, line) && !in.eof()) {
      slave_ = line;
      return;
    }
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      status_ = st;
      return;
    }
    usleep(10000);
  }
}

SimProcess::~SimProcess() { stop(2.0); }

bool SimProcess::waitForExit(double seconds) {
  auto deadline = deadlineAfter(seconds);
  while (!exited_ && pid_ > 0) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = st;
      break;
    }
    // Checked after waitpid, so even a limit of 0 seconds polls once.
    if (Clock::now() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

bool SimProcess::stop(double seconds) {
  if (exited_ || pid_ <= 0) return true;
  kill(pid_, SIGTERM);
  if (waitForExit(seconds)) return true;
  kill(pid_, SIGKILL);
  // Each signal gets the full time, so stop(2.0) can take about 4 seconds.
  return waitForExit(seconds);
}

int SimProcess::exitStatus() const {
  // -1 covers both a child not yet reaped and one ended by a signal.
  if (!exited_ || !WIFEXITED(status_)) return -1;
  return WEXITSTATUS(status_);
}

std::string SimProcess::log() const {
  std::ifstream in(logPath_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace e2e
