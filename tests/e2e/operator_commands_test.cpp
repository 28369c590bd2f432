// The operator's commands beside a run: --help, --version and a bad option. None of them
// opens the line or touches a file of the working directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/child_process.h"
#include "e2e/work_dir.h"
#include "fakes/system_user.h"

namespace e2e {
namespace {

// Passed as the limit of each child run in these tests. A test asserts `exited` before it reads a
// status, so a program that hangs fails there and not on a misleading comparison.
constexpr double kLimit = 10.0;

// Each test starts in a fresh directory holding exactly two files, the configuration and an
// outcome record with a known fill. It runs the real binary there and then checks that both the
// record and the number of files are unchanged.
struct OperatorCommandsTest : ::testing::Test {
  void SetUp() override {
    dir.write("NIMBORAX.CFG", ConfigItems().text());
    dir.write("NIMBORAX.DAT", outcomeBefore);
  }
  void expectNothingTouched() {
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    // Counts every directory entry, so a file added in SetUp, or by a test before this check, must
    // also change the expected 2.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2) << "no file created";
  }
  WorkDir dir;
  // Initialized when the fixture is constructed, so it is ready when SetUp writes it. All 64 bytes
  // are 7, which makes any rewritten byte show up.
  const std::string outcomeBefore = std::string(64, '\x07');
};

TEST_F(OperatorCommandsTest, VersionIsTheProjectVersionAndNamesTheBoxTitle) {
  HeadlessResult r =
      runHeadless({NIMBORAX_BIN, "--version"}, dir.path(), {{"LC_ALL", "C.UTF-8"}}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("nimborax ") + NIMBORAX_VERSION +
                       "\nstatus box title: \"Nimborax 1.15\u03b101\" (the version of the DOS "
                       "program this one ports)\n");
  EXPECT_EQ(r.err, "");
  expectNothingTouched();
}

// -h and -V, the short forms of terminal programs, as the whole first argument only.
TEST_F(OperatorCommandsTest, ShortOptionsAreHelpAndVersion) {
  struct Case {
    // `same` is the long form whose output must match; left empty, it marks a case that must be
    // refused.
    std::vector<std::string> args, same;
    int status;
  };
  const Case cases[] = {
      {{"-h"}, {"--help"}, 0},
      {{"-V"}, {"--version"}, 0},
      {{"-h", "3"}, {}, 2},
      {{"-V", "x"}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HeadlessResult r = runHeadless(argv, dir.path(), {}, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    if (c.same.empty()) {
      EXPECT_TRUE(r.err.starts_with("nimborax: " + c.args[0] + " takes no argument\n")) << r.err;
    } else {
      // The long form runs in the same directory and serves as the expected text, so a change of
      // wording needs no edit here.
      HeadlessResult l = runHeadless({NIMBORAX_BIN, c.same[0]}, dir.path(), {}, kLimit);
      EXPECT_EQ(r.out, l.out);
      EXPECT_EQ(r.err, "");
    }
    expectNothingTouched();
  }
}

// --status on the real binary reads NIMBORAX.DAT and the log and writes nothing.
TEST_F(OperatorCommandsTest, StatusReadsTheOutcomeRecordAndTheLog) {
  dir.write("run.log", "2026-12-23T17:00:00+0000 channel 2: busy (byte 1), after 3.1 s, 0 sets "
                       "fetched: the number is busy\n"
                       // beyond every whole number a channel can have: no channel's
                       "2026-12-23T17:01:00+0000 channel 9223372036854775807: bad channel (byte "
                       "unchanged), after 0.0 s, 0 sets fetched\n");
  HeadlessResult r =
      runHeadless({NIMBORAX_BIN, "--status"}, dir.path(), {{"NIMBORAX_LOG", "run.log"}}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("      2     7  unknown byte 7       2026-12-23T17:00:00+0000  busy: the "
                       "number is busy\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

// The run log is the run's own: --status as root in a directory of a user's reads a log of
// root's (0600, in a directory only root may enter) as the run that wrote it, not as that
// user; NIMBORAX.DAT, the directory's file, is still read as the user.
TEST_F(OperatorCommandsTest, StatusReadsTheRunLogAsTheRunWritesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "the directory's owner is a real user made as root";
  nx::SystemUser owner{"s"};
  ASSERT_TRUE(owner.made()) << "useradd failed";
  WorkDir logs;
  ASSERT_EQ(::chmod(logs.path().c_str(), 0700), 0);
  logs.write("run.log", "2026-12-23T17:00:00+0000 channel 2: busy (byte 1), after 3.1 s, 0 sets "
                        "fetched: the number is busy\n");
  ASSERT_EQ(::chmod(logs.file("run.log").c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), dir.file("NIMBORAX.DAT"), dir.file("NIMBORAX.CFG")})
    ASSERT_EQ(::chown(path.c_str(), owner.uid(), owner.gid()), 0) << path;
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--status"}, dir.path(),
                                 {{"NIMBORAX_LOG", logs.file("run.log")}}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("      2     7  unknown byte 7       2026-12-23T17:00:00+0000  busy: the "
                       "number is busy\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(::chmod(dir.file("NIMBORAX.DAT").c_str(), 0600), 0);
  ASSERT_EQ(::chown(dir.file("NIMBORAX.DAT").c_str(), 0, 0), 0);
  r = runHeadless({NIMBORAX_BIN, "--status"}, dir.path(), {}, kLimit);
  EXPECT_EQ(r.status, 2) << "root's NIMBORAX.DAT read as the directory's owner: " << r.out;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

// A sparse NIMBORAX.DAT of 2 GB (any user can make one): --status reads the 64 bytes it
// shows, and its memory stays that of a small file.
TEST_F(OperatorCommandsTest, StatusOfAHugeSparseRecordReadsOnlyTheBytesItShows) {
  std::filesystem::resize_file(dir.file("NIMBORAX.DAT"), 2LL << 30);
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--status"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("holds the bytes of channels 1 to 64\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + std::to_string((2LL << 30) - 65) +
                       " more bytes beyond byte 65, which no run writes\n"),
            std::string::npos)
      << r.out;
  rusage children {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 256L * 1024) << "kB at the peak of a child";
}

TEST_F(OperatorCommandsTest, HelpNamesEveryOptionAndSetting) {
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--help"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: nimborax CHANNEL\n")) << r.out;
  for (const char* word : {"--check [CHANNEL]", "--status", "--show", "-h, --help", "-V, --version",
                           "NIMBORAX_PORT_<p>",
                           "NIMBORAX_PHONE", "NIMBORAX_LOG", "NIMBORAX_SYSLOG",
                           "NIMBORAX_TRACE", "NIMBORAX_REPORT_MAX_BYTES",
                           "NIMBORAX_REPORT_MAX_SECONDS", "0600", "NIMBORAX.DAT", "Exit status"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  // Every default is the program's own constant, put in where the text names it.
  for (const char* value : {"(1 to 64)", "the 13 settings", "(default 18005550199)",
                            "default /var/lock)", "line: user (the default)",
                            "16777216 bytes and 1800 seconds", "2 aborted by the user"})
    EXPECT_NE(r.out.find(value), std::string::npos) << value;
  EXPECT_EQ(r.out.find('{'), std::string::npos) << "a default left unfilled: " << r.out;
  for (std::size_t at = 0, next; (next = r.out.find('\n', at)) != std::string::npos; at = next + 1)
    EXPECT_LE(next - at, 80u) << "a line wider than a terminal: " << r.out.substr(at, next - at);
  EXPECT_EQ(r.err, "");
  expectNothingTouched();
}

// --help and --version read no file of the working directory, so they answer even where
// the directory has gone (and its owner cannot be taken).
TEST_F(OperatorCommandsTest, HelpAndVersionAnswerInADirectoryThatIsGone) {
  for (const char* option : {"--help", "-V"}) {
    SCOPED_TRACE(option);
    const std::string gone = dir.path() + "/gone";
    const std::string script = "mkdir \"$1\" && cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"";
    HeadlessResult r = runHeadless({"/bin/sh", "-c", script, "sh", gone, NIMBORAX_BIN, option},
                                   dir.path(), {}, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("nimborax"), std::string::npos) << r.out;
  }
}

TEST_F(OperatorCommandsTest, BadOptionsAreRefusedWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "nimborax: unknown option --frobnicate\n"},
      {{"--version", "3"}, "nimborax: --version takes no argument\n"},
      {{"--help", "x"}, "nimborax: --help takes no argument\n"},
      {{"--check", "1", "2"}, "nimborax: --check takes one channel number at most\n"},
      {{"--status", "1"}, "nimborax: --status takes no argument\n"},
      {{"--show"}, "nimborax: --show needs a display file (nimborax --show LOCAL.1)\n"},
      {{"--show", "--color", "sometimes", "LOCAL.1"},
       "nimborax: --color takes auto, always or never, not sometimes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HeadlessResult r = runHeadless(argv, dir.path(), {}, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with(c.reason)) << r.err;
    EXPECT_NE(r.err.find("Usage: nimborax CHANNEL"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    expectNothingTouched();
  }
}

// --show prints a display file as the host's callers see it: each colour code (byte 3 and
// 0-9, A-F in either case) a terminal colour, or nothing in plain text (the default when the
// output is no terminal); every byte 128-255 its code page 437 character in UTF-8; the
// other control bytes their pictures, never controls; CR LF a line end.
TEST_F(OperatorCommandsTest, ShowPrintsDisplayFilesAsTheCallersSeeThem) {
  const std::string codes = "0123456789ABCDEFabcdef";
  // The SGR foreground of each text colour 0-15, as a terminal shows the host's colours.
  const int sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  std::string file, coloured, plain;
  for (const char c : codes) {
    file += std::string("\x03") + c + "x";
    const int colour = c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
    coloured += "\x1b[0;" + std::to_string(sgr[colour]) + "mx";
    plain += "x";
  }
  file += "\r\n";
  coloured += "\x1b[0m\n";
  plain += "\n";
  for (int b = 128; b < 256; ++b) file += static_cast<char>(b);
  file += "\r\n\x1b[2J\x07\ttab\r\n";
  const std::string high =
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0\n"
      "←[2J•\ttab\n";
  dir.write("LOCAL.1", file);
  dir.write("REC.2", "\x03" "7one line\r\n");

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--show", "LOCAL.1"}, plain + high},
      {{"--show", "--color", "never", "LOCAL.1"}, plain + high},
      {{"--show", "--color=always", "LOCAL.1"}, coloured + high},
      {{"--show", "--color", "auto", "REC.2", "LOCAL.1"},
       "-- REC.2 --\none line\n\n-- LOCAL.1 --\n" + plain + high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HeadlessResult r = runHeadless(argv, dir.path(), {}, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--show", "NONE.1", "REC.2"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 2) << "a file that cannot be shown";
  EXPECT_EQ(r.out, "-- NONE.1 --\n\n-- REC.2 --\none line\n") << "the others still are";
  EXPECT_EQ(r.err, "nimborax: cannot open NONE.1: No such file or directory\n");
}

}  // namespace
}  // namespace e2e
