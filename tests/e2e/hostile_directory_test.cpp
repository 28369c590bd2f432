// A run as root in a working directory that a neighbour can write: whatever the neighbour
// plants there (a link of their own, a FIFO, a device, a link that leads nowhere), the run
// refuses it with its reason or replaces it, and no file outside the directory is written or
// read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "e2e/deadline.h"
#include "e2e/scenario.h"

namespace e2e {
namespace {

constexpr uid_t kNeighbour = 1001;
// Long ago, the last access before the last change: a read now would move the access time
// even on a file system mounted relatime.
constexpr time_t kAccessed = 1000000000;
constexpr time_t kChanged = 1000000100;

class HostileDirectory : public Scenario {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the neighbour's links are made as root";
    Scenario::SetUp();
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    for (const char* name : kOwnFiles) base_[name] = dir.read(name);
  }

  // Files outside the working directory that planted links point at.
  void makeTargets() {
    std::filesystem::remove_all(outside.path());
    std::filesystem::create_directory(outside.path());
    for (const char* name : {"SECRET", "PASSWD"}) {
      outside.write(name, std::string("root's own ") + name + "\n");
      const timespec times[2] = {{kAccessed, 0}, {kChanged, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, outside.file(name).c_str(), times, 0), 0);
    }
    outside.write("SHARED.DAT", outcomeBefore);
  }

  void link(const std::string& target, const std::string& name, uid_t owner) const {
    ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
    ASSERT_EQ(::lchown(dir.file(name).c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
  }
  void plantLink(const std::string& name, const std::string& target, uid_t owner) const {
    std::filesystem::remove(dir.file(name));
    link(target, name, owner);
  }
  // A second name made in the directory, opened to everyone, for a file outside it.
  void plantSecondName(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    std::filesystem::remove(dir.file(name));
    ASSERT_EQ(::link(target.c_str(), dir.file(name).c_str()), 0) << name;
  }
  void plantFifo(const std::string& name) const {
    std::filesystem::remove(dir.file(name));
    ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0666), 0) << name;
  }

  // The working directory as the operator left it, with nothing planted.
  void restore() {
    for (const auto& [name, bytes] : base_) {
      std::filesystem::remove(dir.file(name));
      dir.write(name, bytes);
    }
    for (const char* name : {"TEMP.BAT", "LOCAL.1", "trace.txt", "run.log"})
      std::filesystem::remove(dir.file(name));
    cfg[1] = "N";
    dir.write("NIMBORAX.CFG", cfg.text());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  }

  // No file outside was written or read: contents and times as they were, nothing added.
  void expectOutsideUntouched() const {
    for (const char* name : {"SECRET", "PASSWD"}) {
      SCOPED_TRACE(name);
      // The times first: this check's own read moves the access time.
      struct stat st {};
      ASSERT_EQ(::stat(outside.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_atim.tv_sec, kAccessed) << "read";
      EXPECT_EQ(st.st_mtim.tv_sec, kChanged) << "written";
      EXPECT_EQ(outside.read(name), std::string("root's own ") + name + "\n");
    }
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(outside.path())) {
      (void)e;
      ++files;
    }
    EXPECT_EQ(files, 3u) << "a file was made outside the directory";
  }

  // Nothing of the run's own is left: no work file, no batch, no lock file.
  void expectNothingLeft() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '~') << e.path();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("TEMP.BAT"))));
    EXPECT_EQ(lockFiles(), std::vector<std::string>{});
  }

  HeadlessResult run(const EnvList& extra) {
    std::vector<std::string> args = {"--speed", "0", "--dial-delay", "0", "--reports",
                                     dir.file("reports"), "--max-seconds", "120"};
    sim = std::make_unique<SimProcess>(args, dir.path(), dir.file("sim.log"));
    EnvList env = programEnv();
    env.push_back({"NIMBORAX_SYSLOG", "none"});
    env.insert(env.end(), extra.begin(), extra.end());
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), env, kRunLimit);
    sim.reset();
    return r;
  }

  static constexpr const char* kOwnFiles[] = {"NIMBORAX.CFG", "NIMBORAX.AIR", "NIMBORAX.DAT",
                                              "CHANNELS.DAT", "HEADER.LOC"};
  WorkDir outside;
  std::map<std::string, std::string> base_;
};

// What a neighbour plants where the run reads a file: each is refused with its reason, the
// run ends at once with a fatal error, and nothing behind the planted name is read.
TEST_F(HostileDirectory, PlantedInputsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"the configuration a FIFO", [&] { plantFifo("NIMBORAX.CFG"); },
       "NIMBORAX.CFG is not a regular file (a FIFO)"},
      {"the configuration a neighbour's link",
       [&] { plantLink("NIMBORAX.CFG", outside.file("SECRET"), kNeighbour); },
       "NIMBORAX.CFG is a link owned by user 1001: refused"},
      {"the channel records a FIFO", [&] { plantFifo("CHANNELS.DAT"); },
       "CHANNELS.DAT is not a regular file (a FIFO)"},
      {"the channel records a dangling link of the operator's",
       [&] { plantLink("CHANNELS.DAT", outside.file("NOLOGIN"), 0); },
       "CHANNELS.DAT is a dangling link: refused"},
      {"the channel records a neighbour's link",
       [&] { plantLink("CHANNELS.DAT", outside.file("PASSWD"), kNeighbour); },
       "CHANNELS.DAT is a link owned by user 1001: refused"},
      {"the request list the operator's link to a device",
       [&] { plantLink("NIMBORAX.AIR", "/dev/zero", 0); },
       "NIMBORAX.AIR is not a regular file (a device)"},
      {"a header a neighbour's link to a secret",
       [&] { plantLink("HEADER.LOC", outside.file("SECRET"), kNeighbour); },
       "HEADER.LOC is a link owned by user 1001: refused"},
      {"a header a FIFO", [&] { plantFifo("HEADER.LOC"); },
       "HEADER.LOC is not a regular file (a FIFO)"},
      {"a header the operator's link to a device",
       [&] { plantLink("HEADER.LOC", "/dev/zero", 0); },
       "HEADER.LOC is not a regular file (a device)"},
      {"the outcome record a neighbour's link",
       [&] { plantLink("NIMBORAX.DAT", outside.file("PASSWD"), kNeighbour); },
       "NIMBORAX.DAT is a link owned by user 1001: refused"},
      {"where everyone writes: a header a second name of a root-only file",
       [&] { plantSecondName("HEADER.LOC", outside.file("SECRET")); },
       "HEADER.LOC has 2 names (a hard link) where others than its directory's owner may "
       "write: refused"},
      {"where everyone writes: the outcome record a second name of root's file",
       [&] { plantSecondName("NIMBORAX.DAT", outside.file("PASSWD")); },
       "NIMBORAX.DAT has 2 names (a hard link) where others than its directory's owner may "
       "write: refused"},
      {"where everyone writes: the outcome record a neighbour's that everyone may write",
       [&] {
         ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
         ASSERT_EQ(::chmod(dir.file("NIMBORAX.DAT").c_str(), 0666), 0);
         ASSERT_EQ(::chown(dir.file("NIMBORAX.DAT").c_str(), kNeighbour, kNeighbour), 0);
       },
       "NIMBORAX.DAT belongs to user 1001, not to the directory's owner (uid 0): refused"},
      {"the outcome record a dangling link",
       [&] { plantLink("NIMBORAX.DAT", outside.file("NOLOGIN"), 0); },
       "NIMBORAX.DAT is a dangling link: refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(makeTargets());
    ASSERT_NO_FATAL_FAILURE(restore());
    ASSERT_NO_FATAL_FAILURE(c.plant());
    const HeadlessResult r = run({});
    ASSERT_TRUE(r.exited) << "hung: " << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("A Fatal error has occured!\n")) << r.out;
    EXPECT_EQ(r.err, std::string("nimborax: ") + c.reason + "\n");
    expectOutsideUntouched();
    expectNothingLeft();
  }
}

// Names the run makes (the pre-open batch, the report emptied before its capture) replace
// whatever was planted there; the trace and the run log refuse a neighbour's file and the run
// goes on without them; the operator's own link to a shared outcome record keeps working.
// Several plants share a run where they do not stop it.
TEST_F(HostileDirectory, NamesTheRunMakesReplaceWhatWasPlanted) {
  const std::string trace = dir.file("trace.txt");
  const std::string log = dir.file("run.log");
  const EnvList traceAndLog = {{"NIMBORAX_TRACE", trace}, {"NIMBORAX_LOG", log}};
  const std::string twoNames =
      " has 2 names (a hard link) where others than its directory's owner may write: refused\n";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reasons;  // the lines on stderr
  };
  const Case cases[] = {
      {"the pre-open batch a neighbour's link, the report a dangling link, the trace and the "
       "run log a neighbour's links",
       [&] {
         cfg[1] = "Y";
         dir.write("NIMBORAX.CFG", cfg.text());
         plantLink("TEMP.BAT", outside.file("PASSWD"), kNeighbour);
         plantLink("LOCAL.1", outside.file("NOLOGIN"), kNeighbour);
         plantLink("trace.txt", outside.file("PASSWD"), kNeighbour);
         plantLink("run.log", outside.file("SECRET"), kNeighbour);
       },
       "nimborax: the run log: " + log + " is a link owned by user 1001: refused\n"
       "nimborax: the trace: " + trace + " is a link owned by user 1001: refused\n"},
      {"the report a neighbour's link to a secret, the trace made beforehand by a neighbour, "
       "the outcome record the operator's link to a shared one",
       [&] {
         plantLink("LOCAL.1", outside.file("SECRET"), kNeighbour);
         dir.write("trace.txt", "");
         ASSERT_EQ(::chmod(trace.c_str(), 0600), 0);
         ASSERT_EQ(::chown(trace.c_str(), kNeighbour, static_cast<gid_t>(-1)), 0);
         plantLink("NIMBORAX.DAT", outside.file("SHARED.DAT"), 0);
       },
       "nimborax: the trace " + trace + " belongs to user 1001: refused\n"},
      {"where everyone writes: the run log and the trace second names of root's files",
       [&] {
         ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
         ASSERT_EQ(::link(outside.file("SECRET").c_str(), log.c_str()), 0);
         ASSERT_EQ(::link(outside.file("PASSWD").c_str(), trace.c_str()), 0);
       },
       "nimborax: the run log: " + log + twoNames + "nimborax: the trace: " + trace + twoNames},
      {"where everyone writes: the run log a neighbour's FIFO, the trace his file",
       [&] {
         ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
         plantFifo("run.log");
         dir.write("trace.txt", "");
         ASSERT_EQ(::chmod(trace.c_str(), 0666), 0);
         ASSERT_EQ(::chown(trace.c_str(), kNeighbour, static_cast<gid_t>(-1)), 0);
       },
       "nimborax: the run log: " + log + " is not a regular file (a FIFO)\n"
       "nimborax: the trace " + trace + " belongs to user 1001: refused\n"},
      {"where everyone writes: the run log a neighbour's file",
       [&] {
         ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
         dir.write("run.log", "");
         ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
         ASSERT_EQ(::chown(log.c_str(), kNeighbour, static_cast<gid_t>(-1)), 0);
       },
       "nimborax: the run log: " + log +
           " belongs to user 1001, not to the run's user (uid 0): refused\n"},
      {"the trace readable by others",
       [&] {
         dir.write("trace.txt", "");
         ASSERT_EQ(::chmod(trace.c_str(), 0644), 0);
       },
       "nimborax: the trace " + trace + " is readable by group or others (mode 0644): refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(makeTargets());
    ASSERT_NO_FATAL_FAILURE(restore());
    ASSERT_NO_FATAL_FAILURE(c.plant());
    const HeadlessResult r = run(traceAndLog);
    ASSERT_TRUE(r.exited) << "hung: " << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.reasons);
    EXPECT_EQ(outcome(), 0) << r.out << r.err;
    expectOutsideUntouched();
    expectNothingLeft();
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("LOCAL.1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the report stands where its name is";
    if (std::filesystem::is_symlink(dir.file("NIMBORAX.DAT"))) {
      const std::string shared = outside.read("SHARED.DAT");
      ASSERT_EQ(shared.size(), outcomeBefore.size());
      EXPECT_EQ(shared[kChannel - 1], '\0') << "written through the operator's link";
    }
  }
}

// A stop signal while the pre-open batch waits to be sent, and while the call is up, leaves
// neither the batch, nor a work file, nor a lock file.
TEST_F(HostileDirectory, AStopAtAnyMomentLeavesNothingBehind) {
  restore();
  cfg[1] = "Y";
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
  // The batch stands for the two seconds of the pause: looked for until it is there.
  const auto batchDue = deadlineAfter(kRunLimit);
  while (!dir.exists("TEMP.BAT") && Clock::now() < batchDue && !term->waitForExit(0.01)) {
  }
  ASSERT_TRUE(dir.exists("TEMP.BAT")) << term->dump();
  ASSERT_EQ(::kill(term->pid(), SIGTERM), 0);
  ASSERT_TRUE(term->waitForExit(kRunLimit));
  expectNothingLeft();
  term.reset();
  sim.reset();

  restore();
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
  ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
  EXPECT_FALSE(lockFiles().empty()) << "the line is locked while the call is up";
  ASSERT_EQ(::kill(term->pid(), SIGTERM), 0);
  ASSERT_TRUE(term->waitForExit(kRunLimit));
  expectNothingLeft();
}

}  // namespace
}  // namespace e2e
