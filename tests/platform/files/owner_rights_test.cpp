#include "platform/files/owner_rights.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "fakes/system_user.h"
#include "fakes/test_run.h"
#include "platform/files/file.h"

namespace nx {
namespace {

long ownerOf(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

bool make(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

class OwnerRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_TRUE(owner.made()) << "useradd failed";
    ASSERT_EQ(::chown(".", owner.uid(), owner.gid()), 0);
    writeFile("ROOTS", "root only");
    ASSERT_EQ(::chmod("ROOTS", 0600), 0);
    ASSERT_TRUE(actForDirectoryOwner("."));
  }
  void TearDown() override {
    // Back to a directory of root's own: this process's file layer acts as itself again.
    if (::geteuid() == 0) {
      (void)::chown(".", 0, 0);
      (void)actForDirectoryOwner(".");
    }
  }

  TempDir dir;
  SystemUser owner{"o"};
};

// The kernel keeps credentials per thread: only the thread inside the scope acts as the
// owner, and a thread that runs meanwhile (as the modem-line watch does) keeps root's rights.
TEST_F(OwnerRights, OnlyTheCallingThreadActsAsTheOwnerAndOnlyWithinTheScope) {
  std::atomic<int> step{0};
  bool otherMade = false, otherReadsRootsFile = false;
  std::thread other([&] {
    while (step.load() == 0) std::this_thread::yield();
    otherMade = make("OTHER");
    otherReadsRootsFile = ::access("ROOTS", R_OK) == 0 && readFile("ROOTS") == "root only";
    step = 2;
  });
  {
    const FileIdentity asOwner(Rights::DirectoryOwner);
    ASSERT_TRUE(asOwner.status()) << asOwner.status().message;
    EXPECT_TRUE(make("INSIDE"));
    EXPECT_EQ(::open("ROOTS", O_RDONLY | O_CLOEXEC), -1) << "the owner cannot read it";
    EXPECT_EQ(errno, EACCES);
    {
      const FileIdentity own(Rights::RunOwn);  // the run's own file, within the scope
      EXPECT_TRUE(make("OWN"));
    }
    EXPECT_TRUE(make("INSIDE.2"));
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
  }
  other.join();
  EXPECT_TRUE(make("AFTER"));
  EXPECT_EQ(ownerOf("INSIDE"), static_cast<long>(owner.uid()));
  EXPECT_EQ(ownerOf("INSIDE.2"), static_cast<long>(owner.uid()));
  EXPECT_EQ(ownerOf("OWN"), 0);
  EXPECT_TRUE(otherMade);
  EXPECT_EQ(ownerOf("OTHER"), 0);
  EXPECT_TRUE(otherReadsRootsFile);
  EXPECT_EQ(ownerOf("AFTER"), 0);
  EXPECT_EQ(readFile("ROOTS"), "root only");
}

// The file layer acts as the owner by itself; the run's own files (Rights::RunOwn) do not.
// An input of neither root, the run's user nor the owner is refused with both named.
TEST_F(OwnerRights, TheFileLayerActsAsTheOwnerAndRefusesOtherUsersInputs) {
  SystemUser neighbour("n");
  ASSERT_TRUE(neighbour.made());
  writeFile("THEIRS", "x");
  ASSERT_EQ(::chown("THEIRS", neighbour.uid(), neighbour.gid()), 0);
  writeFile("MINE", "x");
  ASSERT_EQ(::chown("MINE", owner.uid(), owner.gid()), 0);
  struct Case {
    const char* name;
    File::Mode mode;
    Rights rights;
    std::string refusal;  // "" when the open succeeds
    long madeBy;          // the owner of a file the open made, -1 for none
  };
  const std::string theirs = std::to_string(neighbour.uid());
  const std::string owners = std::to_string(owner.uid());
  const Case kCases[] = {
      {"ROOTS", File::Mode::Read, Rights::DirectoryOwner,
       "cannot open ROOTS: Permission denied", -1},
      {"ROOTS", File::Mode::Read, Rights::RunOwn, "", -1},
      {"ROOTS", File::Mode::Input, Rights::RunOwn, "", -1},
      {"MINE", File::Mode::Input, Rights::DirectoryOwner, "", -1},
      {"THEIRS", File::Mode::Input, Rights::DirectoryOwner,
       "THEIRS belongs to user " + theirs + ", not to the directory's owner (uid " + owners +
           "): refused", -1},
      {"THEIRS", File::Mode::ReadOrCreate, Rights::DirectoryOwner,
       "THEIRS belongs to user " + theirs + ", not to the directory's owner (uid " + owners +
           "): refused", -1},
      {"THEIRS", File::Mode::Read, Rights::DirectoryOwner, "", -1},  // no input: read as any
      {"NEW.DAT", File::Mode::Update, Rights::DirectoryOwner, "", static_cast<long>(owner.uid())},
      {"NEW.LOG", File::Mode::Append, Rights::RunOwn, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.rights == Rights::RunOwn ? " as the run" : ""));
    File f;
    const PlatformStatus s = f.open(c.name, c.mode, c.rights);
    EXPECT_EQ(s.message, c.refusal);
    EXPECT_EQ(f.isOpen(), c.refusal.empty());
    if (c.madeBy >= 0) {
      EXPECT_EQ(ownerOf(c.name), c.madeBy);
    }
  }
  ASSERT_TRUE(renameFile("NEW.DAT", "ROOTS"));  // the owner's directory: the name is theirs
  EXPECT_TRUE(removeFile("ROOTS"));
}

}  // namespace
}  // namespace nx
