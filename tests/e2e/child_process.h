#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

/// Environment overrides for a child: each pair sets a variable; the value kUnset removes it.
using EnvList = std::vector<std::pair<std::string, std::string>>;
inline const std::string kUnset = "\x01unset";

/// In a forked child: applies `env` on top of the inherited environment, enters `cwd` (when
/// not empty) and execs `argv` (argv[0] a path); exits 126/127 when it cannot.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const std::string& cwd,
                            const EnvList& env);

/// The result of a program run with stdout and stderr on pipes (no terminal at all).
struct HeadlessResult {
  bool exited = false;  // false: killed after the time limit
  int status = -1;      // exit status when it exited normally
  std::string out;
  std::string err;
};

/// Runs `argv` in `cwd` with stdin from /dev/null and stdout/stderr captured; kills it (by its
/// pid) after `seconds`.
HeadlessResult runHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const EnvList& env, double seconds);

/// nimborax-sim started with the given arguments; its first stdout line is the slave path of
/// its pty. Stdout and stderr after that go to `logPath`.
class SimProcess {
 public:
  SimProcess(const std::vector<std::string>& args, const std::string& cwd,
             const std::string& logPath);
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  /// Stops the simulator (SIGTERM to its pid, then SIGKILL) if it still runs.
  ~SimProcess();

  /// The slave path, or "" when the simulator gave none within a few seconds.
  const std::string& slavePath() const { return slave_; }
  /// Waits for it to exit by itself; false after `seconds`.
  bool waitForExit(double seconds);
  /// Asks it to stop (SIGTERM) and waits; true when it has gone.
  bool stop(double seconds);
  int exitStatus() const;
  /// What it wrote after the slave path (and to stderr), read from the log file.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string slave_;
  std::string logPath_;
};

}  // namespace e2e
