/*
 * Checks that writeOutcome stores an outcome code as a single byte in the file named by
 * kOutcomeFile, at the position given by the context's channel number, counted from 1 and rounded
 * to a whole number. TestRun supplies the context, and the tests compare the whole file
 * afterwards, so a changed neighbour byte or a wrong length fails as well.
 */
#include "core/outcome_record.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(OutcomeRecord, WritesOnlyTheChannelsByte) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    std::size_t beforeLength;
    float channel;
    OutcomeCode code;
    std::string after;
  };
  // None of the codes written here has the value 0xAA, so a byte that was touched stands out.
  const std::string full(64, '\xAA');
  const Case kCases[] = {
      {"missing file grows to the byte, the gap zeros", nullptr, 0, 5, OutcomeCode::UserAbort,
       std::string("\0\0\0\0\x02", 5)},
      {"first channel of an empty file", "", 0, 1, OutcomeCode::Completed, std::string(1, '\0')},
      {"last byte of a full file", full.c_str(), 64, 64, OutcomeCode::Busy,
       std::string(63, '\xAA') + "\x01"},
      {"inside a file, its length kept", full.c_str(), 64, 3, OutcomeCode::CarrierLost,
       "\xAA\xAA\x03" + std::string(61, '\xAA')},
      {"a short file grows by the gap", "\x07\x07", 2, 4, OutcomeCode::Completed,
       std::string("\x07\x07\0\0", 4)},
      {"the number is rounded to the nearest whole", nullptr, 0, 2.6f, OutcomeCode::Busy,
       std::string("\0\0\x01", 3)},
      {"and down as well", nullptr, 0, 3.4f, OutcomeCode::Busy, std::string("\0\0\x01", 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The later cases without a file rely on this fresh TestRun, since earlier cases leave one
    // behind.
    TestRun run;
    // An empty string still creates a file of length zero; only nullptr leaves it out.
    if (c.before) writeFile(kOutcomeFile, std::string(c.before, c.beforeLength));
    run.ctx.channelNumber = c.channel;
    writeOutcome(run.ctx, c.code);
    EXPECT_EQ(readFile(kOutcomeFile), c.after);
  }
}

TEST(OutcomeRecord, ARunAfterAnotherOverwritesItsOwnByteOnly) {
  TestRun run;
  run.ctx.channelNumber = 2;
  writeOutcome(run.ctx, OutcomeCode::Busy);
  run.ctx.channelNumber = 4;
  writeOutcome(run.ctx, OutcomeCode::CarrierLost);
  run.ctx.channelNumber = 2;
  writeOutcome(run.ctx, OutcomeCode::Completed);
  // Busy put 1 at byte 2, CarrierLost grew the file to four bytes with 3 at its end, and Completed
  // then turned byte 2 back to 0.
  EXPECT_EQ(readFile(kOutcomeFile), std::string("\0\0\0\x03", 4));
}

TEST(OutcomeRecord, FailuresAreFatalAndStoreNothing) {
  TestRun run;
  run.ctx.channelNumber = 3;
  // A directory under the file's name makes opening it for writing fail.
  std::filesystem::create_directory(kOutcomeFile);
  EXPECT_THROW(writeOutcome(run.ctx, OutcomeCode::Completed), FatalError);
  // Removed again so that the last check speaks only about the second failure.
  std::filesystem::remove(kOutcomeFile);

  run.ctx.channelNumber = 0.2f;  // no byte before the first
  EXPECT_THROW(writeOutcome(run.ctx, OutcomeCode::Completed), FatalError);
  EXPECT_FALSE(fileExists(kOutcomeFile));
}

}  // namespace
}  // namespace nx
