// nimborax --check on a small working directory and on broken copies of it: the exact report
// and exit status, and that nothing in the directory is created or changed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "e2e/child_process.h"
#include "e2e/work_dir.h"
#include "fakes/system_user.h"

namespace e2e {
namespace {

// Starts the nimborax program as a child process in a directory made for the test and compares its
// output, its exit status and the directory's content with what is expected. writeFixture lays
// down a directory that draws no finding, a case then spoils it, and --check runs there; two of
// the tests follow it with a plain run in the same directory and environment, so that both can be
// held to the same words. A state taken after the spoiling and before the first child is compared
// again at the end. The environment is a list in which an entry appended later must win over an
// earlier one of the same name, and the children get kLimit seconds each. A pty stands in for the
// modem's device and shows whether anything was sent.
constexpr double kLimit = 10.0;

// A pty for port 1: its far end keeps whatever a run sends, which must be nothing.
struct FarEnd {
  // Both descriptors stay at -1 and the path stays empty if openpty fails, so a case that expects
  // the device's name in the output would then not match.
  int master = -1;
  // Held open for as long as the object lives. A child that opens the device by its path and
  // closes it again is then not the last user of the slave side, so the master does not report a
  // hang-up between two children.
  int slave = -1;
  std::string path;
  FarEnd() {
    // The slave's name, such as /dev/pts/3, is what the tests hand to the program as its port. The
    // master is made non-blocking next, which received() depends on: with a blocking master its
    // last read would wait for bytes that the tests expect never to come.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) path = ::ttyname(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~FarEnd() {
    ::close(master);
    ::close(slave);
  }
  // Every byte that reached the line since the last call.
  std::string received() const {
    // Reading takes the bytes out of the pty, so one call after a check and a run covers both of
    // them, and the next case starts with an empty line.
    std::string got;
    char buffer[4096];
    // The loop ends at the first read that gives no bytes: on the non-blocking master that is -1
    // once the line is drained. Output longer than the buffer is gathered over several rounds.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
};

// What --check 1 prints for the fixture's directory (@DIR@ stands for its path).
const char* const kCleanReport = R"(nimborax --check 1 in @DIR@

NIMBORAX.CFG: CR LF line ends
  item  line  setting              value
  1     1     pre-open switch      "N": off
  2     2     pre-open command 1   "ATZ"
  3     3     pre-open command 2   "ATE0"
  4     4     pre-open command 3   "ATM0"
  5     5     channel record file  "CHANNELS.DAT"
  6     6     line speed           115200 bit/s
  7     7     reply time-out       10 s
  8     8     modem set-up string  "ATE0V1Q0"
  9     9     not used             "unused"
  10    10    line colour          "7"
  11    11    bullet colour        "9"
  12    12    not used             "host colours"
  13    13    display case         1: title case

Channel 1
  record file  "CHANNELS.DAT": 2 records
  record 1     port 1 (COM1), interrupt 0
  device       @PTY@ (NIMBORAX_PORT_1)

NIMBORAX.AIR: CR LF line ends, 2 sets
  set  line  identifier  Local  Regional  Zone  Recreational
  1    1     "BOS"       Y      -         Y     -
  2    2     "DEN"       -      Y         -     -

Headers
  HEADER.LOC  CR LF line ends; 1 set asks for Local
  HEADER.REG  CR LF line ends; 1 set asks for Regional
  HEADER.ZON  CR LF line ends; 1 set asks for Zone
  HEADER.REC  CR LF line ends; no set asks for Recreational

Environment
  NIMBORAX_PHONE     18005550199 (the default)
  NIMBORAX_LOCK_DIR  none: no lock files
  NIMBORAX_LOG       not set
  NIMBORAX_SYSLOG    user (the default)
  NIMBORAX_TRACE     not set

Report ceiling
  bytes    16777216 (NIMBORAX_REPORT_MAX_BYTES, the default)
  seconds  1800 from its first byte (NIMBORAX_REPORT_MAX_SECONDS, the default)

Call budget
  seconds  43200 from the dial to the hang-up (NIMBORAX_CALL_MAX_SECONDS, the default)
  bytes    1073741824, reports and display files (NIMBORAX_CALL_MAX_BYTES, the default)
  trace    67108864 (NIMBORAX_TRACE_MAX_BYTES, the default)

)";

// One spoiled directory and the report it must give. The expected text is not written out per
// case: it is the clean report with some lines exchanged and the findings put at its end, so a
// case shows only what its fault changes.
struct Case {
  const char* why;
  // Called after writeFixture and before the directory's content is recorded, so the damage itself
  // does not count as a change made by the check.
  std::function<void(const WorkDir&)> breakIt;
  std::string channel;
  /// Lines of the clean report and what stands there instead.
  std::vector<std::pair<std::string, std::string>> changed;
  /// The findings and the count that end the report.
  std::string findings;
  // The exit status follows the gravest finding: 0 with nothing to warn about, 1 with warnings
  // alone, 2 as soon as there is one error, as in the comma case with its 2 errors and 1 warning.
  int status;
  /// Settings beside the fixture's (@LOCKS@ stands for a lock directory of the test's own).
  EnvList env = {};
  /// The findings hold texts whose length varies from run to run (a path, a PID), so where
  /// their lines wrap varies too: they are compared with the wrapping undone.
  bool variableWidth = false;
};

// The report with the findings' wrapped lines joined again.
std::string unwrapped(const std::string& report) {
  // The cut is made at the first finding because the tables above it indent their rows by two
  // blanks too. Joining from the start of the report would melt those rows into one line and hide
  // a wrong line break there.
  std::size_t at = report.find("\nwarning: ");
  // npos is the largest value of its type, so min picks the finding that exists when only one kind
  // is present, and npos remains only when there is neither.
  at = std::min(at, report.find("\nerror: "));
  // A report without findings comes back as it is, since there is no wrapped text in it to join.
  if (at == std::string::npos) return report;
  std::string tail = report.substr(at);
  // A continuation line is known by its indent of two blanks, so "a run ends\n  with a fatal
  // error" becomes "a run ends with a fatal error". A new finding starts in the first column, and
  // its line break is kept, which lets a caller still search for "\nerror: " at the start of a
  // line.
  for (std::size_t i = tail.find("\n  "); i != std::string::npos; i = tail.find("\n  ", i))
    tail.replace(i, 3, " ");
  return report.substr(0, at) + tail;
}

// A working directory that a run could use as it stands: channel 1 on port 1, channel 2 on
// port 7, which has no standard device.
void writeFixture(const WorkDir& dir) {
  // The default items, one to a line and numbered from 1, are the values in the table of the clean
  // report. A change of those defaults has to be made in kCleanReport as well.
  dir.write("NIMBORAX.CFG", ConfigItems().text());
  std::string records = channelRecords(2, 1, 1, 0);
  // A record takes 64 bytes and holds its port at offset 48, so byte 112 of the file is the port
  // of record 2. Channel 2 thereby names port 7, for which a case can leave the environment
  // without a device.
  records[64 + 48] = 7;
  dir.write("CHANNELS.DAT", records);
  // The flags stand in the order Local, Regional, Zone, Recreational. BOS asks for Local and Zone
  // and DEN for Regional, which gives the header counts 1, 1, 1 and none in the clean report;
  // HEADER.REC is the one header that no set needs.
  dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\r\nDEN,N,Y,N,N\r\n");
  for (const char* header : {"HEADER.LOC", "HEADER.REG", "HEADER.ZON", "HEADER.REC"})
    dir.write(header, "Weather\r\n");
}

// Maps each file name to its bytes. As the map sorts by name, two results can be compared with ==
// whatever order the directory lists its entries in, and a file added, removed or altered makes
// them differ. It reads whole files, so it suits directories with small ones.
std::map<std::string, std::string> contents(const WorkDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = dir.read(entry.path().filename().string());
  return files;
}

// As contents(), with a file over 1 MiB (a sparse one of 2 GB) kept as its size and time of
// change: a copy in this process would be in every child it forks, and count there.
std::map<std::string, std::string> snapshot(const WorkDir& dir) {
  // Only the directory's own entries are looked at: a subdirectory is not descended into.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // The size comes from stat before anything is opened, so a huge file is recognised without
    // being read.
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    // The bound is exclusive: a file of exactly 1048576 bytes is still compared byte by byte,
    // while one of 1048577 bytes is kept as a text with its size and its time of change to the
    // nanosecond. That time stands in for the content, so a rewrite that leaves the size alone
    // still shows.
    files[name] = st.st_size > (1 << 20)
                      ? std::to_string(st.st_size) + " bytes, changed " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec)
                      : dir.read(name);
  }
  return files;
}

// The name the system gives this process (its first 15 bytes), as a lock's holder is named.
std::string thisProgram() {
  // The kernel's own shortened name is read here because the expected text has to equal what
  // another process learns about this one; the test binary's full file name could be longer.
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Replaces each occurrence of a placeholder such as @PTY@, or returns the text unchanged if there
// is none. The search goes on behind the text just inserted, so a value that happens to contain
// the placeholder is not expanded again. The text looked for must not be empty: an empty one is
// found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every port a channel record can name, on port 1's pty: nothing of a test reaches a device
// it did not make. No lock files, no trace, no run log, no syslog.
EnvList quietOn(const std::string& device) {
  // Serves as a base to which a case appends its own entries. A case that appends NIMBORAX_PORT_1
  // leaves two entries of that name in the list, and the later one must take effect.
  EnvList env;
  for (const char* port : {"1", "2", "3", "4", "7", "1016", "760", "1000", "744"})
    env.emplace_back(std::string("NIMBORAX_PORT_") + port, device);
  // kUnset stands for a variable that the child must not have at all, which differs from one with
  // a value: NIMBORAX_SYSLOG left unset would mean its default "user", so it is set to "none" here
  // to switch it off.
  for (const auto& [name, value] : EnvList{{"NIMBORAX_LOCK_DIR", "none"},
                                            {"NIMBORAX_TRACE", kUnset},
                                            {"NIMBORAX_LOG", kUnset},
                                            {"NIMBORAX_SYSLOG", "none"}})
    env.emplace_back(name, value);
  return env;
}

// Lock files in `locks` for the pty of `line`, both of its names, held by this test's
// process, which lives while the check or the run does.
void holdLocks(const WorkDir& locks, const FarEnd& line) {
  // The part behind the last slash, so /dev/pts/3 gives "3" and the two lock files LCK..pts_3 and
  // LCK..3.
  const std::string pts = line.path.substr(line.path.rfind('/') + 1);
  // The PID of the test process itself is used since a lock counts only while its holder is alive,
  // and this process outlives the children it starts. The PID is right-aligned in ten characters
  // with a line end behind it: 4321 is written as six blanks, "4321" and a newline, 11 bytes in
  // all.
  const std::string pid = std::to_string(getpid());
  for (const std::string& name : {"LCK..pts_" + pts, "LCK.." + pts})
    locks.write(name, std::string(10 - pid.size(), ' ') + pid + "\n");
}

// Compares the complete output of --check, not fragments of it, so a changed column, a lost line
// or a reordered finding fails the case. Each case has a fresh directory, while the pty and the
// lock directory are shared by the whole table.
TEST(CheckTest, ReportsWhatARunWouldReadAndWarnsWhereItMisleads) {
  // A replacement in the third field names complete line ends of the clean report, and an empty
  // second text takes the line away. A case with an empty list says that its fault leaves the
  // tables as they were and adds findings only.
  const Case cases[] = {
      {"a clean working directory", [](const WorkDir&) {}, "1", {},
       "Nothing to warn about.\n", 0},
      {"a setting with escape codes in it is shown escaped", [](const WorkDir&) {}, "1",
       {{"  NIMBORAX_LOG       not set",
         "  NIMBORAX_LOG       run\\x1b]0;X\\x07\\xe9.log: one line per run"}},
       "Nothing to warn about.\n", 0, {{"NIMBORAX_LOG", "run\x1b]0;X\x07\xe9.log"}}},
      {"a blank inside item 3 moves every later setting",
       [](const WorkDir& dir) {
         ConfigItems cfg;
         cfg[3] = "AT E0";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "1",
       {{R"(  3     3     pre-open command 2   "ATE0")", R"(  3     3     pre-open command 2   "AT E0")"},
        {"  7     7     reply time-out       10 s", "  7     6     reply time-out       115200 s"},
        {R"(  8     8     modem set-up string  "ATE0V1Q0")", R"(  8     7     modem set-up string  "10")"},
        {R"(  9     9     not used             "unused")", R"(  9     8     not used             "ATE0V1Q0")"},
        {R"(  10    10    line colour          "7")", R"(  10    9     line colour          "u")"},
        {R"(  11    11    bullet colour        "9")", R"(  11    10    bullet colour        "7")"},
        {R"(  12    12    not used             "host colours")", R"(  12    11    not used             "9")"},
        {"  13    13    display case         1: title case", "  13    12    display case         0: title case"}},
       R"(error: NIMBORAX.CFG item 3 "AT E0" (line 3) holds a blank: the settings reader,
  whose items end at a blank as well, takes the reply time-out from line 6
  (115200 s) and every later setting from the item before its own; write items
  1 to 6 without blanks or commas: a run ends with a fatal error before it
  opens the line

1 error.
)",
       2},
      {"NIMBORAX.AIR with LF-only line ends, as a Linux editor writes it",
       [](const WorkDir& dir) { dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\nDEN,N,Y,N,N\n"); },
       "1",
       {{"NIMBORAX.AIR: CR LF line ends, 2 sets", "NIMBORAX.AIR: LF-only line ends, 1 set"},
        {R"(  2    2     "DEN"       -      Y         -     -)", ""},
        {"  HEADER.REG  CR LF line ends; 1 set asks for Regional",
         "  HEADER.REG  CR LF line ends; no set asks for Regional"}},
       R"(error: NIMBORAX.AIR ends inside set 2 ("N", line 2) before its four flags: a
  run fetches the sets before it, then ends with a fatal error and formats none
error: NIMBORAX.AIR has LF line ends, not CR LF: unix2dos NIMBORAX.AIR (package
  dos2unix): a run ends with a fatal error before it opens the line

2 errors.
)",
       2},
      {"a channel whose port has no device", [](const WorkDir&) {}, "2",
       {{"nimborax --check 1 in @DIR@", "nimborax --check 2 in @DIR@"},
        {"Channel 1", "Channel 2"},
        {"  record 1     port 1 (COM1), interrupt 0", "  record 2     port 7, interrupt 0"},
        {"  device       @PTY@ (NIMBORAX_PORT_1)", "  device       none"}},
       R"(error: port 7 has no device: NIMBORAX_PORT_7 is not set; set it to the modem's
  device (such as /dev/ttyUSB0) or network port (rfc2217://HOST:PORT): a run
  ends with a fatal error before it opens the line

1 error.
)",
       2},
      {"the header of a requested kind missing",
       [](const WorkDir& dir) { std::filesystem::remove(dir.file("HEADER.ZON")); }, "1",
       {{"  HEADER.ZON  CR LF line ends; 1 set asks for Zone",
         "  HEADER.ZON  missing; 1 set asks for Zone"}},
       R"(error: cannot open HEADER.ZON: No such file or directory: the header of the
  Zone reports that set 1 asks for: a run ends with a fatal error before it
  opens the line

1 error.
)",
       2},
      {"a comma inside item 3 makes it two items, for both readers",
       [](const WorkDir& dir) {
         ConfigItems cfg;
         cfg[3] = "ATE0,S0=0";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "1",
       {{R"(  4     4     pre-open command 3   "ATM0")", R"(  4     3     pre-open command 3   "S0=0")"},
        {R"(  5     5     channel record file  "CHANNELS.DAT")", R"(  5     4     channel record file  "ATM0")"},
        {"  6     6     line speed           115200 bit/s", "  6     5     line speed           0: the device's own speed and framing"},
        {"  7     7     reply time-out       10 s", "  7     6     reply time-out       115200 s"},
        {R"(  8     8     modem set-up string  "ATE0V1Q0")", R"(  8     7     modem set-up string  "10")"},
        {R"(  9     9     not used             "unused")", R"(  9     8     not used             "ATE0V1Q0")"},
        {R"(  10    10    line colour          "7")", R"(  10    9     line colour          "u")"},
        {R"(  11    11    bullet colour        "9")", R"(  11    10    bullet colour        "7")"},
        {R"(  12    12    not used             "host colours")", R"(  12    11    not used             "9")"},
        {"  13    13    display case         1: title case", "  13    12    display case         0: title case"},
        {R"(  record file  "CHANNELS.DAT": 2 records)",
         R"(  record file  "ATM0": not read (see the error below))"},
        {"  record 1     port 1 (COM1), interrupt 0", ""},
        {"  device       @PTY@ (NIMBORAX_PORT_1)", ""}},
       R"(warning: NIMBORAX.CFG line 3 holds items 3 and 4 ("ATE0" and "S0=0"): a comma
  ends an item, so each later item is read from the place of the one before it
  (see the table); items 1 to 6 can hold no comma
error: NIMBORAX.CFG line 3 holds items 3 and 4 ("ATE0" and "S0=0"), split by a
  comma: the settings reader, whose items end at a blank as well, takes the
  reply time-out from line 6 (115200 s) and every later setting from the item
  before its own; write items 1 to 6 without blanks or commas: a run ends with
  a fatal error before it opens the line
error: ATM0, item 5 of NIMBORAX.CFG, does not exist: a run ends with a fatal
  error before it opens the line

2 errors, 1 warning.
)",
       2},
      {"an empty identifier before a set's fields",
       [](const WorkDir& dir) { dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\r\n,DEN,N,Y,N,N\r\n"); },
       "1", {},
       R"(warning: NIMBORAX.AIR line 2: an empty identifier is passed over, and the next
  field, "DEN" (line 2), is taken as the identifier of set 2

1 warning.
)",
       1},
      {"blanks after the last set, where the run looks for another identifier",
       [](const WorkDir& dir) { dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\r\nDEN,N,Y,N,N\r\n "); },
       "1", {},
       R"(error: NIMBORAX.AIR ends in blanks on line 3, where a run looks for another
  identifier: a run fetches the sets before it, then ends with a fatal error
  and formats none, saying "NIMBORAX.AIR ends inside set 3"; remove the blanks

1 error.
)",
       2},
      {"a request list of one blank",
       [](const WorkDir& dir) { dir.write("NIMBORAX.AIR", " "); },
       "1",
       {{"NIMBORAX.AIR: CR LF line ends, 2 sets", "NIMBORAX.AIR: no line end, 0 sets"},
        {"  set  line  identifier  Local  Regional  Zone  Recreational", ""},
        {R"(  1    1     "BOS"       Y      -         Y     -)", ""},
        {R"(  2    2     "DEN"       -      Y         -     -)", ""},
        {"  HEADER.LOC  CR LF line ends; 1 set asks for Local",
         "  HEADER.LOC  CR LF line ends; no set asks for Local"},
        {"  HEADER.REG  CR LF line ends; 1 set asks for Regional",
         "  HEADER.REG  CR LF line ends; no set asks for Regional"},
        {"  HEADER.ZON  CR LF line ends; 1 set asks for Zone",
         "  HEADER.ZON  CR LF line ends; no set asks for Zone"}},
       R"(error: NIMBORAX.AIR ends in blanks on line 1, where a run looks for the first
  identifier: a run logs in, then ends with a fatal error, fetching nothing,
  saying "NIMBORAX.AIR ends inside set 1"; remove the blanks

1 error.
)",
       2},
      {"the channel's device held by another process (a getty's lock file)",
       [](const WorkDir&) {}, "1",
       {{"  NIMBORAX_LOCK_DIR  none: no lock files", "  NIMBORAX_LOCK_DIR  @LOCKS@"}},
       R"(error: cannot lock @PTY@: held by process @PID@ (@COMM@): a run ends with a
  fatal error before it opens the line

1 error.
)",
       2, {{"NIMBORAX_LOCK_DIR", "@LOCKS@"}}, true},
      {"the channel's device does not exist", [](const WorkDir&) {}, "1",
       {{"  device       @PTY@ (NIMBORAX_PORT_1)",
         "  device       /nonexistent/ttyX (NIMBORAX_PORT_1)"}},
       R"(error: cannot open /nonexistent/ttyX: No such file or directory: a run ends
  with a fatal error before it opens the line

1 error.
)",
       2, {{"NIMBORAX_PORT_1", "/nonexistent/ttyX"}}},
      {"a lock directory that is no absolute path", [](const WorkDir&) {}, "1",
       {{"  NIMBORAX_LOCK_DIR  none: no lock files", "  NIMBORAX_LOCK_DIR  \"locks\""}},
       R"(error: NIMBORAX_LOCK_DIR must be a lock directory's absolute path, or none: a
  run ends with a fatal error before it opens the line

1 error.
)",
       2, {{"NIMBORAX_LOCK_DIR", "locks"}}},
      {"a variable the program does not know, beside the port's own", [](const WorkDir&) {},
       "1", {},
       "warning: NIMBORAX_PORT1 is set, but nimborax knows no variable of that name: a "
       "misspelt one? (nimborax(1) lists them)\n\n1 warning.\n",
       1, {{"NIMBORAX_PORT1", "/dev/ttyUSB0"}}, true},
      // The run opens its log as a regular file alone, which a blocking write never holds.
      {"a run log that is a device", [](const WorkDir&) {}, "1",
       {{"  NIMBORAX_LOG       not set", "  NIMBORAX_LOG       /dev/null: one line per run"}},
       "warning: the run log: /dev/null is not a regular file (a device): a run goes on "
       "without it\n\n1 warning.\n",
       1, {{"NIMBORAX_LOG", "/dev/null"}}, true},
      {"a report ceiling set in the environment", [](const WorkDir&) {}, "1",
       {{"  bytes    16777216 (NIMBORAX_REPORT_MAX_BYTES, the default)",
         "  bytes    4096 (NIMBORAX_REPORT_MAX_BYTES)"},
        {"  seconds  1800 from its first byte (NIMBORAX_REPORT_MAX_SECONDS, the default)",
         "  seconds  60 from its first byte (NIMBORAX_REPORT_MAX_SECONDS)"}},
       "Nothing to warn about.\n", 0,
       {{"NIMBORAX_REPORT_MAX_BYTES", "4096"}, {"NIMBORAX_REPORT_MAX_SECONDS", "60"}}},
      {"a report ceiling in seconds that is no whole number", [](const WorkDir&) {}, "1",
       {{"  bytes    16777216 (NIMBORAX_REPORT_MAX_BYTES, the default)",
         "  NIMBORAX_REPORT_MAX_SECONDS  \"30m\""},
        {"  seconds  1800 from its first byte (NIMBORAX_REPORT_MAX_SECONDS, the default)",
         ""}},
       "error: NIMBORAX_REPORT_MAX_SECONDS must be a whole number of seconds from 1 to 86399 "
       "(such as 1800), not \"30m\": a run is refused with exit status 2\n\n1 error.\n",
       2, {{"NIMBORAX_REPORT_MAX_SECONDS", "30m"}}, true},
      {"an unused item longer than an item may be",
       [](const WorkDir& dir) {
         // Items 1 to 11 hold 48 characters and 11 line ends of two bytes, 70 bytes together,
         // which is why the finding says that item 12 starts at byte 71. Reading stops at the item
         // that is too long, so the rows of both item 12 and item 13 are missing from the table.
         ConfigItems cfg;
         cfg[12] = std::string(300, 'z');
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "1",
       {{R"(  12    12    not used             "host colours")", ""},
        {"  13    13    display case         1: title case", ""}},
       "error: NIMBORAX.CFG item 12 (not used) holds more than the 255 bytes it may (from byte "
       "71): refused: a run ends with a fatal error at the settings step\n\n1 error.\n",
       2, {}, true},
      {"a call budget set in the environment", [](const WorkDir&) {}, "1",
       {{"  seconds  43200 from the dial to the hang-up (NIMBORAX_CALL_MAX_SECONDS, the default)",
         "  seconds  600 from the dial to the hang-up (NIMBORAX_CALL_MAX_SECONDS)"},
        {"  trace    67108864 (NIMBORAX_TRACE_MAX_BYTES, the default)",
         "  trace    1000000 (NIMBORAX_TRACE_MAX_BYTES)"}},
       "Nothing to warn about.\n", 0,
       {{"NIMBORAX_CALL_MAX_SECONDS", "600"}, {"NIMBORAX_TRACE_MAX_BYTES", "1000000"}}},
      {"a call budget in bytes that is no whole number", [](const WorkDir&) {}, "1",
       {{"  seconds  43200 from the dial to the hang-up (NIMBORAX_CALL_MAX_SECONDS, the default)",
         "  NIMBORAX_CALL_MAX_BYTES  \"1G\""},
        {"  bytes    1073741824, reports and display files (NIMBORAX_CALL_MAX_BYTES, the default)",
         ""},
        {"  trace    67108864 (NIMBORAX_TRACE_MAX_BYTES, the default)", ""}},
       "error: NIMBORAX_CALL_MAX_BYTES must be a whole number of bytes, at least 1 (such as "
       "1073741824), not \"1G\": a run is refused with exit status 2\n\n1 error.\n",
       2, {{"NIMBORAX_CALL_MAX_BYTES", "1G"}}, true},
  };
  // The pty outlives the cases because its name goes into the expected texts and the lock files
  // are named after it.
  FarEnd line;
  WorkDir locks;
  // The lock files exist during all the cases but matter in just the one that points
  // NIMBORAX_LOCK_DIR at them; the others run with "none".
  holdLocks(locks, line);
  // The path is resolved before it is expected in the report, so a symbolic link on the way to the
  // test's directory does not make the two texts differ. The same is done below for the working
  // directory.
  const std::string lockDir = std::filesystem::canonical(locks.path()).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WorkDir dir;
    writeFixture(dir);
    c.breakIt(dir);
    // Recorded after the case has done its damage, as the state that the check must leave behind.
    const auto before = contents(dir);

    // The text still holds its placeholders while the changes are applied, because the cases name
    // lines such as "nimborax --check 1 in @DIR@" in that form. The values are put in only after
    // the findings have been appended, since those hold placeholders too.
    std::string expected = kCleanReport;
    for (const auto& [from, to] : c.changed) {
      // With the line end included, a text matches only where it reaches the end of a line, and an
      // empty replacement can remove the whole line without leaving a blank one.
      const std::size_t at = expected.find(from + "\n");
      // Guards the table against going stale: if a line of the clean report is reworded, a case
      // that still names the old wording stops the test here and does not compare against a report
      // it has not changed.
      ASSERT_NE(at, std::string::npos) << "not in the clean report: " << from;
      expected.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
    }
    expected += c.findings;
    expected = replaceAll(expected, "@DIR@", std::filesystem::canonical(dir.path()).string());
    expected = replaceAll(expected, "@LOCKS@", lockDir);
    expected = replaceAll(expected, "@PID@", std::to_string(getpid()));
    expected = replaceAll(expected, "@PTY@", line.path);
    expected = replaceAll(expected, "@COMM@", thisProgram());

    // Each variable that the report prints is given a fixed state, so settings in the environment
    // of whoever starts the tests cannot leak into the expected text. Port 7 is left unset on
    // purpose, for the case of channel 2.
    EnvList env = {{"NIMBORAX_PORT_1", line.path}, {"NIMBORAX_PORT_7", kUnset},
                   {"NIMBORAX_PHONE", kUnset},       {"NIMBORAX_LOCK_DIR", "none"},
                   {"NIMBORAX_LOG", kUnset},         {"NIMBORAX_SYSLOG", kUnset},
                   {"NIMBORAX_TRACE", kUnset},       {"NIMBORAX_REPORT_MAX_BYTES", kUnset},
                   {"NIMBORAX_REPORT_MAX_SECONDS", kUnset}, {"NIMBORAX_CALL_MAX_SECONDS", kUnset},
                   {"NIMBORAX_CALL_MAX_BYTES", kUnset},      {"NIMBORAX_TRACE_MAX_BYTES", kUnset}};
    // Appended behind the fixture's entries, so a case's own value replaces the fixture's.
    for (const auto& [name, value] : c.env) env.emplace_back(name, replaceAll(value, "@LOCKS@", lockDir));
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", c.channel}, dir.path(), env, kLimit);
    // A child that did not end by itself within the limit has no exit status or full output to
    // compare.
    ASSERT_TRUE(r.exited);
    // The real path or PID may move the point where a finding is wrapped, so both sides are joined
    // before they are compared. The tables are still compared exactly, as unwrapped leaves them
    // alone.
    if (c.variableWidth)
      EXPECT_EQ(unwrapped(r.out), unwrapped(expected));
    else
      EXPECT_EQ(r.out, expected);
    // The findings belong to the report on standard output; the check has nothing to say on
    // standard error, even when it finds errors.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(contents(dir), before) << "the check creates, changes or removes nothing";
  }
}

// What a run refuses before it opens the line, the check grades as an error in the run's own
// words: the run is made in the same directory, its reason stands in the check's error,
// nothing reaches the line and no file of the directory is made, changed or removed.
TEST(CheckTest, GradesWhatTheRunRefusesBeforeTheLineInTheRunsWords) {
  struct Refused {
    const char* why;
    std::function<void(const WorkDir&)> breakIt;
    std::string words;  // a part of the run's reason (@PTY@: port 1's device, @PID@: this test)
    EnvList env = {};   // beside the fixture's (@LOCKS@: a lock directory of the test's own)
    std::string channel = "1";
  };
  // Makes a step that changes one item of the default settings. It keeps the pointer to the text
  // and not a copy, which holds good for the string literals passed to it.
  const auto config = [](int item, const char* text) {
    return [item, text](const WorkDir& dir) {
      ConfigItems cfg;
      cfg[item] = text;
      dir.write("NIMBORAX.CFG", cfg.text());
    };
  };
  // For cases whose fault lies in the environment or in the channel argument, with the directory
  // left as the fixture made it.
  const auto unchanged = [](const WorkDir&) {};
  const Refused cases[] = {
      {"a header over 1 MiB",
       [](const WorkDir& dir) { dir.write("HEADER.ZON", std::string(1024 * 1024 + 1, 'z')); },
       "HEADER.ZON is 1048577 bytes, more than the 1048576 a header may hold: refused"},
      {"a sparse header",
       [](const WorkDir& dir) {
         // Emptied first and then stretched, so the file has its length but no blocks on the disk.
         // At exactly 1048576 bytes it is still within the size a header may have, which leaves
         // the sparseness as the sole reason to refuse it.
         dir.write("HEADER.LOC", "");
         std::filesystem::resize_file(dir.file("HEADER.LOC"), 1 << 20);
       },
       "HEADER.LOC is sparse (1048576 bytes, not all of them on the disk): refused"},
      {"an identifier longer than the run takes",
       [](const WorkDir& dir) {
         // The first set takes 11 characters and a line end of two, 13 bytes, so the field of 300
         // bytes begins at byte 14, the position that the message names.
         dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\r\n" + std::string(300, 'K') + ",Y,N,N,N\r\n");
       },
       "NIMBORAX.AIR holds a field of more than 255 bytes (from byte 14) in set 2"},
      {"an empty record for the channel",
       [](const WorkDir& dir) { dir.write("CHANNELS.DAT", std::string(128, '\0')); },
       "channel 1 has no port in CHANNELS.DAT (record 1 is empty)"},
      {"the header of a requested kind missing",
       [](const WorkDir& dir) { std::filesystem::remove(dir.file("HEADER.REG")); },
       "cannot open HEADER.REG: No such file or directory: the header of the Regional reports "
       "that set 2 asks for"},
      {"no request list",
       [](const WorkDir& dir) { std::filesystem::remove(dir.file("NIMBORAX.AIR")); },
       "cannot open NIMBORAX.AIR: No such file or directory"},
      // 2 GB that cost the disk nothing, which neither the run nor the check reads.
      {"sparse settings",
       [](const WorkDir& dir) { std::filesystem::resize_file(dir.file("NIMBORAX.CFG"), 2LL << 30); },
       "NIMBORAX.CFG is sparse (2147483648 bytes, not all of them on the disk): refused"},
      {"a sparse request list",
       [](const WorkDir& dir) { std::filesystem::resize_file(dir.file("NIMBORAX.AIR"), 2LL << 30); },
       "NIMBORAX.AIR is sparse (2147483648 bytes, not all of them on the disk): refused"},
      // A 32-hour wait for the modem's first answer, where the run used to sit without a word.
      {"a blank inside item 3 that makes the line speed the reply time-out",
       config(3, "AT &C1&D2"),
       "NIMBORAX.CFG item 3 \"AT &C1&D2\" (line 3) holds a blank: the settings reader, whose "
       "items end at a blank as well, takes the reply time-out from line 6 (115200 s)"},
      {"a comma inside item 3, for both readers", config(3, "ATE0,S0=0"),
       "NIMBORAX.CFG line 3 holds items 3 and 4 (\"ATE0\" and \"S0=0\"), split by a comma"},
      // The line was opened at the device's own speed, the moved time-out 40 minutes long.
      {"a comma inside item 5 that moves a text into the line speed",
       [](const WorkDir& dir) {
         ConfigItems cfg;
         cfg[5] = "CHANNELS.DAT,COM1";
         cfg[6] = "2400";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "NIMBORAX.CFG line 5 holds items 5 and 6 (\"CHANNELS.DAT\" and \"COM1\"), split by a "
       "comma: line preparation, whose items end at a comma, takes the line speed from line 5 "
       "(\"COM1\"), which is no rate"},
      {"a reply time-out not above 0", config(7, "-5"),
       "NIMBORAX.CFG item 7, the reply time-out (line 7), is -5 s: it must be above 0 s"},
      // Found after a whole call before: the sets ran into one another.
      {"NIMBORAX.AIR with LF-only line ends",
       [](const WorkDir& dir) { dir.write("NIMBORAX.AIR", "BOS,Y,N,Y,N\nDEN,N,Y,N,N\n"); },
       "NIMBORAX.AIR has LF line ends, not CR LF: unix2dos NIMBORAX.AIR (package dos2unix)"},
      {"a misspelt item 5: no file is made in its name", config(5, "CHANELS.DAT"),
       "CHANELS.DAT, item 5 of NIMBORAX.CFG, does not exist"},
      {"a channel that rounds to no record", unchanged, "channel 0.4 rounds to 0, outside 1 to 64",
       {}, "0.4"},
      // No port has a device of its own: an unmapped one is no /dev/ttyS device.
      {"port 1 unmapped, its variable misspelt", unchanged,
       "port 1 has no device: NIMBORAX_PORT_1 is not set; set it to the modem's device (such as "
       "/dev/ttyUSB0) or network port (rfc2217://HOST:PORT) (the environment holds "
       "NIMBORAX_PORT1, which nimborax does not know)",
       {{"NIMBORAX_PORT_1", kUnset}, {"NIMBORAX_PORT1", "@PTY@"}}},
      {"port 1 on something that is no serial device", unchanged,
       "/dev/null is not a serial device", {{"NIMBORAX_PORT_1", "/dev/null"}}},
      {"port 1 on a device that does not exist", unchanged,
       "cannot open /nonexistent/ttyX: No such file or directory",
       {{"NIMBORAX_PORT_1", "/nonexistent/ttyX"}}},
      {"the device's lock held by a living process", unchanged,
       "cannot lock @PTY@: held by process @PID@", {{"NIMBORAX_LOCK_DIR", "@LOCKS@"}}},
      {"a lock directory that everyone may write, without the sticky bit", unchanged,
       "cannot lock @PTY@: the lock directory @OPENLOCKS@ may be written by anyone and is not "
       "sticky (chmod +t): refused",
       {{"NIMBORAX_LOCK_DIR", "@OPENLOCKS@"}}},
      {"a modem set-up string that dials",
       [](const WorkDir& dir) {
         // The D is found behind other commands: A, T, X and 4 are characters 1 to 4, so it is
         // character 5. A test of the beginning of the string alone would miss it.
         ConfigItems cfg;
         cfg[8] = "ATX4DT19005550123";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "NIMBORAX.CFG item 8 (modem set-up string) \"ATX4DT19005550123\" dials (the D command at "
       "character 5): a run dials the number in NIMBORAX_PHONE, and only that"},
      {"a pre-open command that dials",
       [](const WorkDir& dir) {
         // Item 1 switches the pre-open commands on; with the fixture's "N" they are off. Item 4
         // is the third of these commands. The semicolon at its end would bring a modem back to
         // command mode after dialling, but the number would be dialled all the same.
         ConfigItems cfg;
         cfg[1] = "Y";
         cfg[4] = "ATDT19005550124;";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "NIMBORAX.CFG item 4 (pre-open command 3) \"ATDT19005550124;\" dials"},
      // Written, not sparse: 300 MB that the readers stop reading at the item's bound.
      {"an item of 300 MB",
       [](const WorkDir& dir) {
         // 300 << 20 is 314572800 bytes, more than the memory bound at the end of this test, so a
         // reader that kept the whole item would be caught there. The object with the large string
         // is gone when this step returns, before a child is started.
         ConfigItems cfg;
         cfg[8] = std::string(300 << 20, 'E');
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "NIMBORAX.CFG item 8 (modem set-up string) holds more than the 255 bytes it may"},
  };
  FarEnd line;
  WorkDir locks;
  holdLocks(locks, line);
  // A second lock directory, whose mode 0777 gives everyone write access and leaves the sticky bit
  // off. It is kept apart from the one with the held locks so that each case meets one fault.
  WorkDir openLocks;
  ASSERT_EQ(::chmod(openLocks.path().c_str(), 0777), 0);
  // Used both for the values in the environment and for the expected words, so the path given to
  // the program and the path looked for in its message agree.
  const auto filled = [&](const std::string& text) {
    return replaceAll(replaceAll(replaceAll(replaceAll(text, "@PTY@", line.path), "@PID@",
                                            std::to_string(getpid())),
                                 "@OPENLOCKS@", openLocks.path()),
                      "@LOCKS@", locks.path());
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    WorkDir dir;
    writeFixture(dir);
    c.breakIt(dir);
    // Taken once for both children: the comparison at the end of the loop covers the check and the
    // run together.
    const auto before = snapshot(dir);
    EnvList env = quietOn(line.path);
    for (const auto& [name, value] : c.env) env.emplace_back(name, filled(value));
    // The check goes first and the run follows in the same directory with the same environment, so
    // a difference in their words cannot come from a difference in what they were given.
    const HeadlessResult check =
        runHeadless({NIMBORAX_BIN, "--check", c.channel}, dir.path(), env, kLimit);
    const HeadlessResult run = runHeadless({NIMBORAX_BIN, c.channel}, dir.path(), env, kLimit);
    ASSERT_TRUE(check.exited && run.exited);
    // The two statuses differ for the same fault: the check grades it as an error with 2, while
    // the run reports it on standard error and ends with 0.
    EXPECT_EQ(check.status, 2) << check.out;
    EXPECT_EQ(run.status, 0) << "a fault of the channel's set-up is a run's end";
    // The run's reason, without the pointer to the check that ends some of them.
    std::string reason = run.err;
    // Requires the run's message to have its prefix and its line end before both are cut off by
    // fixed lengths.
    ASSERT_TRUE(reason.starts_with("nimborax: ") && reason.ends_with("\n")) << reason;
    // The prefix "nimborax: " has 10 characters and the line end 1, hence the 11 taken from the
    // size: of the 14 bytes "nimborax: abc\n" the 3 bytes "abc" remain.
    reason = reason.substr(10, reason.size() - 11);
    // The pointer is 30 characters long with its leading blank. It makes sense only in the run's
    // message, and the check does not print it, so leaving it on would make the search below fail.
    if (reason.ends_with(" (nimborax --check tells more)")) reason.resize(reason.size() - 30);
    EXPECT_NE(reason.find(filled(c.words)), std::string::npos) << reason;
    // The line break and "error: " before the reason tie it to the start of a finding, so the same
    // words further inside some other text would not do. More may follow the reason, such as what
    // the run then does.
    EXPECT_NE(unwrapped(check.out).find("\nerror: " + reason), std::string::npos)
        << reason << "\n" << check.out;
    EXPECT_EQ(line.received(), "") << "nothing reaches the line";
    EXPECT_EQ(snapshot(dir), before) << "no file is made, changed or removed";
  }
  // The figure is the largest resident size, in kB, that a child waited for by this process has
  // reached, so 256 * 1024 means 256 MiB. It covers the children started before this test in the
  // same process as well. The sparse files of 2 GB and the item of 300 MB would each exceed it if
  // they were read into memory.
  rusage children {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 256L * 1024) << "kB at the peak of a child";
}

// Gives the directory and every file in it to `uid`, as a host's user keeps it.
void giveTo(const WorkDir& dir, uid_t uid, gid_t gid) {
  ASSERT_EQ(::chown(dir.path().c_str(), uid, gid), 0);
  // Files are changed one by one and links by lchown, which changes the link itself and not what
  // it points to. What is added to the directory later keeps the owner who made it, and two cases
  // below rely on that order.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
}

// The rights of the identity a run uses, asked by the run and by --check alike: a run as a
// user of its own (a service) meets the device's and the lock directory's rights, a run as
// root in a user's directory that user's own, and each is said in the same words, with the
// owner, the group and what to do, before anything reaches the line.
TEST(CheckTest, RefusesWhatTheRunsIdentityMayNotUseInTheRunsWords) {
  // Without root neither another user can be made nor files given away, so the test is skipped and
  // not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "a second user is made with useradd, as root";
  nx::SystemUser user{"c"};
  ASSERT_TRUE(user.made()) << "useradd failed";
  FarEnd line;
  WorkDir locks;
  // The lock directory stays root's with mode 0755: the user may enter it but not create a file
  // there, which is the fault of one of the cases.
  ASSERT_EQ(::chmod(locks.path().c_str(), 0755), 0);
  const std::string asUser = user.name();
  struct Refused {
    const char* why;
    // Decides whose rights are met: with true the program is started under the user's identity,
    // with false it is started by root in a directory that belongs to the user.
    bool runAsUser;  // else as root, in the user's directory
    std::function<void(const WorkDir&)> breakIt;
    std::string words;
    EnvList env = {};
  };
  // Sets owner and mode of the one pty that the cases share, so what a case sets stays in force
  // for the next, and each case calls this itself. The first case passes group 20, and its
  // expected words need the system to call that group dialout.
  const auto deviceMode = [&](mode_t mode, gid_t group) {
    ASSERT_EQ(::chown(line.path.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(line.path.c_str(), mode), 0);
  };
  // Built from the user just made, since both the number and the name can differ from one system
  // to the next.
  const std::string who = "user " + std::to_string(user.uid()) + " (" + asUser + ")";
  const Refused cases[] = {
      {"a device of group dialout, which the user is not in", true,
       [&](const WorkDir&) { deviceMode(0660, 20); },
       "cannot open @PTY@: Permission denied: it belongs to user root and group dialout "
       "(crw-rw----), and " + who + " may not read and write it; add the user to group "
       "dialout (usermod -aG dialout " + asUser + ")"},
      {"a device that only root may use", true, [&](const WorkDir&) { deviceMode(0600, 0); },
       "cannot open @PTY@: Permission denied: it belongs to user root and group root "
       "(crw-------), and " + who + " may not read and write it; let a group of the user "
       "read and write it (a udev rule)"},
      {"a lock directory only root may write", true,
       [&](const WorkDir&) { deviceMode(0666, 0); },
       "cannot lock @PTY@: cannot make lock files in @LOCKS@: Permission denied: it belongs "
       "to user root and group root (drwxr-xr-x), and " + who + " may not write it; set "
       "NIMBORAX_LOCK_DIR to a lock directory that a group of the user may write",
       {{"NIMBORAX_LOCK_DIR", "@LOCKS@"}}},
      // Root asks with the owner's rights: "missing; a run creates it" was root's answer.
      {"item 5 in a folder of root's that the directory's owner may not enter", false,
       [&](const WorkDir& dir) {
         // The device is set up first so that the previous case's mode does not linger.
         deviceMode(0620, 5);
         // Made by root after the rest of the directory was given to the user, so it stays root's,
         // and mode 0700 shuts the user out. The program is started by root, who could read the
         // file, so "Permission denied" shows that the owner's rights were applied.
         ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
         std::filesystem::rename(dir.file("CHANNELS.DAT"), dir.file("sub/CHANNELS.DAT"));
         ConfigItems cfg;
         cfg[5] = "sub/CHANNELS.DAT";
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       "cannot open sub/CHANNELS.DAT: Permission denied"},
      // Found only when the outcome was to be stored, after a whole call, before.
      {"an outcome record of a third user's that all may write", false,
       [&](const WorkDir& dir) {
         // The fault lies in the owner alone: mode 0666 would let the directory's owner read and
         // write the file, yet it is refused because it belongs to neither that owner nor a user
         // the message accepts.
         deviceMode(0620, 5);
         dir.write("NIMBORAX.DAT", std::string(4, '\0'));
         ASSERT_EQ(::chown(dir.file("NIMBORAX.DAT").c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(dir.file("NIMBORAX.DAT").c_str(), 0666), 0);
       },
       "NIMBORAX.DAT belongs to user 65534, not to the directory's owner (uid " +
           std::to_string(user.uid()) + "): refused"},
  };
  const auto filled = [&](const std::string& text) {
    return replaceAll(replaceAll(text, "@PTY@", line.path), "@LOCKS@", locks.path());
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    WorkDir dir;
    writeFixture(dir);
    // The directory must be given away before the case acts on it. The other way round, the folder
    // made by root and the record of the third user would be handed to the directory's owner, and
    // the fault would be gone.
    ASSERT_NO_FATAL_FAILURE(giveTo(dir, user.uid(), user.gid()));
    // The steps hold ASSERTs of their own, which only leave the step; this stops the test if one
    // of them failed, so the program is not judged on a half-made case.
    ASSERT_NO_FATAL_FAILURE(c.breakIt(dir));
    const auto before = snapshot(dir);
    EnvList env = quietOn(line.path);
    for (const auto& [name, value] : c.env) env.emplace_back(name, filled(value));
    std::vector<std::string> program = {NIMBORAX_BIN};
    // setpriv takes on the user and group and then starts the program in its place. --init-groups
    // loads the user's groups from the system's list, so root's own supplementary groups do not
    // open the device to the child.
    if (c.runAsUser)
      program = {"/usr/bin/setpriv", "--reuid=" + asUser, "--regid=" + std::to_string(user.gid()),
                 "--init-groups", NIMBORAX_BIN};
    // Both command lines share the same beginning, so the check and the run act under the same
    // identity.
    std::vector<std::string> checkArgs = program, runArgs = program;
    checkArgs.insert(checkArgs.end(), {"--check", "1"});
    runArgs.push_back("1");
    const HeadlessResult check = runHeadless(checkArgs, dir.path(), env, kLimit);
    const HeadlessResult run = runHeadless(runArgs, dir.path(), env, kLimit);
    ASSERT_TRUE(check.exited && run.exited);
    EXPECT_EQ(check.status, 2) << check.out;
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole message is compared here, not a part of it, so the advice at its end must be right
    // as well.
    EXPECT_EQ(run.err, "nimborax: " + filled(c.words) + "\n");
    // The check carries the run's complete sentence and then adds the consequence. The search is
    // made in the joined text because the user's name and the paths move the line breaks.
    EXPECT_NE(unwrapped(check.out).find("\nerror: " + filled(c.words) + ": " +
                                        "a run ends with a fatal error before it opens the line"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(line.received(), "") << "nothing reaches the line";
    EXPECT_EQ(snapshot(dir), before) << "no file is made, changed or removed";
  }
}

// A run that cannot take the directory owner's identity (a service manager that leaves it no
// capability to) is refused before it starts: exit status 2, the reason and a run-log line.
TEST(CheckTest, ARunWithoutTheOwnersIdentityIsRefusedWithItsStatusAndLogLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "the directory is made another user's, as root";
  nx::SystemUser user{"i"};
  ASSERT_TRUE(user.made()) << "useradd failed";
  FarEnd line;
  // The log gets a directory of its own. Written into the working directory, it would be a new
  // file there and the comparison of the two snapshots would fail.
  WorkDir dir, logs;
  writeFixture(dir);
  ASSERT_NO_FATAL_FAILURE(giveTo(dir, user.uid(), user.gid()));
  const auto before = snapshot(dir);
  EnvList env = quietOn(line.path);
  // Stands behind the entry in quietOn that unsets the variable, and so switches the run log on
  // for this one test.
  env.emplace_back("NIMBORAX_LOG", logs.file("run.log"));
  // With setuid and setgid out of the bounding set, the program started by setpriv still has user
  // 0 but cannot regain these two capabilities. Its attempt to become the directory's owner then
  // gets "Operation not permitted".
  const HeadlessResult run = runHeadless(
      {"/usr/bin/setpriv", "--bounding-set=-setuid,-setgid", NIMBORAX_BIN, "1"}, dir.path(), env,
      kLimit);
  ASSERT_TRUE(run.exited);
  // Differs from the 0 with which a run ends over a fault in the channel's set-up: this one is
  // refused before it starts.
  EXPECT_EQ(run.status, 2);
  const std::string reason = "cannot act as the directory's owner, user " +
                             std::to_string(user.uid()) + ": Operation not permitted";
  EXPECT_EQ(run.err, "nimborax: " + reason + "\n");
  const std::string log = logs.read("run.log");
  // The line is looked for from the channel on, and what stands before that in the log is left
  // open. The reason must be the same as on standard error.
  EXPECT_NE(log.find(" channel 1: refused (byte unchanged), after 0.0 s, 0 sets fetched: " +
                     reason + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(line.received(), "");
  EXPECT_EQ(snapshot(dir), before);
}

// A lock directory such as /run/lock can be written by anyone: the check reads a lock file
// as the run does, a small part of it, so a sparse one of 2 GB costs it nothing.
TEST(CheckTest, ReadsALockFileAsTheRunDoes) {
  WorkDir dir, locks;
  writeFixture(dir);
  FarEnd line;
  const std::string pts = line.path.substr(line.path.rfind('/') + 1);
  // The same two names that holdLocks uses, but with no PID in them: the files are stretched from
  // empty to 2147483648 bytes and read as zeros. 2LL keeps the shift in a 64-bit type, as the
  // value does not fit an int.
  for (const std::string& name : {"LCK..pts_" + pts, "LCK.." + pts}) {
    locks.write(name, "");
    std::filesystem::resize_file(locks.file(name), 2LL << 30);
  }
  EnvList env = quietOn(line.path);
  env.emplace_back("NIMBORAX_LOCK_DIR", locks.path());
  const HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(), env, kLimit);
  ASSERT_TRUE(r.exited) << r.out;
  // A status of 0 means that these files count neither as a held lock nor as something to warn
  // about.
  EXPECT_EQ(r.status, 0) << r.out;
  rusage children {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  // 256 MiB is an eighth of one lock file's length, so a check that loaded such a file whole would
  // exceed the bound.
  EXPECT_LT(children.ru_maxrss, 256L * 1024) << "kB at the peak of a child";
}

// A FIFO or a device where a run reads a file is told at once, as the run itself refuses it,
// never waited on.
TEST(CheckTest, ReportsAFifoOrADeviceWithoutWaitingOnIt) {
  WorkDir dir;
  writeFixture(dir);
  std::filesystem::remove(dir.file("NIMBORAX.AIR"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // check that simply opened the file would run into the time limit and fail the next ASSERT.
  ASSERT_EQ(::mkfifo(dir.file("NIMBORAX.AIR").c_str(), 0666), 0);
  std::filesystem::remove(dir.file("HEADER.REC"));
  // /dev/zero has no end, so a reader that went on to the end of the file would not finish. It is
  // reached through a link, which shows that what counts is the file behind the name.
  std::filesystem::create_symlink("/dev/zero", dir.file("HEADER.REC"));
  FarEnd line;
  const EnvList env = quietOn(line.path);
  const HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(), env, kLimit);
  ASSERT_TRUE(r.exited) << r.out;
  // The status comes from the request list, which is an error. The header is only a warning: with
  // the list unread it is not known whether a set asks for Recreational.
  EXPECT_EQ(r.status, 2);
  const std::string out = unwrapped(r.out);
  EXPECT_NE(out.find("error: NIMBORAX.AIR is not a regular file (a FIFO): a run ends with a "
                     "fatal error before it opens the line"),
            std::string::npos)
      << r.out;
  EXPECT_NE(out.find("warning: HEADER.REC is not a regular file (a device): a run whose sets "
                     "ask for Recreational reports ends with a fatal error before it opens the "
                     "line"),
            std::string::npos)
      << r.out;
}

// The check reads a list of any length in one pass: 80,000 sets (a run fetches the first
// 1000) are read well within the bound, which a check whose cost grows with the square of the
// sets (each set's line counted from the start of the file) is far beyond.
TEST(CheckTest, ReadsALongRequestListInOnePass) {
  WorkDir dir;
  writeFixture(dir);
  std::string list;
  // The number added to 100000 keeps the identifiers at seven characters and unique, from K100000
  // to K179999. Each line has 17 bytes, so the list comes to 1360000 bytes.
  for (int i = 0; i < 80000; ++i) list += "K" + std::to_string(100000 + i) + ",Y,N,Y,N\r\n";
  dir.write("NIMBORAX.AIR", list);
  FarEnd line;
  const EnvList env = quietOn(line.path);
  const HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(), env, kLimit);
  // The time limit is the actual measurement of this test: a check that takes too long is seen as
  // a child that did not exit.
  ASSERT_TRUE(r.exited) << "80,000 sets not checked within " << kLimit << " s";
  // A list that is too long is a warning and no error, since a run still fetches the first 1000
  // sets. Both kinds the sets ask for, Local and Zone, have their header in the fixture.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(unwrapped(r.out).find("warning: NIMBORAX.AIR holds 80000 sets: a run fetches the "
                                  "first 1000 and never reads the rest (from line 1001)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  1000  1000  \"K100999\""), std::string::npos);
}

// The run log, the trace and the lock directory behind a link of another user, in that user's
// own directory: the check warns of each, naming the link and its owner.
TEST(CheckTest, WarnsOfAnotherUsersLinkToTheRunsOwnFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "links are made another user's as root";
  WorkDir dir, hers;
  writeFixture(dir);
  // A group of -1 leaves the group as it is; only the owner changes, to a user number that needs
  // no account on the system.
  ASSERT_EQ(::chown(hers.path().c_str(), 1001, static_cast<gid_t>(-1)), 0);
  for (const char* name : {"run.log", "lock"}) {
    // The links point to a directory that exists, and lchown then gives the link itself to the
    // other user. The owner of the link is what the messages must name, not that of its target.
    ASSERT_EQ(::symlink("/tmp", hers.file(name).c_str()), 0);
    ASSERT_EQ(::lchown(hers.file(name).c_str(), 1001, static_cast<gid_t>(-1)), 0);
  }
  FarEnd line;
  // Written out and not taken from quietOn, because the log, the trace and the lock directory are
  // the subject here. The log and the trace share one link, so the same path must appear in two
  // different warnings.
  const EnvList env = {{"NIMBORAX_PORT_1", line.path}, {"NIMBORAX_LOCK_DIR", hers.file("lock")},
                       {"NIMBORAX_TRACE", hers.file("run.log")},
                       {"NIMBORAX_LOG", hers.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}};
  const HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(), env, kLimit);
  ASSERT_TRUE(r.exited) << r.out;
  const std::string out = unwrapped(r.out);
  // Each warning must state its own consequence: without the lock directory a run ends before it
  // opens the line, while without the log or the trace it goes on.
  for (const std::string& warning :
       {"warning: the lock directory: " + hers.file("lock") + " is a link owned by user 1001: "
            "refused: a run ends with a fatal error before it opens the line",
        "warning: the run log: " + hers.file("run.log") + " is a link owned by user 1001: "
            "refused: a run goes on without it",
        "warning: the trace: " + hers.file("run.log") + " is a link owned by user 1001: "
            "refused: a run goes on without it"})
    EXPECT_NE(out.find(warning), std::string::npos) << warning << "\n" << r.out;
}

}  // namespace
}  // namespace e2e
