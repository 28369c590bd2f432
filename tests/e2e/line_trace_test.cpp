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
  const std::regex note(R"(\d\d:\d\d:\d\d\.\d\d\d - .+)");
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
  EXPECT_GE(notes, 3) << "the start, the line opened, DTR, the line closed";
  // DTR down after the open, up for the set-up and the dial, down at log-out and after it.
  EXPECT_EQ(dtrNotes, (std::vector<std::string>{"off", "on", "sent", "off", "off"}));
}

}  // namespace
}  // namespace e2e
