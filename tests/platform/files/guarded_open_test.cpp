#include "platform/files/guarded_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fakes/test_run.h"
#include "platform/files/file.h"

namespace nx {
namespace {

// chown takes bare numbers, so no account with this id has to exist; the number reappears in the
// refusal texts.
constexpr uid_t kNeighbour = 1001;

// lchown changes the link itself, where chown would follow it and change the target. A group of -1
// leaves the group alone. A failed ASSERT returns from this function alone, so the caller has to
// check for it.
void plantLink(const std::string& target, const std::string& name, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
  ASSERT_EQ(::lchown(name.c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
}

// Each case plants something in the directory, opens one name as the run would, and either
// gets the file or the refusal; a file outside the directory that a link points at is never
// opened in a refused case.
TEST(GuardedOpen, LinksOfOthersDanglingLinksAndSpecialFilesAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "links are made another user's as root";
  TempDir dir;
  std::filesystem::create_directory("outside");
  writeFile("outside/SECRET", "secret");
  // Absolute, because a relative link target is resolved from the link's own directory: the link
  // in shared would otherwise miss the file.
  const std::string secret = (dir.path / "outside/SECRET").string();
  const auto own = ::geteuid();
  struct Case {
    const char* what;
    // Run by the loop just before its open and not while the table is built, since several rows
    // plant the same name.
    std::function<void()> plant;
    const char* name;
    File::Mode mode;
    const char* refusal;  // "" when the open succeeds
  };
  const Case kCases[] = {
      {"a neighbour's link", [&] { plantLink(secret, "HEADER.LOC", kNeighbour); },
       "HEADER.LOC", File::Mode::Read, "HEADER.LOC is a link owned by user 1001: refused"},
      {"a neighbour's link, to be updated", [&] { plantLink(secret, "NIMBORAX.DAT", kNeighbour); },
       "NIMBORAX.DAT", File::Mode::Update,
       "NIMBORAX.DAT is a link owned by user 1001: refused"},
      {"the operator's own link", [&] { plantLink(secret, "NIMBORAX.DAT", own); },
       "NIMBORAX.DAT", File::Mode::Update, ""},
      {"a link of the directory's owner",
       [&] {
         // In a directory that user 1001 owns, that user's link is accepted, although the same
         // owner's link is refused one level up.
         std::filesystem::create_directory("shared");
         ASSERT_EQ(::chown("shared", kNeighbour, static_cast<gid_t>(-1)), 0);
         plantLink(secret, "shared/NIMBORAX.AIR", kNeighbour);
       },
       "shared/NIMBORAX.AIR", File::Mode::Read, ""},
      {"a neighbour's link on the way", [&] { plantLink("outside", "hostdir", kNeighbour); },
       "hostdir/SECRET", File::Mode::Read, "hostdir is a link owned by user 1001: refused"},
      {"the operator's link to a neighbour's link",
       [&] {
         // Links are judged one by one: CHANNELS.DAT belongs to the running user and passes, then
         // THEIRS fails on its own owner and is the name in the message.
         plantLink(secret, "THEIRS", kNeighbour);
         plantLink("THEIRS", "CHANNELS.DAT", own);
       },
       "CHANNELS.DAT", File::Mode::Read, "THEIRS is a link owned by user 1001: refused"},
      {"a dangling link where a file is made",
       [&] { plantLink((dir.path / "outside/NOLOGIN").string(), "CHANNELS.DAT", own); },
       "CHANNELS.DAT", File::Mode::ReadOrCreate, "CHANNELS.DAT is a dangling link: refused"},
      {"a dangling link read",
       [&] { plantLink((dir.path / "outside/NOLOGIN").string(), "HEADER.REG", own); },
       "HEADER.REG", File::Mode::Read, "cannot open HEADER.REG: No such file or directory"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo("NIMBORAX.CFG", 0666), 0); }, "NIMBORAX.CFG",
       File::Mode::Read, "NIMBORAX.CFG is not a regular file (a FIFO)"},
      {"the operator's link to a device", [&] { plantLink("/dev/zero", "HEADER.ZON", own); },
       "HEADER.ZON", File::Mode::Read, "HEADER.ZON is not a regular file (a device)"},
      {"a directory", [&] { std::filesystem::create_directory("LOCAL.1"); }, "LOCAL.1",
       File::Mode::Read, "LOCAL.1 is not a regular file (a directory)"},
      {"a missing file to be made", [] {}, "CHANNELS.DAT", File::Mode::ReadOrCreate, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before planted, as symlink and mkfifo fail on a name already taken.
    // remove_all deletes a link without following it, so outside/SECRET survives.
    std::filesystem::remove_all("shared");
    for (const char* name : {"HEADER.LOC", "HEADER.REG", "HEADER.ZON", "NIMBORAX.DAT",
                             "NIMBORAX.CFG", "NIMBORAX.AIR", "CHANNELS.DAT", "LOCAL.1",
                             "hostdir", "THEIRS"})
      std::filesystem::remove_all(name);
    // A failed ASSERT in the lambda ends the lambda alone; this wrapper also ends the test, so no
    // open runs on a half-made directory.
    ASSERT_NO_FATAL_FAILURE(c.plant());
    File f;
    const PlatformStatus s = f.open(c.name, c.mode);
    if (c.refusal[0] == '\0') {
      EXPECT_TRUE(s) << s.message;
      EXPECT_TRUE(f.isOpen());
    } else {
      EXPECT_FALSE(s);
      EXPECT_EQ(s.message, c.refusal);
      EXPECT_FALSE(f.isOpen());
    }
    (void)f.close();
    // Checked after accepted rows too: opening for Update through the operator's link must not
    // truncate the file.
    EXPECT_EQ(readFile(secret), "secret");
    // Creating through a dangling link would make the file at the link's target, outside the
    // directory.
    EXPECT_FALSE(fileExists("outside/NOLOGIN")) << "made at the end of a link";
  }
}

// A second name of a file (a hard link) is refused where others than the directory's owner
// may write (there it may be a neighbour's, made to a file he could not open); where only the
// owner writes, it is the owner's own. A file of /proc or /sys is never an input, through the
// operator's own link too. The operator's own symbolic link to a shared file keeps working.
TEST(GuardedOpen, SecondNamesWhereOthersWriteAndSystemFilesAreRefused) {
  TempDir dir;
  std::filesystem::create_directory("outside");
  writeFile("outside/SECRET", "secret");
  writeFile("outside/SHARED.DAT", "shared");
  const std::string secret = (dir.path / "outside/SECRET").string();
  const std::string twoNames =
      " has 2 names (a hard link) where others than its directory's owner may write: refused";
  struct Case {
    const char* what;
    mode_t directory;
    std::function<void()> plant;
    const char* name;
    File::Mode mode;
    std::string refusal;  // "" when the open succeeds
  };
  const Case kCases[] = {
      {"a second name, read, where everyone writes", 01777,
       [&] { ASSERT_EQ(::link(secret.c_str(), "HEADER.LOC"), 0); }, "HEADER.LOC",
       File::Mode::Read, std::string("HEADER.LOC") + twoNames},
      {"a second name, written, where the group writes", 0775,
       [&] { ASSERT_EQ(::link(secret.c_str(), "NIMBORAX.DAT"), 0); }, "NIMBORAX.DAT",
       File::Mode::Update, std::string("NIMBORAX.DAT") + twoNames},
      {"a second name of the run log where everyone writes", 01777,
       [&] { ASSERT_EQ(::link(secret.c_str(), "run.log"), 0); }, "run.log", File::Mode::Append,
       std::string("run.log") + twoNames},
      {"a second name where only the owner writes", 0755,
       [&] { ASSERT_EQ(::link(secret.c_str(), "HEADER.LOC"), 0); }, "HEADER.LOC",
       File::Mode::Read, ""},
      {"the operator's link to a shared file where everyone writes", 01777,
       [&] { ASSERT_EQ(::symlink("outside/SHARED.DAT", "NIMBORAX.DAT"), 0); }, "NIMBORAX.DAT",
       File::Mode::Update, ""},
      {"the operator's link to /proc", 0755,
       [&] { ASSERT_EQ(::symlink("/proc/self/maps", "HEADER.LOC"), 0); }, "HEADER.LOC",
       File::Mode::Input, "HEADER.LOC is a file of /proc: refused"},
      {"a path on /sys", 0755, [] {}, "/sys/kernel/address_bits", File::Mode::Read,
       "/sys/kernel/address_bits is a file of /sys: refused"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"HEADER.LOC", "NIMBORAX.DAT", "run.log"}) ::unlink(name);
    ASSERT_EQ(::chmod(".", c.directory), 0);
    ASSERT_NO_FATAL_FAILURE(c.plant());
    File f;
    const PlatformStatus s = f.open(c.name, c.mode);
    EXPECT_EQ(s.message, c.refusal);
    EXPECT_EQ(f.isOpen(), c.refusal.empty());
    if (f.isOpen() && c.mode != File::Mode::Read) {
      EXPECT_TRUE(f.writeAt(0, "x"));
    }
    (void)f.close();
    if (!c.refusal.empty()) {
      EXPECT_EQ(readFile(secret), "secret");
    }
  }
  ASSERT_EQ(::chmod(".", 0700), 0);
  EXPECT_EQ(readFile("outside/SHARED.DAT"), "xhared") << "written through the operator's link";
}

// One of the kernel's protected_* settings, set for a test and put back at its end.
class KernelSetting {
 public:
  explicit KernelSetting(std::string name) : path_("/proc/sys/fs/" + std::move(name)) {
    std::ifstream in(path_);
    std::getline(in, before_);
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  ~KernelSetting() { (void)restore(); }
  bool restore() const { return set(before_); }
  bool set(const std::string& value) const {
    std::ofstream out(path_);
    out << value << '\n';
    out.close();
    return !out.fail();
  }

 private:
  std::string path_;
  std::string before_;
};

// A neighbour's regular file or FIFO planted in a sticky directory that everyone writes, where
// the run writes: with protected_regular and protected_fifos on, the kernel refuses the open
// (every open that may create carries O_CREAT); with them off, the run refuses the file as
// another user's, or a FIFO without its reader at once. Nothing is written into either.
TEST(GuardedOpen, PlantedFilesAndFifosAreRefusedWithTheKernelsProtectionsOnOrOff) {
  if (::geteuid() != 0) GTEST_SKIP() << "the kernel's settings and another user's files need root";
  KernelSetting regular("protected_regular"), fifos("protected_fifos");
  TempDir dir;
  ASSERT_EQ(::chmod(".", 01777), 0);
  writeFile("run.log", "his\n");
  writeFile("NIMBORAX.DAT", "his");
  ASSERT_EQ(::mkfifo("trace.txt", 0666), 0);
  for (const char* name : {"run.log", "NIMBORAX.DAT", "trace.txt"}) {
    ASSERT_EQ(::chmod(name, 0666), 0);
    ASSERT_EQ(::chown(name, kNeighbour, kNeighbour), 0);
  }
  struct Case {
    const char* name;
    File::Mode mode;
    Rights rights;
    const char* whenOn;
    const char* whenOff;
  };
  const Case kCases[] = {
      {"run.log", File::Mode::Append, Rights::RunOwn, "cannot open run.log: Permission denied",
       "run.log belongs to user 1001, not to the run's user (uid 0): refused"},
      {"NIMBORAX.DAT", File::Mode::Update, Rights::DirectoryOwner,
       "cannot open NIMBORAX.DAT: Permission denied",
       "NIMBORAX.DAT belongs to user 1001, not to the directory's owner (uid 0): refused"},
      {"trace.txt", File::Mode::AppendPrivate, Rights::RunOwn,
       "cannot open trace.txt: Permission denied",
       "cannot open trace.txt: No such device or address"},
  };
  for (const char* setting : {"1", "0"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " with the protections at " + setting);
      File f;
      // Set only around the open: other tests of this machine run meanwhile.
      ASSERT_TRUE(regular.set(setting) && fifos.set(setting));
      const PlatformStatus s = f.open(c.name, c.mode, c.rights);
      ASSERT_TRUE(regular.restore() && fifos.restore());
      EXPECT_EQ(s.message, setting[0] == '1' ? c.whenOn : c.whenOff);
      EXPECT_FALSE(f.isOpen());
    }
  }
  EXPECT_EQ(readFile("run.log"), "his\n");
  EXPECT_EQ(readFile("NIMBORAX.DAT"), "his");
  ASSERT_EQ(::chmod(".", 0700), 0);
}

// The run log, the trace and the lock directory follow only the run user's links and root's,
// also where the directory's owner made the link.
TEST(GuardedOpen, TheRunsOwnFilesFollowOnlyTheRunsOwnLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "links are made another user's as root";
  TempDir dir;
  std::filesystem::create_directory("outside");
  writeFile("outside/run.log", "");
  std::filesystem::create_directory("hers");
  ASSERT_EQ(::chown("hers", kNeighbour, static_cast<gid_t>(-1)), 0);
  plantLink((dir.path / "outside").string(), "hers/locks", kNeighbour);
  plantLink((dir.path / "outside/run.log").string(), "hers/run.log", kNeighbour);
  plantLink((dir.path / "outside").string(), "ours", ::geteuid());
  const std::string refused = "hers/run.log is a link owned by user 1001: refused";
  File f;
  EXPECT_TRUE(f.open("hers/run.log", File::Mode::Append)) << "the directory owner's link";
  EXPECT_EQ(f.open("hers/run.log", File::Mode::Append, Rights::RunOwn).message, refused);
  EXPECT_EQ(ownLinksOnly("hers/run.log").message, refused);
  EXPECT_TRUE(ownLinksOnly("ours/run.log"));
  std::string real;
  EXPECT_EQ(resolveOwnDirectory("hers/locks", real).message,
            "hers/locks is a link owned by user 1001: refused");
  ASSERT_TRUE(resolveOwnDirectory((dir.path / "ours").string(), real));
  EXPECT_EQ(real, std::filesystem::canonical(dir.path / "outside").string());
}

// The run log is written with a blocking write: only a regular file, which never holds it.
// The trace, written without waiting, may be a FIFO, but never waits for its reader to open.
TEST(GuardedOpen, TheRunLogIsARegularFileAndNoOpenWaitsForAFifo) {
  TempDir dir;
  File f;
  ASSERT_EQ(::mkfifo("LOG", 0600), 0);
  EXPECT_EQ(f.open("LOG", File::Mode::Append).message, "LOG is not a regular file (a FIFO)");
  EXPECT_EQ(f.open("/dev/null", File::Mode::Append).message,
            "/dev/null is not a regular file (a device)");
  // Looked at as the run log's open would take it, without opening: the same refusals.
  EXPECT_EQ(ownLinksOnly("LOG", FileKinds::RegularOnly).message,
            "LOG is not a regular file (a FIFO)");
  EXPECT_EQ(ownLinksOnly("/dev/null", FileKinds::RegularOnly).message,
            "/dev/null is not a regular file (a device)");
  EXPECT_TRUE(ownLinksOnly("LOG"));
  // No reader: refused at once by the system, where a plain open would wait for one.
  EXPECT_EQ(f.open("LOG", File::Mode::AppendPrivate).message,
            "cannot open LOG: No such device or address");
}

TEST(GuardedOpen, ACreatedFileIsMadeWhereItsNameStands) {
  TempDir dir;
  File f;
  ASSERT_TRUE(f.open("TRACE", File::Mode::AppendPrivate));
  long uid = -1;
  unsigned permissions = 0;
  ASSERT_TRUE(f.owner(uid, permissions));
  EXPECT_EQ(uid, static_cast<long>(::geteuid()));
  // 0077 covers the group and other bits, so 0600 passes and 0640 does not.
  EXPECT_EQ(permissions & 0077, 0u);
  struct stat st {};
  // lstat does not follow links, so this looks at TRACE itself.
  ASSERT_EQ(::lstat("TRACE", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace nx
