// NIMBORAX_TRACE: the trace of a whole run against the simulator holds, in its sent records,
// exactly the bytes the simulator received, in a form a person can read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "e2e/scenario.h"

namespace e2e {
namespace {

// The bytes one record stands for: its quoted text with the escapes undone.
std::string unescaped(const std::string& quoted) {
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      bytes += quoted[i];
      continue;
    }
    const char e = quoted[++i];
    if (e == 'r') bytes += '\r';
    else if (e == 'n') bytes += '\n';
    else if (e == 't') bytes += '\t';
    else if (e == 'x') {
      bytes += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else bytes += e;  // an escaped quote or backslash
  }
  return bytes;
}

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
  int notes = 0;
  for (int n = 1; std::getline(lines, line); ++n) {
    std::smatch m;
    if (std::regex_match(line, m, record)) {
      (m[2] == ">" ? sent : received) += unescaped(m[3]);
    } else {
      EXPECT_TRUE(std::regex_match(line, note)) << "line " << n << ": " << line;
      ++notes;
    }
  }
  EXPECT_EQ(sent, sentBySim);
  EXPECT_NE(received.find("CONNECT"), std::string::npos);
  EXPECT_NE(received.find("SKI \"FAIR\" \\ 3 IN\r\n"), std::string::npos) << received;
  EXPECT_GE(notes, 3) << "the start, the line opened, DTR, the line closed";
}

}  // namespace
}  // namespace e2e
