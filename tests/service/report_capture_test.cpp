#include "service/report_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "core/status_screen.h"

namespace nx {
namespace {

const std::string kAnyOther = "ANY OTHER REPORT TYPE(S) (Y/N)...?";
// The ten dots keep the closing question's (Y/N)...? from occurring inside this one, so a capture
// can tell the two apart. It is 87 characters long: 45 through the blank line and 42 after it,
// final blank included.
const std::string kAdverse =
    "Adverse Weather Conditions are available.\r\n\r\nDo you wish to view them (Y/N)..........? ";
const std::string kLine = "Partly CLOUDY, high 71F.\r\n";

// Changes a to z only; bytes from 128 up fall outside the range whether char is signed or not, and
// no locale is involved.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Bytes 1 to 255 in order, twice: the second time each stands at another place of an
// eight-byte step.
std::string everyByte() {
  std::string s;
  for (int round = 0; round < 2; ++round)
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Plays the service's side. A test stores in `reports` what follows each command, keyed with its
// CR LF, and the write hook queues that text when the command goes out. A write without an entry,
// such as a bare N, gets no reply.
struct CaptureTest : ::testing::Test {
  TestRun run;
  // What the service sends after each command; it asks "Report type?" after every "Y".
  std::map<std::string, std::string> reports;

  void SetUp() override {
    run.ctx.settings.replyTimeout = 30;
    run.ctx.channelNumber = 1;
    run.ctx.linkPhase = LinkPhase::Online;
    run.ctx.adversePrompt = makeAdversePrompt();
    run.ctx.anyOtherPrompt = makeAnyOtherPrompt();
    run.line.opened = true;
    run.clock.now = 36000;
    run.line.incoming = "Report type?";
    run.line.onWrite = [this](FakeLine& line, const std::string& text) {
      if (text == "Y\r\n") line.incoming += "Report type?";
      auto it = reports.find(text);
      if (it != reports.end()) line.incoming += it->second;
    };
  }

  // Fetches one report of set 1 whose service text (echo included) is `text`.
  std::string fetch(ReportKind kind, const std::string& text) {
    // For Local this stores the text under LFP plus CR LF and then reads LOCAL.1, the stem already
    // ending in its dot. If fetchReport() throws, nothing is read, so tests of early ends read the
    // file themselves.
    reports[std::string(kindInfo(kind).command) + "\r\n"] = text;
    fetchReport(run.ctx, kind, 1);
    return readFile(std::string(kindInfo(kind).fileStem) + "1");
  }
};

TEST_F(CaptureTest, CapturedTextIsTrimmedIntoTheReportFile) {
  struct Case {
    const char* name;
    ReportKind kind;
    std::string sent;  // by the service after the command
    std::string file;
    std::string left = "";  // still queued after the capture
  };
  const Case cases[] = {
      {"worked example", ReportKind::Local, " LFP\r\n123456" + kLine + kAnyOther, lower(kLine)},
      {"Regional drops 7", ReportKind::Regional, " FA\r\n1234567" + kLine + kAnyOther,
       lower(kLine)},
      {"Zone", ReportKind::Zone, " ZFP\r\n123456" + kLine + kAnyOther, lower(kLine)},
      {"Recreational", ReportKind::Recreational, " REC\r\n123456" + kLine + kAnyOther,
       lower(kLine)},
      {"echo in lower case", ReportKind::Local, " lfp\r\n123456" + kLine + kAnyOther,
       lower(kLine)},
      {"echo of another kind", ReportKind::Local, " FA\r\n123456" + kLine + kAnyOther,
       lower(kLine)},
      {"echo rows in turn", ReportKind::Local, " LFP\r\n REC\r\n123456" + kLine + kAnyOther,
       lower(kLine)},
      {"no echo, 6 dropped all the same", ReportKind::Local, "123456" + kLine + kAnyOther,
       lower(kLine)},
      {"no echo, Regional 7", ReportKind::Regional, "1234567" + kLine + kAnyOther,
       lower(kLine)},
      {"stop text in mid-line, rest queued", ReportKind::Local,
       " LFP\r\n123456" + kLine + std::string(25, '-') + "(Y/N)...?then", lower(kLine),
       "then"},
      {"lower-case stop text does not stop", ReportKind::Local,
       " LFP\r\n123456" + kLine + "(y/n)...?\r\n" + kAnyOther + "X",
       lower(kLine) + "(y/n)...?\r\n", "X"},
      {"bytes 128-255 and lower case unchanged", ReportKind::Local,
       " LFP\r\n123456\x80\xB0\xE9\xFF abc DEF\r\n" + kAnyOther, "\x80\xB0\xE9\xFF abc def\r\n"},
      {"every byte but NUL, in a row", ReportKind::Local, "123456" + everyByte() + kAnyOther,
       lower(everyByte())},
      {"only the closing question", ReportKind::Local, kAnyOther, ""},
      {"not more than the drop after the cut", ReportKind::Regional, "1234567" + kAnyOther, ""},
      {"no line end kept at the end", ReportKind::Local, "123456" + kLine + "tail" + kAnyOther,
       lower(kLine) + "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.line.incoming = "Report type?";
    run.line.writes.clear();
    EXPECT_EQ(fetch(c.kind, c.sent), c.file);
    EXPECT_EQ(run.line.incoming, c.left);
    EXPECT_EQ(run.line.writes, (std::vector<std::string>{std::string(kindInfo(c.kind).command) +
                                                         "\r\n"}));
  }
}

// The adverse question stops a capture in capitals or lower case, but its line break must be
// exactly CR LF CR LF. When it stops, a single N goes out without CR LF, 34 + 87 = 121 characters
// are cut, and the closing question stays queued. When it does not, the question becomes report
// text, the capture runs on to the closing question, and just 34 are cut.
TEST_F(CaptureTest, AdverseQuestionIsAnsweredWithOneByteAndCut) {
  struct Case {
    const char* name;
    std::string question;
    bool stops;
  };
  const std::string wrongBreak =
      "Adverse Weather Conditions are available.\r\n\n\r\nDo you wish to view them "
      "(Y/N)..........? ";
  const Case cases[] = {
      {"as sent", kAdverse, true},
      {"in capitals", upper(kAdverse), true},
      {"in lower case", lower(kAdverse), true},
      {"LF LF between the sentences", "Adverse Weather Conditions are available.\n\nDo you "
                                      "wish to view them (Y/N)..........? ", false},
      {"an extra LF between the sentences", wrongBreak, false},
  };
  // 34 characters that do not stop the capture, cut after the question's 87.
  const std::string filler = lower(kAnyOther);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.line.incoming = "Report type?";
    run.line.writes.clear();
    const std::string body = " LFP\r\n123456" + kLine;
    const std::string file = fetch(ReportKind::Local, body + filler + c.question + kAnyOther + "Z");
    if (c.stops) {
      EXPECT_EQ(file, lower(kLine));
      EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n", "N"}));
      EXPECT_EQ(run.line.incoming, kAnyOther + "Z");
    } else {
      EXPECT_EQ(file, lower(kLine + filler + c.question));
      EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n"}));
      EXPECT_EQ(run.line.incoming, "Z");
    }
  }
}

// After the echo, 10 characters of text and the 87 of the question remain, 97 against a cut of
// 121, so nothing is left to keep. The older file must still be replaced by an empty one, the cell
// still gets OK!, and the next kind is fetched as usual.
TEST_F(CaptureTest, CaptureTooShortForTheCutGivesAnEmptyFileAndTheRunGoesOn) {
  writeFile("LOCAL.1", std::string(5000, 'Q'));
  reports["LFP\r\n"] = " LFP\r\nNo report." + kAdverse;
  reports["ZFP\r\n"] = " ZFP\r\n123456" + kLine + kAnyOther;
  ReportSet set{"K", {"Y", "N", "Y", "N"}};
  fetchSetReports(run.ctx, 1, set);
  EXPECT_TRUE(fileExists("LOCAL.1"));
  EXPECT_EQ(readFile("LOCAL.1"), "");
  EXPECT_EQ(readFile("ZONE.1"), lower(kLine));
  // Y CR LF follows the bare N directly: the fake service sends nothing in between, so waiting for
  // another question here would end the run.
  EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n", "N", "Y\r\n", "ZFP\r\n",
                                                       "N\r\n"}));
  EXPECT_EQ(run.screen.text(10, kStatusCol, 3), "OK!");
  EXPECT_EQ(run.screen.text(12, kStatusCol, 3), "OK!");
}

TEST_F(CaptureTest, OlderReportNeverSurvivesAShorterOne) {
  writeFile("LOCAL.1", std::string(5000, 'Q'));
  // The file is emptied before the command goes out, so the service's text never waits on it.
  std::string atCommand = "not seen";
  const auto service = run.line.onWrite;
  run.line.onWrite = [&](FakeLine& line, const std::string& text) {
    if (text == "LFP\r\n") atCommand = readFile("LOCAL.1");
    service(line, text);
  };
  const std::string text(100, 'r');
  EXPECT_EQ(fetch(ReportKind::Local, " LFP\r\n123456" + text + kAnyOther), text);
  EXPECT_EQ(atCommand, "");
}

// A Y goes out between two kinds and an N at the end, so two kinds give four writes, and no kind
// at all still gives the N that answers the waiting prompt. A flag counts only as the exact
// capital Y: the empty string, X and y in the first case mean not wanted.
TEST_F(CaptureTest, KindsRequestedDecideTheBytesSentAndTheCells) {
  struct Case {
    const char* name;
    std::array<std::string, 4> flags;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"none", {"N", "", "X", "y"}, {"N\r\n"}},
      {"Local", {"Y", "N", "N", "N"}, {"LFP\r\n", "N\r\n"}},
      {"Regional", {"N", "Y", "N", "N"}, {"FA\r\n", "N\r\n"}},
      {"Local, Zone", {"Y", "N", "Y", "N"}, {"LFP\r\n", "Y\r\n", "ZFP\r\n", "N\r\n"}},
      {"Regional, Recreational", {"N", "Y", "N", "Y"}, {"FA\r\n", "Y\r\n", "REC\r\n", "N\r\n"}},
      {"all four",
       {"Y", "Y", "Y", "Y"},
       {"LFP\r\n", "Y\r\n", "FA\r\n", "Y\r\n", "ZFP\r\n", "Y\r\n", "REC\r\n", "N\r\n"}},
  };
  // For Local this gives a blank, LFP and CR LF as echo, six dashes to be dropped, LFP as the
  // whole report, and the closing question, so the file must hold lfp. The dash count comes from
  // the table, which fits it to each kind.
  for (const ReportKindInfo& info : kReportKinds)
    reports[std::string(info.command) + "\r\n"] = " " + std::string(info.command) + "\r\n" +
                                                  std::string(static_cast<std::size_t>(
                                                                  info.dropAfterCut), '-') +
                                                  std::string(info.command) + kAnyOther;
  int setNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set number gives new file names, so fileExists() below cannot be misled by files of an
    // earlier case.
    ++setNumber;
    run.line.incoming = "Report type?";
    run.line.writes.clear();
    run.screen.clearScreen();
    fetchSetReports(run.ctx, setNumber, ReportSet{"K", c.flags});
    EXPECT_EQ(run.line.writes, c.sent);
    for (const ReportKindInfo& info : kReportKinds) {
      const bool wanted = c.flags[static_cast<int>(info.kind)] == "Y";
      const std::string name = std::string(info.fileStem) + std::to_string(setNumber);
      EXPECT_EQ(run.screen.text(fetchRow(info.kind), kStatusCol, 3), wanted ? "OK!" : "N/A");
      EXPECT_EQ(fileExists(name), wanted) << name;
      if (wanted) {
        EXPECT_EQ(readFile(name), lower(std::string(info.command))) << name;
      }
    }
  }
}

TEST_F(CaptureTest, ReportFileIsNamedBySetNumber) {
  reports["FA\r\n"] = "1234567twelve" + kAnyOther;
  fetchReport(run.ctx, ReportKind::Regional, 12);
  EXPECT_EQ(readFile("REGION.12"), "twelve");
}

// The command has to wait for its prompt: with an empty queue nothing is written and no report
// file is created. The cell keeps the *** of beginStep(), and a reply time-out leaves no outcome
// file.
TEST_F(CaptureTest, NoReplyBeforeTheCommandEndsTheRunWithTheCellWorking) {
  run.line.incoming = "";
  beginStep(run.ctx, 11);
  EXPECT_THROW(fetchReport(run.ctx, ReportKind::Regional, 1), RunEnded);
  EXPECT_EQ(run.screen.text(11, kStatusCol, 3), "***");
  EXPECT_TRUE(run.line.writes.empty());
  EXPECT_FALSE(fileExists("REGION.1"));
  EXPECT_FALSE(fileExists("NIMBORAX.DAT"));
}

// A service that keeps sending, however slowly (a byte, or a NUL, every 29 s against a reply
// time-out of 30 s), is never cut off: only ESC or a lost carrier ends its capture, after ten
// minutes, and the report file is left empty.
TEST_F(CaptureTest, OnlyEscOrALostCarrierEndsASlowCapture) {
  struct Case {
    const char* name;
    bool esc;
    char outcome;
    const char* message;
    char slowByte;  // what the service trickles
  };
  const Case cases[] = {
      {"ESC", true, '\x02', "User aborted!", '.'},
      {"carrier lost", false, '\x03', "Carrier Lost!", '.'},
      {"NULs count as sending", true, '\x02', "User aborted!", '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.line.closed = false;
    run.line.carrier = true;
    run.line.incoming = "Report type?";
    run.clock.now = 36000;
    run.line.timed.clear();
    // Bytes come after 29, 58 and so on up to 696 seconds, each within 30 seconds of the one
    // before, and they run on past the 600 at which the hook below steps in.
    for (double at = 36000 + 29; at < 36000 + 700; at += 29)
      run.line.timed.push_back({at, std::string(1, c.slowByte)});
    writeFile("LOCAL.1", std::string(5000, 'Q'));
    // 9 is neither of the expected outcomes, so finding 2 or 3 afterwards shows that this run
    // wrote the file.
    writeFile("NIMBORAX.DAT", std::string(1, '\x09'));
    // Does nothing until ten minutes have passed, then presses ESC or drops the carrier. It may
    // run again after that, so leftover keys are cleared at the end of the case.
    run.line.onWait = [&c, this](FakeLine& line) {
      if (run.clock.now < 36000 + 600) return;
      if (c.esc)
        run.keys.keys.push_back("\x1b");
      else
        line.carrier = false;
    };
    reports["LFP\r\n"] = " LFP\r\n123456" + kLine + "still coming";
    EXPECT_THROW(fetch(ReportKind::Local, reports["LFP\r\n"]), RunEnded);
    EXPECT_GE(run.clock.now, 36000 + 600);
    EXPECT_EQ(readFile("LOCAL.1"), "");
    EXPECT_EQ(readFile("NIMBORAX.DAT"), std::string(1, c.outcome));
    EXPECT_EQ(run.screen.text(1, 1, 13), c.message);
    run.keys.keys.clear();
  }
}

// A service that goes silent in the middle of a report: once nothing at all has come for more
// than the reply time-out, the run ends as a reply wait past its time-out does: no outcome,
// "***" left in the kind's cell, no message, the report file empty.
TEST_F(CaptureTest, SilentServiceEndsTheCaptureAfterTheReplyTimeOut) {
  // Silence is counted from the last byte, not from the start: with text arriving 7 seconds in,
  // the end is due just after 36037 and not at 36030.
  const double lastByteAt = 36000 + 7;
  writeFile("LOCAL.1", std::string(5000, 'Q'));
  run.line.timed.push_back({lastByteAt, "more of the report"});
  reports["LFP\r\n"] = " LFP\r\n123456" + kLine;
  run.line.onWait = [this](FakeLine&) {
    if (run.clock.now > 36000 + 300) throw std::runtime_error("the capture never gave up");
  };
  beginStep(run.ctx, 10);
  EXPECT_THROW(fetch(ReportKind::Local, reports["LFP\r\n"]), RunEnded);
  EXPECT_GT(run.clock.now - lastByteAt, 30);
  EXPECT_LE(run.clock.now - lastByteAt, 30 + 0.06);
  EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
  EXPECT_EQ(run.ctx.end.reason, "the service sent nothing of the report for 30 seconds");
  EXPECT_EQ(readFile("LOCAL.1"), "");
  EXPECT_FALSE(fileExists("NIMBORAX.DAT"));
  EXPECT_EQ(run.screen.text(10, kStatusCol, 3), "***");
  EXPECT_EQ(run.screen.text(1, 1, 40), std::string(40, ' '));
  EXPECT_EQ(run.screen.text(21, 1, 40), std::string(40, ' '));
  EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n"}));
}

// A report past its ceiling ends the run as the silent service's does (no outcome, no
// message, the file empty), with a reason that names the limit: more bytes than the ceiling
// (a report of exactly that many completes), or, for a service that dribbles a byte just
// inside the reply time-out, more seconds from its first byte.
TEST_F(CaptureTest, ReportPastItsCeilingEndsTheRun) {
  const std::string whole = " LFP\r\n123456" + kLine + kAnyOther;
  struct Case {
    const char* name;
    unsigned long long maxBytes;
    bool dribble;   // the text one byte every 29 s, never the question
    std::string reason;  // "" when the report completes
  };
  const Case cases[] = {
      {"exactly the ceiling in bytes", whole.size(), false, ""},
      {"one byte past it", whole.size() - 1, false,
       "the report passed its ceiling of " + std::to_string(whole.size() - 1) +
           " bytes (NIMBORAX_REPORT_MAX_BYTES) before its closing question"},
      {"dribbled past the ceiling in seconds", 16777216, true,
       "the report passed its ceiling of 100 seconds from its first byte "
       "(NIMBORAX_REPORT_MAX_SECONDS) before its closing question"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.ctx.reportCeiling = {c.maxBytes, 100};
    run.line.incoming = "Report type?";
    run.line.closed = false;
    run.clock.now = 36000;
    run.line.timed.clear();
    const double firstByteAt = 36000 + 5;
    if (c.dribble)
      for (double at = firstByteAt; at < 36000 + 300; at += 29)
        run.line.timed.push_back({at, "."});
    writeFile("LOCAL.1", std::string(5000, 'Q'));
    run.line.onWait = [this](FakeLine&) {
      if (run.clock.now > 36000 + 300) throw std::runtime_error("the capture never gave up");
    };
    if (c.reason.empty()) {
      EXPECT_EQ(fetch(ReportKind::Local, whole), lower(kLine));
      continue;
    }
    EXPECT_THROW(fetch(ReportKind::Local, c.dribble ? "" : whole), RunEnded);
    EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
    EXPECT_EQ(run.ctx.end.reason, c.reason);
    if (c.dribble) {
      EXPECT_GT(run.clock.now - firstByteAt, 100);
      EXPECT_LE(run.clock.now - firstByteAt, 100 + 0.06);
    }
    EXPECT_EQ(readFile("LOCAL.1"), "");
    EXPECT_FALSE(fileExists("NIMBORAX.DAT"));
  }
  run.line.onWait = nullptr;
}

// The call's budget ends a capture as the report's ceiling does (no outcome, the file left
// empty): in bytes, counted with what the call wrote before (a report that just fits
// completes), and in seconds from the dial, for a report that stays inside its own ceiling.
TEST_F(CaptureTest, TheCallsBudgetEndsACaptureAsTheCeilingDoes) {
  const std::string whole = " LFP\r\n123456" + kLine + kAnyOther;
  // A report counts as the text received for it, its echo and closing question included: at
  // most that much reaches the disk.
  const unsigned long long kept = whole.size();
  struct Case {
    const char* name;
    unsigned long long writtenBefore;
    bool dribble;  // the text one byte every 29 s from the dial 50 s ago, never the question
    std::string reason;  // "" when the report completes
  };
  const Case cases[] = {
      {"the report just fits the bytes left", 1000 - kept, false, ""},
      {"one byte more than is left", 1000 - kept + 1, false,
       "the call passed its budget of 1000 bytes written, reports and display files together "
       "(NIMBORAX_CALL_MAX_BYTES)"},
      {"dribbled past the call's seconds", 0, true,
       "the call passed its budget of 100 seconds from the dial (NIMBORAX_CALL_MAX_SECONDS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.ctx.reportCeiling = {16777216, 1000};
    run.ctx.callBudget = {100, 1000};
    run.ctx.callBytes = c.writtenBefore;
    run.ctx.callStartedAt = 36000 - 50;
    run.line.incoming = "Report type?";
    run.line.closed = false;
    run.clock.now = 36000;
    run.line.timed.clear();
    if (c.dribble)
      for (double at = 36000 + 5; at < 36000 + 300; at += 29) run.line.timed.push_back({at, "."});
    writeFile("LOCAL.1", "earlier");
    run.line.onWait = [this](FakeLine&) {
      if (run.clock.now > 36000 + 300) throw std::runtime_error("the capture never gave up");
    };
    if (c.reason.empty()) {
      EXPECT_EQ(fetch(ReportKind::Local, whole), lower(kLine));
      EXPECT_EQ(run.ctx.callBytes, 1000u);
      continue;
    }
    EXPECT_THROW(fetch(ReportKind::Local, c.dribble ? "" : whole), RunEnded);
    EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
    EXPECT_EQ(run.ctx.end.reason, c.reason);
    if (c.dribble) {
      EXPECT_LE(run.clock.now - (36000 - 50), 100 + 0.06);
    }
    EXPECT_EQ(readFile("LOCAL.1"), "");
    EXPECT_FALSE(fileExists("NIMBORAX.DAT"));
  }
  run.line.onWait = nullptr;
}

// Keys typed while a report comes in are the abort watch's: they never reach the report, and
// only an ESC among them ends the run.
TEST_F(CaptureTest, KeysTypedMidCaptureNeverEnterTheReport) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool aborts;
  };
  // The arrow key is two bytes, NUL and H. The explicit length 2 is needed because a plain literal
  // would end at the NUL.
  const Case cases[] = {
      {"plain letters", {"x", "y", "Q"}, false},
      {"an arrow key", {std::string("\0H", 2)}, false},
      {"a letter, then ESC", {"x", "\x1b"}, true},
  };
  const std::string firstHalf = " LFP\r\n123456Partly ";
  const std::string secondHalf = "CLOUDY, high 71F.\r\n" + kAnyOther;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.line.incoming = "Report type?";
    run.line.writes.clear();
    run.line.closed = false;
    run.clock.now = 36000;
    writeFile("NIMBORAX.DAT", std::string(1, '\x09'));
    // Typed once the first half has been taken, while the capture waits for the rest.
    run.line.timed = {{36000 + 1, secondHalf}};
    bool typed = false;
    run.line.onWait = [&](FakeLine& line) {
      // Waits before the command are passed over, as `writes` is still empty then, and `typed`
      // lets the keys go in once.
      if (typed || line.writes.empty()) return;
      typed = true;
      run.keys.keys.assign(c.keys.begin(), c.keys.end());
    };
    if (c.aborts) {
      EXPECT_THROW(fetch(ReportKind::Local, firstHalf), RunEnded);
      EXPECT_EQ(readFile("LOCAL.1"), "");
      EXPECT_EQ(readFile("NIMBORAX.DAT"), "\x02");
      EXPECT_EQ(run.screen.text(1, 1, 13), "User aborted!");
    } else {
      EXPECT_EQ(fetch(ReportKind::Local, firstHalf), lower(kLine));
      EXPECT_EQ(readFile("NIMBORAX.DAT"), "\x09");
      EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n"}));
    }
    EXPECT_TRUE(typed);
    EXPECT_TRUE(run.keys.keys.empty()) << "the abort watch took every key";
  }
}

// A report larger than what the capture holds in memory, arriving in bursts of any size: the
// file is what capturing it whole gives (echo strip, tail cut, characters dropped after it,
// lower case), also when a question is split between two bursts, and what follows the
// stopping character stays queued.
TEST_F(CaptureTest, LargeReportInBurstsOfAnySizeIsKeptWhole) {
  // Each row holds the stop text in lower case, so a search that ignored case would end the
  // capture in the first row.
  std::string body;
  for (int i = 0; body.size() < 200000; ++i)
    body += "Line " + std::to_string(i) + ": Partly CLOUDY, Winds NW 15 knots, (y/n)...? \r\n";
  struct Case {
    const char* name;
    ReportKind kind;
    std::string lead;     // echo and the characters dropped after the cut
    std::string question;  // what ends the report (34 characters cut before it)
    std::string writes;    // after the command
    std::string left;      // still queued afterwards
  };
  const Case cases[] = {
      {"Local, closing question", ReportKind::Local, " LFP\r\n123456", kAnyOther, "", " Z"},
      {"Regional, echo in lower case", ReportKind::Regional, " fa\r\n1234567", kAnyOther, "",
       " Z"},
      {"two echoes", ReportKind::Local, " LFP\r\n FA\r\n123456", kAnyOther, "", " Z"},
      {"adverse question", ReportKind::Local, " LFP\r\n123456",
       lower(kAnyOther) + upper(kAdverse), "N", kAnyOther + " Z"},
  };
  // Bursts of 1 split every question. With 65543, seven more than 65536, burst ends do not fall on
  // multiples of 65536.
  const std::size_t bursts[] = {1, 9, 4096, 65536 + 7, 0};
  for (const Case& c : cases) {
    for (std::size_t burst : bursts) {
      SCOPED_TRACE(std::string(c.name) + ", bursts of " + std::to_string(burst));
      run.line.incoming = "Report type?";
      run.line.writes.clear();
      run.line.burstLimit = burst;
      const std::string sent = c.lead + body + c.question + c.left;
      std::string file;
      try {
        file = fetch(c.kind, sent);
      } catch (const RunEnded&) {
        FAIL() << "ended: " << run.ctx.end.reason;
      }
      // Compared as a bool, so a mismatch reports the two sizes instead of printing both texts of
      // some 200000 characters.
      EXPECT_TRUE(file == lower(body)) << "file of " << file.size() << " bytes, report "
                                       << body.size();
      std::vector<std::string> writes{std::string(kindInfo(c.kind).command) + "\r\n"};
      if (!c.writes.empty()) writes.push_back(c.writes);
      EXPECT_EQ(run.line.writes, writes);
      EXPECT_EQ(run.line.incoming, c.left);
    }
  }
  run.line.burstLimit = 0;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string()[0], '~') << "a work file left behind";
}

// A key pressed or the carrier lost while a large report streams in, between two bursts:
// the capture ends before anything received after it is kept, the report stays empty, no
// work file is left, and the rest of the report is never taken from the line.
TEST_F(CaptureTest, EscOrLostCarrierBetweenBurstsKeepsNothingAfterIt) {
  // The sent text is 12 + 300000 + 34 characters. With bursts of 100000 the interruption falls in
  // the second one, so 100046 characters must still be on the line afterwards.
  const std::string body(300000, 'x');
  struct Case {
    const char* name;
    bool esc;
    char outcome;
    const char* message;
  };
  const Case cases[] = {{"ESC", true, '\x02', "User aborted!"},
                        {"carrier lost", false, '\x03', "Carrier Lost!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("LOCAL.1", "an older report");
    writeFile("NIMBORAX.DAT", std::string(1, '\x09'));
    run.line.incoming = "Report type?";
    run.line.writes.clear();
    run.line.carrier = true;
    run.line.closed = false;
    run.line.burstLimit = 100000;
    std::size_t taken = 0;
    run.line.onTake = [&](FakeLine& line, std::size_t n) {
      taken += n;
      // Acts in the one burst that carries the total across 150000: below it before, at or above
      // it after.
      if (taken < 150000 || taken - n >= 150000) return;  // once, in the second burst
      if (c.esc)
        run.keys.keys.push_back("\x1b");
      else
        line.carrier = false;
    };
    const std::string sent = " LFP\r\n123456" + body + kAnyOther;
    EXPECT_THROW(fetch(ReportKind::Local, sent), RunEnded);
    // The hook refers to `taken`, which ends with this case, so it is removed before anything can
    // call it again.
    run.line.onTake = nullptr;
    EXPECT_EQ(readFile("LOCAL.1"), "");
    EXPECT_EQ(readFile("NIMBORAX.DAT"), std::string(1, c.outcome));
    EXPECT_EQ(run.screen.text(1, 1, 13), c.message);
    EXPECT_EQ(run.line.incoming.size(), sent.size() - 200000) << "taken after the end";
    EXPECT_EQ(run.line.writes, (std::vector<std::string>{"LFP\r\n"}));
    for (const auto& entry : std::filesystem::directory_iterator("."))
      EXPECT_NE(entry.path().filename().string()[0], '~') << "a work file left behind";
  }
  run.line.burstLimit = 0;
}

TEST_F(CaptureTest, UnwritableReportFileIsAFatalError) {
  std::filesystem::create_directory("LOCAL.1");
  reports["LFP\r\n"] = "123456" + kLine + kAnyOther;
  EXPECT_THROW(fetchReport(run.ctx, ReportKind::Local, 1), FatalError);
  EXPECT_EQ(run.line.sent.find("LFP"), std::string::npos);  // no report asked for in vain
}

}  // namespace
}  // namespace nx
