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
  const FileStatus refused = second.lock(".", holder);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message, "cannot lock directory .: in use");
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  EXPECT_FALSE(second.held());
  first.unlock();
  EXPECT_TRUE(second.lock(".", holder));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // the lock leaves no file
}

}  // namespace
}  // namespace nx
