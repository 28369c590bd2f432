#include "platform/serial/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace nx {
namespace {

TEST(UucpLockRules, NamesContentAndTheNumberRead) {
  struct Name {
    const char* device;
    std::vector<std::string> lockNames;
  };
  const Name names[] = {
      {"/dev/ttyS0", {"LCK..ttyS0"}},
      {"/dev/ttyUSB0", {"LCK..ttyUSB0"}},
      {"/dev/ttyACM12", {"LCK..ttyACM12"}},
      {"/dev/pts/7", {"LCK..pts_7", "LCK..7"}},  // as mgetty, and as cu names a pty
      {"/dev/usb/tts/0", {"LCK..usb_tts_0", "LCK..0"}},
      {"ttyS1", {"LCK..ttyS1"}},
  };
  for (const Name& n : names) EXPECT_EQ(lockFileNames(n.device), n.lockNames) << n.device;

  EXPECT_EQ(lockFileContent(1234), "      1234\n");
  EXPECT_EQ(lockFileContent(4194304), "   4194304\n");
  EXPECT_EQ(lockFileContent(1).size(), 11u);

  struct Pid {
    std::string content;
    long pid;
  };
  const Pid pids[] = {
      {"      1234\n", 1234},
      {"1234\n", 1234},                      // written without the padding
      {"768\n", 768},                        // four bytes, yet text, not the binary form
      {"  1234", 1234},                      // without the line end
      {std::string("\xd2\x04\0\0", 4), 1234},  // the older binary form
      {"", 0},
      {"\n", 0},
      {"  12ab\n", 0},
      {"   -77\n", 0},
      {"99999999999999\n", 0},               // no process has such a number
  };
  for (const Pid& p : pids) EXPECT_EQ(lockFilePid(p.content), p.pid) << p.content;
}

TEST(UucpLockRules, TheDirectoryFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: not set
    bool ok;
    const char* dir;
  };
  const Case cases[] = {
      {nullptr, true, "/var/lock"},
      {"/srv/locks", true, "/srv/locks"},
      {"none", true, ""},  // no lock files
      {"", false, ""},
      {"locks", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    std::string dir = "?";
    const PlatformStatus named = lockDirectoryFor(c.value, dir);
    EXPECT_EQ(named.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(dir, c.dir);
    } else {
      EXPECT_EQ(named.message, "NIMBORAX_LOCK_DIR must be a lock directory's absolute path, or none");
    }
  }
}

/// A private lock directory and a device path in it to lock (the lock never opens it).
struct LockDir : ::testing::Test {
  std::string dir;
  const std::string device = "/dev/ttyNX9";
  std::string lockPath() const { return dir + "/LCK..ttyNX9"; }

  void SetUp() override {
    char tmpl[] = "/tmp/nimborax-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// Only the lock file, if any, is left: no temporary file.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename());
    return names;
  }
};

/// Takes `lock`; false with the failure's message in `error`.
bool acquire(DeviceLock& lock, const std::string& dir, const std::string& device,
             std::string& error) {
  const PlatformStatus status = lock.acquire(dir, device);
  error = status.message;
  return status.ok;
}

/// A process number that was alive a moment ago and is not any more.
long deadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(LockDir, TakesAFreeLockAndRemovesItOnRelease) {
  DeviceLock lock;
  std::string error;
  ASSERT_TRUE(acquire(lock, dir, device, error)) << error;
  EXPECT_EQ(lock.paths(), std::vector<std::string>{lockPath()});
  EXPECT_EQ(read(lockPath()), lockFileContent(getpid()));
  EXPECT_EQ(files(), std::vector<std::string>{"LCK..ttyNX9"});
  struct stat st {};
  ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // others read the number to tell a stale lock

  DeviceLock second;
  EXPECT_FALSE(acquire(second, dir, device, error));  // this process holds it already
  EXPECT_EQ(error.rfind("cannot lock /dev/ttyNX9: held by process " + std::to_string(getpid()),
                        0),
            0u)
      << error;
  lock.release();
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(acquire(second, dir, device, error)) << error;
}

TEST_F(LockDir, ALivingHolderIsNamedWithItsProgram) {
  // The holder says it is up before the test reads its name, so that the name is its own.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    ::close(ready[0]);
    const char up = 'u';
    if (::write(ready[1], &up, 1) != 1) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  char up = 0;
  ASSERT_EQ(::read(ready[0], &up, 1), 1);
  ::close(ready[0]);
  std::string comm = read("/proc/" + std::to_string(holder) + "/comm");
  comm.pop_back();
  for (const std::string& content : {lockFileContent(holder), std::to_string(holder) + "\n"}) {
    write(lockPath(), content);
    DeviceLock lock;
    std::string error;
    EXPECT_FALSE(acquire(lock, dir, device, error));
    EXPECT_EQ(error, "cannot lock /dev/ttyNX9: held by process " + std::to_string(holder) +
                         " (" + comm + ")");
    EXPECT_EQ(read(lockPath()), content) << "another's lock is left as it is";
    EXPECT_EQ(files(), std::vector<std::string>{"LCK..ttyNX9"});
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST_F(LockDir, AStaleLockIsTakenOver) {
  const std::string stale[] = {
      lockFileContent(deadPid()),  // its process has ended
      "",                          // names no process
      "garbage\n",
      lockFileContent(getpid()),   // a leftover of an earlier process with this number
  };
  for (const std::string& content : stale) {
    SCOPED_TRACE(content);
    write(lockPath(), content);
    DeviceLock lock;
    std::string error;
    ASSERT_TRUE(acquire(lock, dir, device, error)) << error;
    EXPECT_EQ(read(lockPath()), lockFileContent(getpid()));
    EXPECT_EQ(files(), std::vector<std::string>{"LCK..ttyNX9"});
  }
}

// The temporary a run killed while it took the lock left behind goes with the next lock taken;
// one that may be a live run's, taking its lock at this moment, stays.
TEST_F(LockDir, TemporariesOfDeadRunsAreRemovedAndLiveOnesKept) {
  const pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  write(dir + "/LTMP.dead01", lockFileContent(deadPid()));
  write(dir + "/LTMP.old001", "");  // killed before it wrote its number, long ago
  const timespec longAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/LTMP.old001").c_str(), longAgo, 0), 0);
  write(dir + "/LTMP.live01", lockFileContent(live));
  write(dir + "/LTMP.mine01", lockFileContent(getpid()));
  write(dir + "/LTMP.new001", "");  // a live run's, its number not yet written
  DeviceLock lock;
  std::string error;
  ASSERT_TRUE(acquire(lock, dir, device, error)) << error;
  std::vector<std::string> left = files();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LCK..ttyNX9", "LTMP.live01", "LTMP.mine01",
                                            "LTMP.new001"}));
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

TEST_F(LockDir, ReleaseLeavesALockThatIsNoLongerOurs) {
  DeviceLock lock;
  std::string error;
  ASSERT_TRUE(acquire(lock, dir, device, error)) << error;
  write(lockPath(), lockFileContent(1));  // removed by hand and taken by another program
  lock.release();
  EXPECT_EQ(read(lockPath()), lockFileContent(1));
}

TEST_F(LockDir, ALinkIsLockedUnderTheDevicesOwnName) {
  const std::string link = dir + "/modem";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  DeviceLock lock;
  std::string error;
  ASSERT_TRUE(acquire(lock, dir, link, error)) << error;
  EXPECT_EQ(lock.paths(), std::vector<std::string>{dir + "/LCK..null"});
}

// A pty has two lock files: held together, refused together, removed together.
TEST_F(LockDir, BothNamesOfADeviceInAFolderAreHeld) {
  const std::string ptsDevice = "/dev/pts/NNNN";  // never opened: the lock only names it
  const std::string names[] = {dir + "/LCK..pts_NNNN", dir + "/LCK..NNNN"};
  DeviceLock lock;
  std::string error;
  ASSERT_TRUE(acquire(lock, dir, ptsDevice, error)) << error;
  EXPECT_EQ(lock.paths(), std::vector<std::string>(std::begin(names), std::end(names)));
  for (const std::string& name : names) EXPECT_EQ(read(name), lockFileContent(getpid()));
  lock.release();
  EXPECT_TRUE(files().empty());

  const pid_t holder = fork();
  if (holder == 0) {
    pause();
    _exit(0);
  }
  write(names[1], lockFileContent(holder));  // cu has it
  EXPECT_FALSE(acquire(lock, dir, ptsDevice, error));
  EXPECT_EQ(error.rfind("cannot lock /dev/pts/NNNN: held by process " + std::to_string(holder),
                        0),
            0u)
      << error;
  EXPECT_EQ(files(), std::vector<std::string>{"LCK..NNNN"}) << "the first name is let go";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// Runs that find a dead holder's lock at the same moment: exactly one takes it over, and it
// holds both names of the device; the others are told who holds it.
TEST_F(LockDir, RunsTakingOverOneStaleLockAtOnceLeaveOneWinnerWithEveryName) {
  constexpr int kRuns = 8;
  constexpr int kRounds = 50;
  const std::string ptsDevice = "/dev/pts/NNNN";
  const std::string names[] = {dir + "/LCK..pts_NNNN", dir + "/LCK..NNNN"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dead = lockFileContent(deadPid());
    for (const std::string& name : names) write(name, dead);
    // Each run waits at `go` so that all start together, tells its result on `told`, and holds
    // what it took until `done` closes.
    int go[2], told[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t runs[kRuns];
    for (pid_t& run : runs) {
      run = fork();
      if (run == 0) {
        ::close(go[1]);
        ::close(told[0]);
        ::close(done[1]);
        char c;
        if (::read(go[0], &c, 1) != 0) _exit(2);
        DeviceLock lock;
        std::string error;
        const bool won = acquire(lock, dir, ptsDevice, error);
        const char result = won ? 'W' : (error.find("held by process") != std::string::npos ? 'L' : 'E');
        if (::write(told[1], &result, 1) != 1) _exit(2);
        if (::read(done[0], &c, 1) != 0) _exit(2);
        _exit(0);
      }
    }
    ::close(go[0]);
    ::close(told[1]);
    ::close(done[0]);
    ::close(go[1]);  // all start
    std::string results;
    char c;
    while (results.size() < kRuns && ::read(told[0], &c, 1) == 1) results += c;
    ::close(told[0]);
    EXPECT_EQ(std::count(results.begin(), results.end(), 'W'), 1) << results;
    EXPECT_EQ(std::count(results.begin(), results.end(), 'L'), kRuns - 1) << results;
    // Both names belong to the same living run.
    const std::string first = read(names[0]);
    EXPECT_NE(first, dead);
    EXPECT_EQ(read(names[1]), first);
    EXPECT_EQ(files().size(), 2u) << "no temporary file is left";
    ::close(done[1]);
    for (pid_t run : runs) waitpid(run, nullptr, 0);
    if (HasFailure()) break;
  }
}

TEST_F(LockDir, ADirectoryThatCannotBeWrittenIsAClearError) {
  DeviceLock lock;
  std::string error;
  EXPECT_FALSE(acquire(lock, dir + "/missing", device, error));
  EXPECT_EQ(error, "cannot lock /dev/ttyNX9: cannot write in " + dir +
                       "/missing: No such file or directory: make the directory, or set "
                       "NIMBORAX_LOCK_DIR to a lock directory that a group of the user may "
                       "write");
  if (geteuid() != 0) {  // root writes anywhere
    chmod(dir.c_str(), 0555);
    EXPECT_FALSE(acquire(lock, dir, device, error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    chmod(dir.c_str(), 0755);
  }
}

// A lock directory is root's or the run user's (or the system's own), and one that everyone
// writes is sticky, as /run/lock is: else anyone could remove a lock or put his own in place.
TEST_F(LockDir, ALockDirectoryOfAnotherUserOrOpenToAllWithoutTheStickyBitIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's directory is made as root";
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    std::string refusal;  // "" when the lock is taken
  };
  const Case kCases[] = {
      {"sticky", 0, 01777, ""},  // as /run/lock
      {"roots", 0, 0755, ""},
      {"theirs", 1001, 0755,
       "cannot lock /dev/ttyNX9: the lock directory " + dir + "/theirs belongs to user 1001: refused"},
      {"open", 0, 0777,
       "cannot lock /dev/ttyNX9: the lock directory " + dir +
           "/open may be written by anyone and is not sticky (chmod +t): refused"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string locks = dir + "/" + c.name;
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    ASSERT_EQ(chown(locks.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(locks.c_str(), c.mode), 0);
    DeviceLock lock;
    std::string error;
    EXPECT_EQ(acquire(lock, locks, device, error), c.refusal.empty());
    EXPECT_EQ(error, c.refusal);
    lock.release();
    EXPECT_TRUE(std::filesystem::is_empty(locks));
  }
}

// The lock directory's path swapped for a neighbour's link to a directory of root's, and back,
// as fast as he can while runs take and let go of the lock: the handle opened once keeps every
// lock file in the directory that was checked, and none is left anywhere.
TEST_F(LockDir, ALockDirectorySwappedForALinkMeanwhileGetsNoFileOutsideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the neighbour's link is made as root";
  const std::string parent = dir + "/shared";  // a place the neighbour may rename in
  const std::string locks = parent + "/locks", aside = parent + "/aside";
  const std::string outside = dir + "/outside";
  ASSERT_EQ(mkdir(parent.c_str(), 0777), 0);
  ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      if (rename(locks.c_str(), aside.c_str()) != 0) continue;
      if (symlink(outside.c_str(), locks.c_str()) == 0) {
        (void)lchown(locks.c_str(), 1001, 1001);
        std::this_thread::yield();
        (void)unlink(locks.c_str());
      }
      (void)rename(aside.c_str(), locks.c_str());
      std::this_thread::yield();
    }
  });
  // Bounded, and long enough that some runs find the directory in its place.
  int taken = 0;
  for (int round = 0; round < 20000 && taken < 300; ++round) {
    DeviceLock lock;
    std::string error;
    if (acquire(lock, locks, device, error)) ++taken;
    lock.release();
  }
  stop = true;
  swapper.join();
  EXPECT_GT(taken, 0);
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "a lock file made outside";
  EXPECT_TRUE(std::filesystem::is_empty(locks)) << "a lock file left behind";
}

}  // namespace
}  // namespace nx
