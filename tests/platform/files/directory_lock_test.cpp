#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fakes/system_user.h"
#include "fakes/test_run.h"
#include "platform/files/owner_rights.h"

namespace nx {
namespace {

TEST(DirectoryLock, NamesItsHolderAndKeepsItsFileTheOwnersAlone) {
  TempDir dir;
  writeFile(kDirectoryLockFile, "");
  ASSERT_EQ(::chmod(kDirectoryLockFile, 0644), 0);  // made wider by hand
  DirectoryLock first, second;
  long holder = -1;
  ASSERT_TRUE(first.lock(".", holder));
  const PlatformStatus refused = second.lock(".", holder);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message, "cannot lock directory .: in use");
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  EXPECT_FALSE(second.held());
  first.unlock();
  EXPECT_TRUE(second.lock(".", holder));
  struct stat st {};
  ASSERT_EQ(::lstat(kDirectoryLockFile, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  second.unlock();
  EXPECT_FALSE(fileExists(kDirectoryLockFile)) << "left behind";
}

// Runs that take and let go of the lock at once, over and over: the file is removed at each
// release, yet no two ever hold the lock together (each marks its hold with a file made
// exclusively), and nothing is left once all have ended.
TEST(DirectoryLock, OneHolderAtATimeWhileTheFileComesAndGoes) {
  TempDir dir;
  constexpr int kRuns = 4, kRounds = 300;
  pid_t runs[kRuns];
  for (pid_t& run : runs) {
    run = ::fork();
    ASSERT_GE(run, 0);
    if (run != 0) continue;
    int held = 0;
    for (int round = 0; round < kRounds; ++round) {
      DirectoryLock lock;
      long holder = 0;
      if (!lock.lock(".", holder)) continue;
      const int mark = ::open("HELD", O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (mark < 0) ::_exit(2);  // another holds it too
      ::close(mark);
      ::unlink("HELD");
      ++held;
    }
    ::_exit(held > 0 ? 0 : 3);
  }
  for (pid_t run : runs) {
    int status = -1;
    ::waitpid(run, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_FALSE(fileExists(kDirectoryLockFile));
}

// Users who may read the directory, or write it, as a neighbour in a directory everyone
// writes: a flock on the directory itself no longer keeps a run out, the lock file cannot be
// opened, and a lock file of the neighbour's own, a link or a second name is refused.
TEST(DirectoryLock, NoOtherUserCanHoldIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "the directory's owner and a reader are real users";
  SystemUser owner("o"), reader("r");
  ASSERT_TRUE(owner.made() && reader.made()) << "useradd failed";
  TempDir dir;
  ASSERT_EQ(::chown(".", owner.uid(), owner.gid()), 0);
  ASSERT_EQ(::chmod(".", 01777), 0);
  ASSERT_TRUE(actForDirectoryOwner("."));
  long holder = 0;
  DirectoryLock first;
  ASSERT_TRUE(first.lock(".", holder));  // the lock file, made as the owner's
  struct stat st {};
  ASSERT_EQ(::lstat(kDirectoryLockFile, &st), 0);
  EXPECT_EQ(st.st_uid, owner.uid());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader holds what it can: the directory's flock; the lock file it cannot open.
    char opened = 'n';
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (::setgid(reader.gid()) != 0 || ::setuid(reader.uid()) != 0 || fd < 0 ||
        ::flock(fd, LOCK_EX) != 0)
      ::_exit(1);
    if (::open(kDirectoryLockFile, O_RDONLY) >= 0) opened = 'y';
    if (::write(ready[1], &opened, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(opened, 'n') << "the reader opened the lock file";
  first.unlock();
  DirectoryLock lock;
  const PlatformStatus taken = lock.lock(".", holder);
  EXPECT_TRUE(taken) << taken.message;
  lock.unlock();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  const std::string theirs = std::to_string(reader.uid());
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string refusal;
  };
  const Case kCases[] = {
      {"the neighbour's own lock file",
       [&] {  // one the owner may write: only its owner stands in the way
         writeFile(kDirectoryLockFile, "");
         ASSERT_EQ(::chmod(kDirectoryLockFile, 0666), 0);
         ASSERT_EQ(::chown(kDirectoryLockFile, reader.uid(), reader.gid()), 0);
       },
       std::string(kDirectoryLockFile) + " belongs to user " + theirs +
           ", not to the directory's owner (uid " + std::to_string(owner.uid()) + "): refused"},
      {"the neighbour's link",
       [&] {
         ASSERT_EQ(::symlink("/etc/passwd", kDirectoryLockFile), 0);
         ASSERT_EQ(::lchown(kDirectoryLockFile, reader.uid(), reader.gid()), 0);
       },
       std::string(kDirectoryLockFile) + " is a link owned by user " + theirs + ": refused"},
      {"a second name of the owner's file",
       [&] {
         writeFile("OWNERS", "");
         ASSERT_EQ(::chown("OWNERS", owner.uid(), owner.gid()), 0);
         ASSERT_EQ(::link("OWNERS", kDirectoryLockFile), 0);
       },
       std::string(kDirectoryLockFile) +
           " has 2 names (a hard link) where others than its directory's owner may write: "
           "refused"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ::unlink(kDirectoryLockFile);
    ASSERT_NO_FATAL_FAILURE(c.plant());
    DirectoryLock planted;
    EXPECT_EQ(planted.lock(".", holder).message, c.refusal);
    EXPECT_FALSE(planted.held());
  }
  (void)::chown(".", 0, 0);
  (void)actForDirectoryOwner(".");
}

TEST(DirectoryLock, TheHolderIsTheFlockOnTheSameDeviceAndInode) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 111 08:01:131 0 EOF\n"    // a record lock, not a flock
      "2: FLOCK  ADVISORY  WRITE 222 08:01:1310 0 EOF\n"   // another inode
      "3: FLOCK  ADVISORY  WRITE 333 08:02:131 0 EOF\n"    // another device
      "3: -> FLOCK  ADVISORY  WRITE 444 08:01:131 0 EOF\n" // waiting for it, not holding it
      "4: FLOCK  ADVISORY  WRITE 555 08:01:131 0 EOF\n";
  EXPECT_EQ(flockHolder(locks, 8, 1, 131), 555);
  // 0 means that no holder was found: device 08:03 is on none of the lines.
  EXPECT_EQ(flockHolder(locks, 8, 3, 131), 0);
  EXPECT_EQ(flockHolder("", 8, 1, 131), 0);
}

}  // namespace
}  // namespace nx
