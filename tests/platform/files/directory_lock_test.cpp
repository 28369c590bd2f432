/*
 * Checks the directory lock with two lock objects competing for one directory, and the parser that
 * finds a lock's holder in a text listing.
 */
#include "platform/files/directory_lock.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(DirectoryLock, NamesItsHolder) {
  TempDir dir;
  DirectoryLock first, second;
  long holder = -1;
  ASSERT_TRUE(first.lock(".", holder));
  // Both objects live in this process, yet the second is refused, so the holder it reports is the
  // test's own process id.
  const PlatformStatus refused = second.lock(".", holder);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message, "cannot lock directory .: in use");
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  EXPECT_FALSE(second.held());
  first.unlock();
  EXPECT_TRUE(second.lock(".", holder));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // the lock leaves no file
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
