#include "core/file_bytes.h"

#include <gtest/gtest.h>

#include "fakes/test_run.h"

namespace nx {
namespace {

using namespace std::string_literals;

FileBytes loaded(const std::string& bytes) {
  writeFile("F.TXT", bytes);
  FileBytes file;
  const PlatformStatus loaded = file.load("F.TXT");
  EXPECT_TRUE(loaded) << loaded.message;
  return file;
}

// How --check names a file's line ends: the readers end a line at CR LF or a lone CR, never
// at a lone LF, and nothing after a byte 26 counts.
TEST(FileBytes, LineEndsAsTheReadersTakeThem) {
  struct Case {
    std::string bytes;
    const char* described;
    bool troubling;
  };
  const Case kCases[] = {
      {"", "no line end", false},
      {"A,B", "no line end", false},
      {"A\r\nB\r\n", "CR LF line ends", false},
      {"A\rB\r", "CR line ends", false},
      {"A\r\nB\rC\r\n", "CR LF and CR line ends", false},
      {"A\nB\n", "LF-only line ends", true},
      {"A\r\nB\nC\rD\n", "mixed line ends (2 CR LF or CR, 2 LF alone)", true},
      {"A\r\n\x1a" "B\nC\n"s, "CR LF line ends", false},  // the file ends at byte 26
      {"A\r", "CR line ends", false},                     // a CR as the last byte
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const LineEnds ends = loaded(c.bytes).lineEnds();
    EXPECT_EQ(ends.describe(), c.described);
    EXPECT_EQ(ends.troubling(), c.troubling);
  }
}

// Lines are counted as an editor shows them, so that --check points where the operator looks.
TEST(FileBytes, LineOfAnOffsetAndBlanksSkipped) {
  TempDir dir;
  const FileBytes file = loaded("A\r\nB\rC\nD   E");
  const struct {
    std::size_t offset;
    long line;
  } kLines[] = {{0, 1}, {2, 1}, {3, 2}, {5, 3}, {7, 4}, {100, 4}};
  for (const auto& l : kLines) EXPECT_EQ(file.lineOf(l.offset), l.line) << "offset " << l.offset;
  EXPECT_EQ(file.skipBlanks(8), 11u);
  EXPECT_EQ(file.skipBlanks(11), 11u);
  EXPECT_EQ(file.skipBlanks(12), 12u) << "the end of the file";
}

TEST(FileBytes, AFileThatCannotBeReadSaysWhy) {
  TempDir dir;
  FileBytes file;
  const PlatformStatus loaded = file.load("MISSING.TXT");
  EXPECT_FALSE(loaded);
  EXPECT_NE(loaded.message.find("MISSING.TXT"), std::string::npos) << loaded.message;
}

}  // namespace
}  // namespace nx
