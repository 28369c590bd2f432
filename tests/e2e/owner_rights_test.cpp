// A run as root in a working directory that belongs to a real user: it reaches only what that
// user could reach, through the user's own links and absolute paths too, and it refuses the
// inputs of any other user; in a directory only the owner writes (0755) and in one that
// everyone writes (1777) alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "e2e/scenario.h"
#include "fakes/system_user.h"

namespace e2e {
namespace {

constexpr time_t kAccessed = 1000000000;
constexpr time_t kChanged = 1000000100;

long ownerOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

class OwnedDirectory : public Scenario, public ::testing::WithParamInterface<mode_t> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the directory's owner is a real user made as root";
    ASSERT_TRUE(owner.made() && neighbour.made()) << "useradd failed";
    Scenario::SetUp();
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    for (const char* name : kOperatorFiles) base_[name] = dir.read(name);
    ASSERT_EQ(::chmod(outside.path().c_str(), 0755), 0);
  }

  // Root's own files outside the directory, with old times, so that a read or a write shows.
  void makeTargets() const {
    for (const char* name : {"SECRET", "PASSWD"}) {
      std::filesystem::remove(outside.file(name));
      outside.write(name, std::string("root's own ") + name + "\n");
      ASSERT_EQ(::chmod(outside.file(name).c_str(), name[0] == 'S' ? 0600 : 0644), 0);
      const timespec times[2] = {{kAccessed, 0}, {kChanged, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, outside.file(name).c_str(), times, 0), 0);
    }
    std::filesystem::remove(outside.file("NOLOGIN"));
  }

  // The directory as the README's set-up leaves it: the host user's, with the user's files.
  void restore(mode_t mode) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename();
      if (name.starts_with("LOCAL.") || name.starts_with("~")) std::filesystem::remove(e.path());
    }
    cfg[5] = "CHANNELS.DAT";
    base_["NIMBORAX.CFG"] = cfg.text();
    for (const auto& [name, bytes] : base_) {
      std::filesystem::remove(dir.file(name));
      dir.write(name, bytes);
      ASSERT_EQ(::chown(dir.file(name).c_str(), owner.uid(), owner.gid()), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), owner.uid(), owner.gid()), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
  }

  void plant(const std::string& name, const std::string& target, uid_t by) const {
    std::filesystem::remove(dir.file(name));
    ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
    ASSERT_EQ(::lchown(dir.file(name).c_str(), by, static_cast<gid_t>(-1)), 0) << name;
  }
  void hardLink(const std::string& name, const std::string& target) const {
    std::filesystem::remove(dir.file(name));
    ASSERT_EQ(::link(target.c_str(), dir.file(name).c_str()), 0) << name;
  }
  void give(const std::string& name, uid_t to) const {
    if (!dir.exists(name)) dir.write(name, "a neighbour's own\r\n");
    ASSERT_EQ(::chown(dir.file(name).c_str(), to, static_cast<gid_t>(-1)), 0) << name;
  }

  void expectOutsideUntouched() const {
    for (const char* name : {"SECRET", "PASSWD"}) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat(outside.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_atim.tv_sec, kAccessed) << "read";
      EXPECT_EQ(st.st_mtim.tv_sec, kChanged) << "written";
      EXPECT_EQ(outside.read(name), std::string("root's own ") + name + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(outside.file("NOLOGIN"))) << "made outside";
  }

  HeadlessResult run(const std::vector<std::string>& args) {
    sim = std::make_unique<SimProcess>(
        std::vector<std::string>{"--speed", "0", "--dial-delay", "0", "--reports",
                                 dir.file("reports"), "--max-seconds", "120"},
        dir.path(), dir.file("sim.log"));
    EnvList env = programEnv();
    env.push_back({"NIMBORAX_SYSLOG", "none"});
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    HeadlessResult r = runHeadless(argv, dir.path(), env, kRunLimit);
    sim.reset();
    return r;
  }

  static constexpr const char* kOperatorFiles[] = {"NIMBORAX.CFG", "NIMBORAX.AIR",
                                                   "NIMBORAX.DAT", "CHANNELS.DAT",
                                                   "HEADER.LOC"};
  nx::SystemUser owner{"d"};
  nx::SystemUser neighbour{"e"};
  WorkDir outside;
  std::map<std::string, std::string> base_;
};

// The opener's table: what the owner's links, another user's files and another user's links
// reach, read and written. A case either ends with its reason (no outcome stored) or
// completes with every name it made the owner's.
TEST_P(OwnedDirectory, TheRunReachesOnlyWhatTheOwnerCouldAndTakesNoOtherUsersInput) {
  const std::string ownerUid = std::to_string(owner.uid());
  const std::string theirs = std::to_string(neighbour.uid());
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reason;  // "" when the run completes
    bool checkRefuses = false;
  };
  const std::string twoNames =
      " has 2 names (a hard link) where others than its directory's owner may write: refused";
  const Case cases[] = {
      {"nothing planted", [] {}, ""},
      {"read: the owner's link to a root-only file",
       [&] { plant("HEADER.LOC", outside.file("SECRET"), owner.uid()); },
       "cannot open HEADER.LOC: Permission denied"},
      {"read: another user's file",
       [&] { give("NIMBORAX.CFG", neighbour.uid()); },
       "NIMBORAX.CFG belongs to user " + theirs + ", not to the directory's owner (uid " +
           ownerUid + "): refused",
       true},
      {"read: another user's link",
       [&] { plant("HEADER.LOC", outside.file("SECRET"), neighbour.uid()); },
       "HEADER.LOC is a link owned by user " + theirs + ": refused"},
      {"write: the owner's link to a root-only file",
       [&] { plant("NIMBORAX.DAT", outside.file("PASSWD"), owner.uid()); },
       "cannot open NIMBORAX.DAT: Permission denied"},
      {"read: the owner's absolute path to a root-only file as the channel records",
       [&] {
         cfg[5] = outside.file("SECRET");
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "cannot open " + outside.file("SECRET") + ": Permission denied", true},
      // Where only the owner writes, a second name is the owner's own doing.
      {"read: a second name of the owner's private file",
       [&] {
         outside.write("OWNERS", "the owner's own\r\n");
         ASSERT_EQ(::chown(outside.file("OWNERS").c_str(), owner.uid(), owner.gid()), 0);
         ASSERT_EQ(::chmod(outside.file("OWNERS").c_str(), 0600), 0);
         hardLink("HEADER.LOC", outside.file("OWNERS"));
       },
       GetParam() == 0755 ? std::string() : "HEADER.LOC" + twoNames},
      {"write: a second name of root's file as the outcome record",
       [&] { hardLink("NIMBORAX.DAT", outside.file("PASSWD")); },
       "cannot open NIMBORAX.DAT: Permission denied"},
      {"write: another user's outcome record that everyone may write",
       [&] {
         give("NIMBORAX.DAT", neighbour.uid());
         ASSERT_EQ(::chmod(dir.file("NIMBORAX.DAT").c_str(), 0666), 0);
       },
       "NIMBORAX.DAT belongs to user " + theirs + ", not to the directory's owner (uid " +
           ownerUid + "): refused"},
      {"write: another user's file where a report is made",
       [&] { give("LOCAL.1", neighbour.uid()); }, ""},
      {"write: another user's link where a report is made",
       [&] { plant("LOCAL.1", outside.file("PASSWD"), neighbour.uid()); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(makeTargets());
    ASSERT_NO_FATAL_FAILURE(restore(GetParam()));
    ASSERT_NO_FATAL_FAILURE(c.plant());
    const HeadlessResult r = run({"3"});
    ASSERT_TRUE(r.exited) << "hung: " << r.out;
    EXPECT_EQ(r.status, 0);
    expectOutsideUntouched();  // first: the looks below read through the owner's links
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "") << r.out;
      EXPECT_EQ(outcome(), 0);
      EXPECT_EQ(ownerOf(dir.file("LOCAL.1")), static_cast<long>(owner.uid()));
      EXPECT_NE(dir.read("LOCAL.1").find("A Report"), std::string::npos);
    } else {
      EXPECT_EQ(r.err, "nimborax: " + c.reason + "\n") << r.out;
      if (!std::filesystem::is_symlink(dir.file("NIMBORAX.DAT")) &&
          std::filesystem::hard_link_count(dir.file("NIMBORAX.DAT")) == 1) {
        EXPECT_EQ(outcome(), 9) << "no outcome stored";
      }
    }
    EXPECT_EQ(lockFiles(), std::vector<std::string>{});
    if (c.checkRefuses) {
      const HeadlessResult check = run({"--check", "3"});
      EXPECT_EQ(check.status, 2) << check.out;
      // The report folds its lines: the refusal's start, then the grade.
      EXPECT_NE(check.out.find("error: " + c.reason.substr(0, 40)), std::string::npos)
          << check.out;
    }
  }
}

// Only the owner writes it (the README's set-up), or everyone does (sticky, as /tmp).
INSTANTIATE_TEST_SUITE_P(Modes, OwnedDirectory, ::testing::Values(mode_t{0755}, mode_t{01777}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                           return info.param == 0755 ? std::string("OwnerWrites")
                                                     : std::string("EveryoneWrites");
                         });

}  // namespace
}  // namespace e2e
