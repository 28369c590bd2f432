/*
 * Exercises the file operations by their effect on a temporary directory: failure messages, work
 * files that replace a target on commit, one-byte writes and the directory lock. Each test makes
 * its TempDir first, because the names that follow are relative. Work file names carry a process
 * id, which lets the clean-up of leftovers tell them from ordinary files.
 */
#include "platform/files/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(FileSystem, FailuresNameTheOperationTheFileAndTheReason) {
  TempDir dir;
  writeFile("THERE", "x");
  File f;
  struct Case {
    const char* what;
    PlatformStatus status;
    const char* message;
  };
  // The calls run while the table is being built, in row order, so THERE has to exist by now; the
  // loop merely compares the stored results.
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

TEST(FileSystem, WorkFileReplacesItsTargetOnlyWhenCommitted) {
  TempDir dir;
  writeFile("LOCAL.1", "captured");
  const std::string work = workFileName("LOCAL.1");
  // The process id goes in front of the last path component, so the work file of sub/REC.2 stays
  // in sub.
  EXPECT_EQ(work, "~" + std::to_string(getpid()) + ".LOCAL.1");
  EXPECT_EQ(workFileName("sub/REC.2"), "sub/~" + std::to_string(getpid()) + ".REC.2");
  {
    WorkFile w("LOCAL.1");
    ASSERT_TRUE(w.create());
    ASSERT_TRUE(w.file().write("display"));
    EXPECT_TRUE(fileExists(work));
  }  // dropped uncommitted: gone, the target untouched
  EXPECT_FALSE(fileExists(work));
  EXPECT_EQ(readFile("LOCAL.1"), "captured");

  // Process ids are reused, so a leftover may already hold the name; create() must succeed over
  // it, and its old text must not reach the target.
  writeFile(work, "left by a dead process with this number");
  WorkFile w("LOCAL.1");
  ASSERT_TRUE(w.create());
  ASSERT_TRUE(w.file().write("display"));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(readFile("LOCAL.1"), "display");
  EXPECT_FALSE(fileExists(work));
}

TEST(FileSystem, StopSignalPathRemovesUncommittedWorkFiles) {
  TempDir dir;
  WorkFile w("ZONE.3");
  ASSERT_TRUE(w.create());
  // w is still alive here, so it is this call and not the destructor that removes the file.
  removeWorkFilesForSignal();
  EXPECT_FALSE(fileExists(w.name()));
}

TEST(FileSystem, LeftoverWorkFilesAreRemovedAndNothingElse) {
  TempDir dir;
  // A leftover has a tilde, digits, a dot and more text. "~notes" has no number, "~12" no dot and
  // "~1." nothing after the dot, so just the first two names match.
  for (const char* name : {"~123.LOCAL.1", "~9.NIMBORAX.DAT", "LOCAL.1", "~notes", "~12", "~1."})
    writeFile(name, "x");
  int removed = 0;
  ASSERT_TRUE(removeLeftoverWorkFiles(".", removed));
  EXPECT_EQ(removed, 2);
  for (const char* kept : {"LOCAL.1", "~notes", "~12", "~1."}) EXPECT_TRUE(fileExists(kept)) << kept;
  EXPECT_FALSE(fileExists("~123.LOCAL.1"));
}

TEST(FileSystem, ByteAtOffsetGrowsNeverShrinksAndCreatesWhole) {
  TempDir dir;
  ASSERT_TRUE(writeByteAt("OUT.DAT", 4, 2));
  // The explicit length is needed because the text holds zero bytes, where a plain C string would
  // end.
  EXPECT_EQ(readFile("OUT.DAT"), std::string("\0\0\0\0\x02", 5));
  // A write inside the file must keep its length of 5; truncating would lose the 2 at offset 4.
  ASSERT_TRUE(writeByteAt("OUT.DAT", 1, 3));
  EXPECT_EQ(readFile("OUT.DAT"), std::string("\0\x03\0\0\x02", 5));
  const PlatformStatus s = writeByteAt("NODIR/OUT.DAT", 0, 1);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message, "cannot write NODIR/OUT.DAT: No such file or directory");
  int removed = 0;
  // A count of 0 shows that neither the two good writes nor the failed one left a work file here.
  ASSERT_TRUE(removeLeftoverWorkFiles(".", removed));
  EXPECT_EQ(removed, 0);
}

TEST(FileSystem, DirectoryLockNamesItsHolder) {
  TempDir dir;
  DirectoryLock first, second;
  long holder = -1;
  ASSERT_TRUE(first.lock(".", holder));
  const PlatformStatus refused = second.lock(".", holder);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message, "cannot lock directory .: in use");
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  EXPECT_FALSE(second.held());
  first.unlock();
  // The earlier refusal must leave second usable, so it can take the lock once first lets go.
  EXPECT_TRUE(second.lock(".", holder));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // the lock leaves no file
}

}  // namespace
}  // namespace nx
