/*
 * Checks that a work file takes its target's place on commit, and is gone after being dropped,
 * after the stop-signal path or after the clean-up of leftovers.
 */
#include "platform/files/work_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(WorkFile, ReplacesItsTargetOnlyWhenCommitted) {
  TempDir dir;
  writeFile("LOCAL.1", "captured");
  const std::string work = workFileName("LOCAL.1");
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

  // The name depends on process id and target alone, so an old file can be in the way; create()
  // has to replace it.
  writeFile(work, "left by a dead process with this number");
  WorkFile w("LOCAL.1");
  ASSERT_TRUE(w.create());
  ASSERT_TRUE(w.file().write("display"));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(readFile("LOCAL.1"), "display");
  EXPECT_FALSE(fileExists(work));
}

TEST(WorkFile, StopSignalPathRemovesUncommittedWorkFiles) {
  TempDir dir;
  WorkFile w("ZONE.3");
  ASSERT_TRUE(w.create());
  // Called directly, without raising a signal, and while w is alive, so the destructor cannot be
  // what removed the file.
  removeNamesForStopSignal();
  EXPECT_FALSE(fileExists(w.name()));
}

TEST(WorkFile, LeftoverWorkFilesAreRemovedAndNothingElse) {
  TempDir dir;
  // Matching takes digits after the tilde, then a dot, then more text; two of these six names have
  // that.
  for (const char* name : {"~123.LOCAL.1", "~9.NIMBORAX.DAT", "LOCAL.1", "~notes", "~12", "~1."})
    writeFile(name, "x");
  int removed = 0;
  ASSERT_TRUE(removeLeftoverWorkFiles(".", removed));
  EXPECT_EQ(removed, 2);
  for (const char* kept : {"LOCAL.1", "~notes", "~12", "~1."}) EXPECT_TRUE(fileExists(kept)) << kept;
  EXPECT_FALSE(fileExists("~123.LOCAL.1"));
}


}  // namespace
}  // namespace nx
