// The working directory is shared by the host's channels: one run works in it at a time, and
// no failure leaves a report or the outcome record cut short.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/scenario.h"

namespace e2e {
namespace {

class WorkingDirectory : public Scenario {};

TEST_F(WorkingDirectory, SecondRunInABusyDirectoryIsRefusedWithoutTouchingTheLine) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  // The first run stays in its log-in wait while the second one starts.
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
  ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
  dir.write("LOCAL.1", "an earlier report");

  // The second run has a modem of its own, which it must never open.
  SimProcess other({"--speed", "0", "--dial-delay", "0", "--transcript",
                    dir.file("other.bin"), "--max-seconds", "60"},
                   dir.path(), dir.file("other.log"));
  ASSERT_FALSE(other.slavePath().empty()) << other.log();
  const EnvList env = {{"NIMBORAX_PORT_" + std::to_string(kPort), other.slavePath()}};
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "7"}, dir.path(), env, kRunLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "A Fatal error has occured!\n");
  EXPECT_EQ(r.err, "nimborax: another run is under way in this directory: channel 3, PID " +
                       std::to_string(term->pid()) + "\n");
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
  EXPECT_EQ(dir.read("LOCAL.1"), "an earlier report");
  EXPECT_TRUE(other.stop(5));
  EXPECT_EQ(dir.read("other.bin"), "") << "the second run wrote to its line";

  // The first run goes on undisturbed; once it has ended, the directory is free again.
  term->sendKeys("\x1b");
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 2);
  r = runHeadless({NIMBORAX_BIN, "65"}, dir.path(), env, kRunLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.err, "nimborax: channel 65 is outside 1 to 64\n") << "not refused as busy";
}

// A lock held by a process that is no run (an operator's `flock` on the lock file, running
// `sleep 4`, whose argument reads like a channel) is named as such, not as a run of a channel.
TEST_F(WorkingDirectory, ALockHeldByAnotherProgramIsNotCalledARun) {
  const std::string lockFile = dir.file(".nimborax.lock");
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    // A process group of its own, as the kill at the end takes it.
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "4", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  // The holder is there once its command line is its own.
  const std::string cmdline = "/proc/" + std::to_string(holder) + "/cmdline";
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(cmdline);
    std::string first;
    std::getline(in, first, '\0');
    if (first == "sleep") break;
    ::usleep(10000);
  }
  const HeadlessResult r = runHeadless({NIMBORAX_BIN, "7"}, dir.path(), {}, kRunLimit);
  ::kill(-holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.err, "nimborax: another process holds this directory's lock: PID " +
                       std::to_string(holder) + ", which is not a run for any channel\n");
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

// A small file system of its own, mounted for the test (root only).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path, const char* size) : path_(path) {
    std::filesystem::create_directory(path_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills the disk to the last byte.
  void fill() const {
    std::ofstream filler(path_ + "/FILLER", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(WorkingDirectory, FullDiskLeavesNoReportOrOutcomeRecordCutShort) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string disk = dir.file("disk");
  SmallDisk small(disk, "1m");
  if (!small.mounted()) GTEST_SKIP() << "this machine cannot mount a tmpfs";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), disk + "/" + entry.path().filename().string());
  std::filesystem::create_directory(disk + "/reports");
  dir.write("disk/reports/KBOS.LFP", "A REPORT\n");
  dir.write("disk/NIMBORAX.AIR", "KBOS,Y,N,N,N\r\n");
  auto runOn = [&](const std::vector<std::string>& simArgs) {
    std::vector<std::string> args = {"--speed", "0", "--dial-delay", "0", "--reports",
                                     disk + "/reports", "--max-seconds", "120"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    SimProcess modem(args, dir.path(), dir.file("sim.log"));
    EXPECT_FALSE(modem.slavePath().empty()) << modem.log();
    const EnvList env = {{"NIMBORAX_PORT_" + std::to_string(kPort), modem.slavePath()}};
    return runHeadless({NIMBORAX_BIN, "3"}, disk, env, kRunLimit);
  };

  {
    SCOPED_TRACE("a report of 4 MB on a disk of 1 MB");
    HeadlessResult r = runOn({"--big-report", "4000000"});
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.out.ends_with("A Fatal error has occured!\n")) << r.out;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("disk/LOCAL.1"), "") << "a report cut short under its own name";
    EXPECT_EQ(dir.read("disk/NIMBORAX.DAT"), outcomeBefore);
  }
  {
    SCOPED_TRACE("a busy number stored on a full disk without NIMBORAX.DAT");
    std::filesystem::remove(disk + "/NIMBORAX.DAT");
    small.fill();
    HeadlessResult r = runOn({"--dial", "busy"});
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.out.ends_with("A Fatal error has occured!\n")) << r.out;
    EXPECT_NE(r.err.find("cannot write NIMBORAX.DAT: No space left on device"),
              std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(disk + "/NIMBORAX.DAT")) << "an outcome record too short";
    for (const auto& entry : std::filesystem::directory_iterator(disk))
      EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path() << " left behind";
  }
}

}  // namespace
}  // namespace e2e
