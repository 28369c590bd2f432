#include "platform/files/guarded_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fakes/test_run.h"
#include "platform/files/file.h"

namespace nx {
namespace {

constexpr uid_t kNeighbour = 1001;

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
  const std::string secret = (dir.path / "outside/SECRET").string();
  const auto own = ::geteuid();
  struct Case {
    const char* what;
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
         std::filesystem::create_directory("shared");
         ASSERT_EQ(::chown("shared", kNeighbour, static_cast<gid_t>(-1)), 0);
         plantLink(secret, "shared/NIMBORAX.AIR", kNeighbour);
       },
       "shared/NIMBORAX.AIR", File::Mode::Read, ""},
      {"a neighbour's link on the way", [&] { plantLink("outside", "hostdir", kNeighbour); },
       "hostdir/SECRET", File::Mode::Read, "hostdir is a link owned by user 1001: refused"},
      {"the operator's link to a neighbour's link",
       [&] {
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
    std::filesystem::remove_all("shared");
    for (const char* name : {"HEADER.LOC", "HEADER.REG", "HEADER.ZON", "NIMBORAX.DAT",
                             "NIMBORAX.CFG", "NIMBORAX.AIR", "CHANNELS.DAT", "LOCAL.1",
                             "hostdir", "THEIRS"})
      std::filesystem::remove_all(name);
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
    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_FALSE(fileExists("outside/NOLOGIN")) << "made at the end of a link";
  }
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
  EXPECT_EQ(permissions & 0077, 0u);
  struct stat st {};
  ASSERT_EQ(::lstat("TRACE", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace nx
