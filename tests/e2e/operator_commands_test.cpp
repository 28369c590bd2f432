// The operator's commands beside a run: --help, --version and a bad option. None of them
// opens the line or touches a file of the working directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/child_process.h"
#include "e2e/work_dir.h"

namespace e2e {
namespace {

constexpr double kLimit = 10.0;

struct OperatorCommandsTest : ::testing::Test {
  void SetUp() override {
    dir.write("NIMBORAX.CFG", ConfigItems().text());
    dir.write("NIMBORAX.DAT", outcomeBefore);
  }
  void expectNothingTouched() {
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2) << "no file created";
  }
  WorkDir dir;
  const std::string outcomeBefore = std::string(64, '\x07');
};

TEST_F(OperatorCommandsTest, VersionIsTheProjectVersion) {
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--version"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("nimborax ") + NIMBORAX_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  expectNothingTouched();
}

TEST_F(OperatorCommandsTest, HelpNamesEveryOptionAndSetting) {
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--help"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: nimborax CHANNEL\n")) << r.out;
  for (const char* word : {"--check [CHANNEL]", "--help", "--version", "NIMBORAX_PORT_<p>",
                           "NIMBORAX_PHONE", "NIMBORAX_LOG", "NIMBORAX_SYSLOG",
                           "NIMBORAX_TRACE", "0600", "NIMBORAX.DAT", "Exit status"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  for (std::size_t at = 0, next; (next = r.out.find('\n', at)) != std::string::npos; at = next + 1)
    EXPECT_LE(next - at, 80u) << "a line wider than a terminal: " << r.out.substr(at, next - at);
  EXPECT_EQ(r.err, "");
  expectNothingTouched();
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

}  // namespace
}  // namespace e2e
