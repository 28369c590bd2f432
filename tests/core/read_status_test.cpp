/*
 * Each failure case holds a faulty set of files and two calls on it: one reader that hands back a
 * ReadStatus and its counterpart that throws. The first test writes the files into a fresh
 * directory, takes the status, runs the throwing call on the same files and compares the two
 * texts. The second test goes the other way, with a complete configuration whose values must come
 * through the status readers. The readers share nothing but the files, so both calls start from
 * the same state.
 */
#include "core/read_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/call_inputs.h"
#include "core/channel_record.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/text_records.h"
#include "fakes/test_run.h"

namespace nx {
namespace {

// Ends each line with CR LF, the last one too, so a file built here stops just after a line end
// and not in the middle of an item.
std::string crlf(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// Each reader the preflight and --check call, in its answering form beside the run's
// throwing one, on one faulty working directory: the status must say what the run says (its
// kind, its words, the pointer to the check as a flag and never in the reason).
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  // Builds its own reader and its own output value on each call, so nothing read here carries over
  // into thrown.
  std::function<ReadStatus()> answered;
  std::function<void()> thrown;
  ReadStatus::Kind kind;
  // Whether the status marks that --check has more to say; the loop also tests that this pointer
  // stays out of the reason.
  bool checkTellsMore;
  // A part of the reason, enough to show that the intended fault was met and not another one
  // earlier in the file.
  std::string reasonHas;
};

const ReportKindInfo& zone() { return kindInfo(ReportKind::Zone); }

TEST(ReadStatus, SaysWhatTheRunsReaderEndsWith) {
  // 300 bytes exceed the 255 an item may hold, and are also too long for a field of the request
  // list, so one string serves three cases.
  const std::string longItem(300, 'x');
  std::vector<Case> cases = {
      {"a missing configuration", {},
       [] { LineSettings s; return lineSettingsStatus(s); }, [] { readLineSettings(); },
       ReadStatus::Kind::Failed, true, "cannot open NIMBORAX.CFG"},
      {"a configuration that ends before item 4", {{"NIMBORAX.CFG", crlf({"N", "A", "B"})}},
       [] { LineSettings s; return lineSettingsStatus(s); }, [] { readLineSettings(); },
       ReadStatus::Kind::Failed, true, "ends before item 4 of 13"},
      {"an item longer than it may be",
       {{"NIMBORAX.CFG", crlf({"N", longItem})}},
       [] {
         // Items are read in file order from one reader, so item 1 (the "N") has to be taken
         // before the reader stands at the overlong item 2.
         TextReader in(kConfigFile);
         ItemValue item;
         readItem(in, ConfigItemId::PreOpenSwitch, FieldRule::Text);
         return readItemStatus(in, ConfigItemId::PreOpenCommand1, FieldRule::Text, item);
       },
       [] {
         TextReader in(kConfigFile);
         readItem(in, ConfigItemId::PreOpenSwitch, FieldRule::Text);
         readItem(in, ConfigItemId::PreOpenCommand1, FieldRule::Text);
       },
       ReadStatus::Kind::TooLong, false, "item 2 (pre-open command 1) holds more than the 255"},
      {"a modem set-up string too long",
       {{"NIMBORAX.CFG", crlf({"N", "A", "B", "C", "CH.DAT", "0", "30", longItem})}},
       [] { std::optional<std::string> s; return modemSetupStatus(s); },
       [] { readModemSetupString(); }, ReadStatus::Kind::TooLong, false, "item 8"},
      {"a request list ended inside a set", {{"NIMBORAX.AIR", "BOS,Y\r\n"}},
       [] {
         TextReader in(kRequestListFile);
         std::string field;
         // "BOS,Y" holds two fields. The loop uses them up, so the third read meets the end of the
         // file while still in set 1.
         for (int i = 0; i < 2; ++i) listFieldStatus(in, 1, field);
         return listFieldStatus(in, 1, field);
       },
       [] {
         TextReader in(kRequestListFile);
         for (int i = 0; i < 3; ++i) readListField(in, 1);
       },
       ReadStatus::Kind::PastEnd, true, "NIMBORAX.AIR ends inside set 1"},
      {"a list field longer than the run takes", {{"NIMBORAX.AIR", longItem + "\r\n"}},
       [] {
         TextReader in(kRequestListFile);
         std::string field;
         return listFieldStatus(in, 1, field);
       },
       [] {
         TextReader in(kRequestListFile);
         readListField(in, 1);
       },
       ReadStatus::Kind::Failed, false, "in set 1, longer than any identifier"},
      {"a channel record file that is not there", {},
       [] { ChannelRecord r; return channelRecordStatus("CHANELS.DAT", 1, r); },
       [] { readChannelRecord("CHANELS.DAT", 1); }, ReadStatus::Kind::Failed, false,
       "CHANELS.DAT, item 5 of NIMBORAX.CFG, does not exist"},
      {"a header that set 2 needs, missing", {},
       [] { return headerStatus(zone(), 2); }, [] { requireHeader(zone(), 2); },
       ReadStatus::Kind::Failed, true, "that set 2 asks for"},
      {"a header too large", {{"HEADER.ZON", std::string(kLongestHeader + 1, 'h')}},
       [] { return headerStatus(zone(), 1); }, [] { requireHeader(zone(), 1); },
       ReadStatus::Kind::Failed, false, "more than the 1048576 a header may hold"},
      {"the call's inputs: a list that cannot be opened", {},
       [] { return callInputsStatus(); }, [] { checkCallInputs(); }, ReadStatus::Kind::Failed,
       true, "cannot open NIMBORAX.AIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since several cases depend on a file being absent and would find
    // one left by an earlier case.
    TempDir dir;
    for (const auto& [name, bytes] : c.files) writeFile(name, bytes);
    const ReadStatus status = c.answered();
    // Stops the whole test on a reader that reports success, as the checks below would have no
    // failure to look at.
    ASSERT_FALSE(status);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.checkTellsMore, c.checkTellsMore);
    EXPECT_NE(status.reason.find(c.reasonHas), std::string::npos) << status.reason;
    EXPECT_EQ(status.reason.find(kCheckTellsMore), std::string::npos) << status.reason;
    // Stays in place if the throwing reader returns normally, so the comparison below then fails
    // and says why.
    std::string thrownWhat = "(nothing thrown)";
    try {
      c.thrown();
    } catch (const FatalError& e) {
      thrownWhat = e.what();
    }
    // The whole text must match here, while reason was searched for a part only: message() is what
    // has to equal the run's words.
    EXPECT_EQ(status.message(), thrownWhat);
  }
}

TEST(ReadStatus, ReadsWhatTheRunReads) {
  TempDir dir;
  // All thirteen items are present. Counting from 1, item 5 is the channel record file, item 6 the
  // baud rate and item 8 the modem set-up string.
  writeFile("NIMBORAX.CFG",
            crlf({"N", "A", "B", "C", "CHANNELS.DAT", "2400", "30", "AT&F", "n", "B", "C", "t",
                  "3"}));
  LineSettings line;
  ASSERT_TRUE(lineSettingsStatus(line));
  EXPECT_EQ(line.channelRecordFile, "CHANNELS.DAT");
  EXPECT_EQ(line.baudRate, 2400);
  std::optional<std::string> setup;
  // Takes no reader from the caller, so it does not depend on how far the call above had read.
  ASSERT_TRUE(modemSetupStatus(setup));
  EXPECT_EQ(setup, "AT&F");
}

}  // namespace
}  // namespace nx
