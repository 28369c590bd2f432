/*
 * Checks that a one-byte write at an offset fills a gap with zeros, keeps the bytes around it and
 * leaves no work file behind.
 */
#include "platform/files/byte_write.h"

#include "platform/files/work_file.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(ByteWrite, GrowsNeverShrinksAndCreatesWhole) {
  TempDir dir;
  // Offset 4 in a new file gives four zero bytes and then 2, five bytes in total.
  ASSERT_TRUE(writeByteAt("OUT.DAT", 4, 2));
  EXPECT_EQ(readFile("OUT.DAT"), std::string("\0\0\0\0\x02", 5));
  ASSERT_TRUE(writeByteAt("OUT.DAT", 1, 3));
  EXPECT_EQ(readFile("OUT.DAT"), std::string("\0\x03\0\0\x02", 5));
  const PlatformStatus s = writeByteAt("NODIR/OUT.DAT", 0, 1);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message, "cannot write NODIR/OUT.DAT: No such file or directory");
  int removed = 0;
  ASSERT_TRUE(removeLeftoverWorkFiles(".", removed));
  EXPECT_EQ(removed, 0);
}

}  // namespace
}  // namespace nx
