// Sharing the modem with the host's other programs through UUCP lock files, with Debian's cu
// as the other program: each refuses the line while the other has it, a lock left by a
// process that has ended is taken over, and no end of a run leaves its lock file behind (the
// Scenario checks that after every run of every test).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/scenario.h"

namespace e2e {
namespace {

constexpr const char* kCu = "/usr/bin/cu";

class LineLock : public Scenario {
 protected:
  /// The slave's lock file as cu names it (the last part of the path), and as mgetty does
  /// (the path below /dev, '/' made '_'): the program holds both.
  std::string lockName() const {
    const std::string& slave = sim->slavePath();
    return "LCK.." + slave.substr(slave.rfind('/') + 1);
  }
  std::string gettyLockName() const {
    std::string name = sim->slavePath().substr(5);
    for (char& c : name)
      if (c == '/') c = '_';
    return "LCK.." + name;
  }
  /// cu's arguments: a configuration of its own that puts its lock files where the program's
  /// go, never in the machine's lock directory.
  std::vector<std::string> cuArgs() {
    dir.write("cu.config", "lockdir " + lockDir() + "\n");
    return {kCu, "-I", dir.file("cu.config"), "-l", sim->slavePath(), "-s", "115200"};
  }
  /// Lets cu (which may run as another user) use the simulator's pty and the lock directory.
  void shareWithCu() {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(sim->slavePath().c_str(), 0666), 0);
    ASSERT_EQ(chmod(lockDir().c_str(), 01777), 0);
  }
  void SetUp() override {
    Scenario::SetUp();
    if (access(kCu, X_OK) != 0) GTEST_SKIP() << "cu is not installed (Debian package cu)";
  }
};

TEST_F(LineLock, ALineThatCuHoldsIsRefusedNamingCu) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  ASSERT_NO_FATAL_FAILURE(startSimulator());
  ASSERT_NO_FATAL_FAILURE(shareWithCu());
  TerminalSession cu(cuArgs(), dir.path());
  if (!cu.waitForText("Connected", 10)) GTEST_SKIP() << "cu did not connect:\n" << cu.dump();
  ASSERT_EQ(lockFiles(), std::vector<std::string>{lockName()});

  HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), programEnv(), kRunLimit);
  ASSERT_TRUE(r.exited) << r.out << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "nimborax: cannot lock " + sim->slavePath() + ": held by process " +
                       std::to_string(cu.pid()) + " (cu)\n");
  EXPECT_TRUE(r.out.ends_with("A Fatal error has occured!\n")) << r.out;
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore) << "no outcome";
  EXPECT_EQ(lockFiles(), std::vector<std::string>{lockName()}) << "cu's lock is left alone";
  EXPECT_EQ(dir.read("lock/" + lockName()).substr(0, 10),
            std::string(10 - std::to_string(cu.pid()).size(), ' ') + std::to_string(cu.pid()));
  EXPECT_FALSE(cu.exited()) << "cu keeps its line";
  ASSERT_TRUE(sim->stop(10));
  EXPECT_EQ(dir.read("transcript.bin"), "") << "nothing was sent";
}

TEST_F(LineLock, CuFindsTheLineInUseWhileTheRunHasIt) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  cfg[7] = "600";  // the log-in wait would last ten minutes
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
  ASSERT_NO_FATAL_FAILURE(shareWithCu());
  ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
  std::vector<std::string> locks = lockFiles();
  std::sort(locks.begin(), locks.end());
  ASSERT_EQ(locks, (std::vector<std::string>{lockName(), gettyLockName()}));
  for (const std::string& name : locks) {
    EXPECT_EQ(dir.read("lock/" + name), std::string(10 - std::to_string(term->pid()).size(), ' ') +
                                             std::to_string(term->pid()) + "\n");
  }

  HeadlessResult cu = runHeadless(cuArgs(), dir.path(), {}, 10);
  ASSERT_TRUE(cu.exited) << cu.out << cu.err;
  EXPECT_NE(cu.status, 0);
  // One line, the lock's answer (an open that fails says so on a line of its own first).
  EXPECT_TRUE(cu.err.ends_with(": " + sim->slavePath() + ": Line in use\n")) << cu.err;
  EXPECT_EQ(cu.err.find('\n'), cu.err.size() - 1) << cu.err;

  term->sendKeys("\x1b");
  ASSERT_NO_FATAL_FAILURE(expectExitZero());  // and its lock is gone
  EXPECT_EQ(outcome(), 2);
}

TEST_F(LineLock, TheLockOfAProcessThatHasEndedIsTakenOver) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  ASSERT_NO_FATAL_FAILURE(startSimulator());
  dir.write("lock/" + lockName(),
            std::string(10 - std::to_string(gone).size(), ' ') + std::to_string(gone) + "\n");
  startProgram();
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0) << term->dump();
}

}  // namespace
}  // namespace e2e
