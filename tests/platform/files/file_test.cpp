/*
 * Checks that failed opens, deletes and renames return a status whose message gives the operation,
 * the file name and the system's reason.
 */
#include "platform/files/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(File, FailuresNameTheOperationTheFileAndTheReason) {
  TempDir dir;
  // Has to exist before the table is built, since the exclusive create fails because of it.
  writeFile("THERE", "x");
  File f;
  struct Case {
    const char* what;
    PlatformStatus status;
    const char* message;
  };
  // The three opens share f and run in row order as the table is built, so a failed open must
  // leave f fit for another try.
  const Case kCases[] = {
      {"read a missing file", f.open("GONE.1", File::Mode::Read),
       "cannot open GONE.1: No such file or directory"},
      {"create in a missing folder", f.open("NODIR/LOCAL.1", File::Mode::Replace),
       "cannot create NODIR/LOCAL.1: No such file or directory"},
      {"exclusive create over a file", f.open("THERE", File::Mode::CreateExclusive),
       "cannot create THERE: File exists"},
      {"delete a missing file", removeFile("GONE.1"),
       "cannot delete GONE.1: No such file or directory"},
      {"rename a missing file", renameFile("GONE.1", "LOCAL.1"),
       "cannot rename GONE.1 to LOCAL.1: No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.status);
    EXPECT_EQ(c.status.message, c.message);
  }
}

}  // namespace
}  // namespace nx
