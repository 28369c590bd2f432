/*
 * Holds what the end-to-end tests share: it lays out a work directory, runs a modem simulator and
 * the program against each other, and checks what they leave behind. SetUp and plan write the
 * input files, then start brings up the simulator before the program, because the program's
 * environment names the simulator's port. The fixture's dir, cfg, sim and term carry the state
 * between these steps. The check methods read the terminal, the lock directory and the outcome
 * file, while the free functions decode the line trace and build the byte sequence a complete call
 * should send.
 */
#include "e2e/scenario.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/deadline.h"

namespace e2e {

// Undoes the backslash escapes of a trace record, so that \x1b becomes the single byte 27. A
// backslash at the very end has nothing to escape and is kept as it is.
std::string traceText(const std::string& quoted) {
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      bytes += quoted[i];
      continue;
    }
    const char e = quoted[++i];
    if (e == 'r') bytes += '\r';
    else if (e == 'n') bytes += '\n';
    else if (e == 't') bytes += '\t';
    else if (e == 'x' && i + 2 < quoted.size()) {
      // The test above ensures that both digits are there; stoi throws if they do not start with a
      // hex digit.
      bytes += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else bytes += e;  // an escaped quote or backslash
  }
  return bytes;
}

std::string traceBytes(const Trace& trace, char kind) {
  std::string bytes;
  for (const TraceLine& line : trace)
    if (line.kind == kind) bytes += line.text;
  return bytes;
}

int traceRecords(const Trace& trace, char kind) {
  int n = 0;
  for (const TraceLine& line : trace) n += line.kind == kind;
  return n;
}

// Trace stamps hold a time of day without a date, so a negative difference means midnight has
// passed: from 86399900 to 50 gives -86399850, plus a day 150 ms. Spans of a day or more cannot be
// told apart.
long long traceMillis(const TraceLine& from, const TraceLine& to) {
  const long long d = to.millis - from.millis;
  return d < 0 ? d + 86400000LL : d;
}

// Deletes the trace of an earlier case as a side effect, so call it before the program starts, not
// while it is running.
EnvList Scenario::tracedEnv() const {
  std::error_code ec;
  std::filesystem::remove(dir.file("trace.txt"), ec);
  return {{"NIMBORAX_TRACE", dir.file("trace.txt")}};
}

Trace Scenario::trace() const {
  static const std::regex kLine(R"re((\d\d):(\d\d):(\d\d)\.(\d\d\d) ([<>]|--?) (.*))re");
  Trace lines;
  std::istringstream in(dir.read("trace.txt"));
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    // A line still being written has no line end yet and is left for the next look.
    if (in.eof() || !std::regex_match(text, m, kLine)) continue;
    TraceLine line;
    // Milliseconds since midnight: 01:02:03.004 gives 3723004.
    line.millis = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 +
                  std::stoll(m[4]);
    // Both "-" and "--" lines get the kind '-'; the latter keep their "-- " in the text, which
    // tells them apart.
    line.kind = m[5].str()[0];
    const std::string rest = m[6];
    // Sent and received records lose their first and last character, the quotes, before the
    // escapes are undone.
    const bool record = line.kind != '-' && rest.size() >= 2;
    line.text = record ? traceText(rest.substr(1, rest.size() - 2))
                       : (m[5] == "--" ? "-- " + rest : rest);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The condition is tried before the clock, so it gets one look even with no time left. Pumping
// between looks keeps the terminal served, which means term must already exist.
bool Scenario::waitForTrace(const std::function<bool(const Trace&)>& holds, double seconds) {
  const auto deadline = deadlineAfter(seconds);
  for (;;) {
    if (holds(trace())) return true;
    if (msLeft(deadline) == 0) return false;
    term->pump(0.02);
  }
}

void Scenario::SetUp() {
  dir.copyExamples();
  cfg[5] = "CHANNELS.DAT";
  dir.write("CHANNELS.DAT", channelRecords(64, kChannel, kPort, 0));
  dir.write("NIMBORAX.DAT", outcomeBefore);
  dir.write("NIMBORAX.CFG", cfg.text());
  std::filesystem::create_directory(dir.file("reports"));
  std::filesystem::create_directory(lockDir());
  // Headers with a colour code, a byte from the upper half and a last line without line end.
  dir.write("HEADER.LOC", "\x03" "ELocal Forecast \xCD\xCD\r\n\r\n\x03" "Bby the service");
  // The literal is split because a hex escape takes in every hex digit that follows, and E is one.
  dir.write("HEADER.REG", "\x03" "ERegional Summary\r\n");
  dir.write("HEADER.ZON", "\x03" "EZone Forecast\r\n\r\n");
  dir.write("HEADER.REC", "");
}

// A set KBOS with flags YNNN becomes the line "KBOS,Y,N,N,N". Report files are written for
// non-empty texts whatever the flag says, and those of an earlier plan are not removed.
void Scenario::plan(const std::vector<SetPlan>& s) {
  sets = s;
  std::string air;
  for (const SetPlan& set : sets) {
    air += set.id;
    for (char f : set.flags) air += std::string(",") + f;
    air += "\r\n";
    for (int k = 0; k < 4; ++k) {
      if (!set.reports[k].empty()) {
        dir.write("reports/" + set.id + "." + kCommands[k], set.reports[k]);
      }
    }
  }
  dir.write("NIMBORAX.AIR", air);
}

EnvList Scenario::programEnv() const {
  return {{"NIMBORAX_PORT_" + std::to_string(kPort), sim ? sim->slavePath() : "/dev/null"},
          {"NIMBORAX_PHONE", kUnset},
          {"NIMBORAX_LOCK_DIR", lockDir()}};
}

void Scenario::start(const std::vector<std::string>& simArgs, const EnvList& extraEnv) {
  ASSERT_NO_FATAL_FAILURE(startSimulator(simArgs));
  startProgram(extraEnv);
}

void Scenario::startSimulator(const std::vector<std::string>& simArgs) {
  // Written again because tests change cfg after SetUp.
  dir.write("NIMBORAX.CFG", cfg.text());
  std::vector<std::string> args = {"--speed",      "0",         "--dial-delay",
                                   "0",            "--transcript", dir.file("transcript.bin"),
                                   "--reports",    dir.file("reports"), "--max-seconds", "120"};
  args.insert(args.end(), simArgs.begin(), simArgs.end());
  sim = std::make_unique<SimProcess>(args, dir.path(), dir.file("sim.log"));
  ASSERT_FALSE(sim->slavePath().empty()) << "simulator gave no slave path: " << sim->log();
}

void Scenario::startProgram(const EnvList& extraEnv) {
  EnvList env = programEnv();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> argv = {NIMBORAX_BIN};
  argv.insert(argv.end(), programArgs.begin(), programArgs.end());
  term = std::make_unique<TerminalSession>(argv, dir.path(), env, termRows, termCols);
}

// The status is looked at only once the program has ended. The fatal check returns from this
// method alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void Scenario::expectExitZero() {
  ASSERT_TRUE(term->waitForExit(kRunLimit)) << "still running:\n" << term->dump();
  EXPECT_EQ(term->exitStatus(), 0) << term->dump();
  EXPECT_EQ(lockFiles(), std::vector<std::string>{}) << "a lock file is left behind";
}

void Scenario::expectLineLetGoAndEndCase() {
  EXPECT_TRUE(sim->waitForExit(10));
  EXPECT_EQ(sim->exitStatus(), 1) << "the program let the line go: " << sim->log();
  term.reset();
  sim.reset();
}

std::vector<std::string> Scenario::lockFiles() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(lockDir(), ec))
    names.push_back(e.path().filename());
  return names;
}

// Channel n has byte n - 1. The unsigned cast keeps a stored byte of 255 distinct from -1, which
// means the file is too short.
int Scenario::outcome() const {
  std::string dat = dir.read("NIMBORAX.DAT");
  if (dat.size() < static_cast<size_t>(kChannel)) return -1;
  return static_cast<unsigned char>(dat[kChannel - 1]);
}

bool Scenario::otherOutcomesUntouched() const {
  std::string dat = dir.read("NIMBORAX.DAT");
  // Equal sizes keep the index into outcomeBefore in range below.
  if (dat.size() != outcomeBefore.size()) return false;
  for (size_t i = 0; i < dat.size(); ++i) {
    if (i != kChannel - 1 && dat[i] != outcomeBefore[i]) return false;
  }
  return true;
}

// Rows 5 to 18 match labels 0 to 13. A caller that expects a message over one step passes its row,
// which is then skipped whole.
void Scenario::expectStatusBox(int overwrittenRow) const {
  static const char* kLabels[14] = {
      "Reading NIMBORAX.CFG...          ", "Initializing Modem...            ",
      "Dialing 1-800-555-0199...        ", "Logging in...                    ",
      "Finding Weather Reports...       ", "Receiving Local Report...        ",
      "Receiving Regional Report...     ", "Receiving Zone Report...         ",
      "Receiving Recreational Report... ", "Logging out...                   ",
      "Formatting Local Report...       ", "Formatting Regional Report...    ",
      "Formatting Zone Report...        ", "Formatting Recreational Report..."};
  const std::string h33 = std::string(33, '\xC4');
  const TerminalSession& t = *term;
  EXPECT_EQ(t.rowCp437(1, 1, 35), "\xDA" + h33 + "\xBF");
  // 55 columns: an edge, 33 of title and padding, an edge and 20 of hint.
  EXPECT_EQ(t.rowCp437(2, 1, 55),
            "\xB3" "Nimborax 1.15\xE0" "01" + std::string(17, ' ') + "\xB3" "Press <ESC> to Abort");
  EXPECT_EQ(t.rowCp437(3, 1, 1), "\xB3");
  EXPECT_EQ(t.rowCp437(3, 35, 1), "\xB3");
  EXPECT_EQ(t.rowCp437(4, 1, 39), "\xC3" + h33 + "\xC5\xC4\xC4\xC4\xBF");
  EXPECT_EQ(t.rowCp437(19, 1, 39), "\xC0" + h33 + "\xC1\xC4\xC4\xC4\xD9");
  for (int col = 1; col <= 35; ++col) EXPECT_EQ(t.fg(1, col), 1) << "top edge, column " << col;
  for (int col : {1, 35}) EXPECT_EQ(t.fg(2, col), 1);
  for (int col = 2; col <= 34; ++col) {
    EXPECT_EQ(t.fg(2, col), 11) << "title, column " << col;
    EXPECT_EQ(t.fg(3, col), 11) << "credit, column " << col;
  }
  for (int col = 36; col <= 55; ++col) EXPECT_EQ(t.fg(2, col), 15) << "hint, column " << col;
  for (int col = 1; col <= 39; ++col) {
    EXPECT_EQ(t.fg(4, col), 1) << "middle edge, column " << col;
    EXPECT_EQ(t.fg(19, col), 1) << "bottom edge, column " << col;
  }
  for (int row = 5; row <= 18; ++row) {
    if (row == overwrittenRow) continue;
    SCOPED_TRACE("step row " + std::to_string(row));
    EXPECT_EQ(t.rowCp437(row, 1, 1), "\xB3");
    EXPECT_EQ(t.rowText(row, 2, 33), kLabels[row - 5]);
    EXPECT_EQ(t.rowCp437(row, 35, 1), "\xB3");
    EXPECT_EQ(t.rowCp437(row, 39, 1), "\xB3");
    for (int col : {1, 35, 39}) EXPECT_EQ(t.fg(row, col), 1) << "column " << col;
    for (int col = 2; col <= 34; ++col) EXPECT_EQ(t.fg(row, col), 3) << "column " << col;
    // A blank cell has no colour to check.
    if (t.rowText(row, 36, 3) != "   ") {
      for (int col = 36; col <= 38; ++col) EXPECT_EQ(t.fg(row, col), 2) << "column " << col;
    }
    EXPECT_EQ(t.rowText(row, 40), std::string(41, ' '));
  }
}

// Flags YNYN give the first command, "Y", the third command, then "N" to leave the set. Entries in
// adverse count four per set: 6 is set 1, kind 2, both from zero, and adds an "N" without a line
// end.
std::string expectedTranscript(const ConfigItems& cfg, const std::string& phone,
                               const std::vector<SetPlan>& sets, const std::string& tag,
                               const std::vector<int>& adverse) {
  const std::string crlf = "\r\n";
  const ConfigItems& c = cfg;
  std::string setup = c.items[7] + crlf;
  std::string t = setup + setup + setup;
  t += "ATM3DT" + phone + crlf;
  t += crlf + crlf + "80" + crlf + "0" + crlf;
  t += "1" + crlf + tag + crlf + "E" + crlf;
  for (size_t s = 0; s < sets.size(); ++s) {
    t += "4" + crlf + sets[s].id + crlf + "1200" + crlf;
    bool first = true;
    for (int k = 0; k < 4; ++k) {
      if (sets[s].flags[k] != 'Y') continue;
      if (!first) t += "Y" + crlf;
      first = false;
      t += std::string(kCommands[k]) + crlf;
      for (int a : adverse) {
        if (a == static_cast<int>(s) * 4 + k) t += "N";
      }
    }
    t += "N" + crlf;
  }
  t += "M" + crlf + "X" + crlf + "N";
  return t;
}

// Skips the three bytes "1\r\n" and returns the rest of that line: "1\r\nNX42\r\n" gives "NX42". A
// tag whose line end has not arrived counts as not found.
std::string callerTag(const std::string& transcript) {
  size_t at = transcript.find("1\r\nNX");
  if (at == std::string::npos) return "";
  size_t end = transcript.find("\r\n", at + 3);
  if (end == std::string::npos) return "";
  return transcript.substr(at + 3, end - at - 3);
}

// Puts a carriage return before each line feed, even where one already stands.
std::string asSent(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace e2e
