// NIMBORAX_TRACE: the trace of a whole run against the simulator holds, in its sent records,
// exactly the bytes the simulator received, in a form a person can read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/scenario.h"

namespace e2e {
namespace {

class LineTraceRun : public Scenario {};

TEST_F(LineTraceRun, SentRecordsAreTheSimulatorsTranscript) {
  plan({{"BOS", "YNNY", {"CLEAR\n.TODAY...SUNNY\n", "", "", "SKI \"FAIR\" \\ 3 IN\n"}},
        {"DEN", "NYNN", {"", "ROCKIES\n", "", ""}}});
  const std::string trace = dir.file("trace.txt");
  start({}, {{"NIMBORAX_TRACE", trace}});
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0);
  const std::string sentBySim = transcript();

  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the trace holds the call's traffic";

  // Every line: the time of day, then a note ("-") or a record ("<" received, ">" sent).
  const std::regex record(R"re((\d\d:\d\d:\d\d\.\d\d\d) ([<>]) "((?:[^"\\]|\\.)*)")re");
  const std::regex note(R"(\d\d:\d\d:\d\d\.\d\d\d --? .+)");
  std::istringstream lines(dir.read("trace.txt"));
  std::string line, sent, received;
  std::vector<std::string> dtrNotes;  // "off" or "on", and "sent" at the first text sent
  int notes = 0;
  for (int n = 1; std::getline(lines, line); ++n) {
    std::smatch m;
    if (std::regex_match(line, m, record)) {
      if (m[2] == ">" && sent.empty()) dtrNotes.push_back("sent");
      (m[2] == ">" ? sent : received) += traceText(m[3]);
    } else {
      if (line.ends_with(" - DTR off")) dtrNotes.push_back("off");
      if (line.ends_with(" - DTR on")) dtrNotes.push_back("on");
      EXPECT_TRUE(std::regex_match(line, note)) << "line " << n << ": " << line;
      ++notes;
    }
  }
  EXPECT_EQ(sent, sentBySim);
  EXPECT_NE(received.find("CONNECT"), std::string::npos);
  EXPECT_NE(received.find("SKI \"FAIR\" \\ 3 IN\r\n"), std::string::npos) << received;
  EXPECT_GE(notes, 3) << "the start, the line opened, DTR, the line closed, the steps";
  // DTR down after the open, up for the set-up and the dial, down at log-out and after it.
  EXPECT_EQ(dtrNotes, (std::vector<std::string>{"off", "on", "sent", "off", "off"}));
}

// The simulator paces what it sends (960 bytes a second, in writes of ten), yet the trace
// reads in lines: no received record is cut inside a line and followed by the rest of it,
// unless the line was quiet for the trace's quiet time between the two. Each step of the
// run is a note with its status row, in the order of the run.
TEST_F(LineTraceRun, ReceivedTextReadsInLinesAndTheStepsAreNoted) {
  plan({{"BOS", "YNNY", {"CLEAR\n.TODAY...SUNNY\n", "", "", "SKI FAIR\n"}},
        {"DEN", "NYNN", {"", "ROCKIES\n", "", ""}}});
  start({"--speed", "9600"}, tracedEnv());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0);
  const Trace lines = trace();
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TraceLine& line = lines[i];
    if (line.kind == '-' && line.text.starts_with("-- ")) steps.push_back(line.text.substr(3));
    if (line.kind != '<') continue;
    if (i + 1 == lines.size() || lines[i + 1].kind != '<') continue;
    const bool lineEnded = line.text.ends_with("\n") || line.text.ends_with("\r");
    EXPECT_TRUE(lineEnded || traceMillis(line, lines[i + 1]) >= 499)
        << "a record cut inside a line: \"" << line.text << "\" then \"" << lines[i + 1].text << "\"";
  }
  EXPECT_NE(traceBytes(lines, '<').find("CLEAR\r\n.TODAY...SUNNY\r\n"), std::string::npos);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "5 reading NIMBORAX.CFG", "6 initializing the modem", "7 dialling",
                       "8 logging in", "9 finding the weather reports", "10 receiving LOCAL.1",
                       "13 receiving REC.1", "11 receiving REGION.2", "14 logging out",
                       "15 formatting LOCAL.1", "18 formatting REC.1", "16 formatting REGION.2"}));
}

}  // namespace
}  // namespace e2e
