/*
 * Pins down how text files are split into fields and lines, how lines are written, and how numbers
 * and the command tail pass to and from text. Most reading tests go through one table of file
 * contents, operation letters and expected results, which readAll plays against a real file. The
 * same table is used again to show that reading a line in pieces agrees with reading it whole. The
 * later tests cover the writer and the plain conversions, the last one joining two of them as a
 * channel number given in two arguments.
 */
#include "core/text_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "core/run_context.h"

namespace nx {
namespace {

using namespace std::string_literals;

// Reads a file with a sequence of operations and writes each result as text:
//   T text field, N number field, C one-character field, L whole line, E end-of-file test.
// A FatalError shows as "FATAL" and ends the sequence.
std::vector<std::string> readAll(const std::string& bytes, const std::string& ops) {
  // Replaces the file of the case before, so one temporary directory can serve a whole table.
  writeFile("IN.TXT", bytes);
  TextReader in("IN.TXT");
  std::vector<std::string> out;
  for (char op : ops) {
    try {
      switch (op) {
        case 'T': out.push_back(readTextField(in)); break;
        case 'N': {
          char buf[32];
          // Prints whole numbers without a decimal point, so 12 is expected as "12" in the table.
          std::snprintf(buf, sizeof buf, "%g", readNumberField(in));
          out.push_back(buf);
          break;
        }
        case 'C': out.push_back(std::string(1, readCharField(in))); break;
        case 'L': out.push_back(readWholeLine(in)); break;
        // The end test is an operation like the others, so a table row can also show that it takes
        // nothing from the file.
        case 'E': out.push_back(atFileEnd(in) ? "<end>" : "<more>"); break;
      }
    } catch (const FatalError&) {
      out.push_back("FATAL");
      // Leaves the loop over the operations, unlike the breaks above, which leave only the switch.
      // The results read before the failure are kept.
      break;
    }
  }
  return out;
}

struct ReadCase {
  const char* what;
  std::string file;
  // One letter for each read, in order; all act on the same reader, so each starts where the last
  // one stopped.
  std::string ops;
  // One entry for each operation carried out. It is shorter than ops only where "FATAL" stands
  // before the last one.
  std::vector<std::string> expected;
};

// Literals are split after \x1a because a following "b" or "c" would be taken as a further hex
// digit. Rows with byte 0 need the s suffix, as a plain literal would end at that byte when made
// into a string.
const ReadCase kReadCases[] = {
    {"two text fields with blanks around", "  abc  ,  def  \r\n", "TTE", {"abc", "def", "<end>"}},
    {"the same line whole", "  abc  ,  def  \r\nx", "LL", {"  abc  ,  def  ", "x"}},
    {"numbers split by a blank", "12 34\r\n", "NNE", {"12", "34", "<end>"}},
    {"numbers split by a comma", "12,34\r\n", "NNE", {"12", "34", "<end>"}},
    {"number then a word", "30 seconds\r\nnext\r\n", "NTT", {"30", "seconds", "next"}},
    {"blanks before a number's comma are consumed", "5   ,6\r\n", "NNE", {"5", "6", "<end>"}},
    {"quoted field keeps blanks, commas and line ends", "\" a, b\r\nc \"  ,next\r\n", "TTE",
     {" a, b\r\nc ", "next", "<end>"}},
    {"after a quote one line end is consumed", "\"q\"  \r\n\r\nx", "TTT", {"q", "", "x"}},
    {"after a quote another byte stays", "\"q\"x,y", "TT", {"q", "x"}},
    {"quote without its end runs to the end", "\"abc", "TE", {"abc", "<end>"}},
    {"quote inside a field is text", "a\"b\"c,d", "TT", {"a\"b\"c", "d"}},
    {"quotes do not hold a number field", "\"1,2\"", "NN", {"0", "2"}},
    {"empty line as text", "\r\nx", "TT", {"", "x"}},
    {"empty line as number", "\r\nx", "NT", {"0", "x"}},
    {"empty line as one character", "\r\nx", "CT", {" ", "x"}},
    {"empty line whole", "\r\nx", "LL", {"", "x"}},
    {"one character of two letters", "ab,c", "CC", {"a", "c"}},
    {"leading tabs trimmed, trailing tabs kept", "\t a\t \r\n", "T", {"a\t"}},
    {"case is kept", "MiXeD\r\n", "T", {"MiXeD"}},
    {"last line without a line end", "a\r\nb", "TTE", {"a", "b", "<end>"}},
    {"read after the end fails", "a\r\n", "TT", {"a", "FATAL"}},
    {"number read after the end fails", "", "N", {"FATAL"}},
    {"only blanks before the end fails", "   ", "T", {"FATAL"}},
    {"whole line after the end fails", "a", "LL", {"a", "FATAL"}},
    {"LF alone: a text field runs on, dropping the LFs", "ab\ncd\nef,g\n", "TT",
     {"abcdef", "g"}},
    {"LF alone: a whole line keeps the LFs", "ab\ncd\n", "LE", {"ab\ncd\n", "<end>"}},
    {"LF CR is text in a line", "a\n\rb\rc", "LL", {"a\n\rb", "c"}},
    {"CR after LFs does not end a field", "a\n\rb\rc", "TT", {"ab", "c"}},
    {"a number field collects LFs", "1\n2 3", "NN", {"12", "3"}},
    {"lone CR ends a line", "a\rb\r\n", "LLE", {"a", "b", "<end>"}},
    {"CR CR LF is a line and an empty line", "a\r\r\nb", "LLL", {"a", "", "b"}},
    {"CR CR LF as fields", "a\r\r\nb", "TTT", {"a", "", "b"}},
    {"byte 26 ends the file", "a\r\n\x1a" "b\r\n", "TEE", {"a", "<end>", "<end>"}},
    {"byte 26 inside a field ends it", "ab\x1a" "cd", "TE", {"ab", "<end>"}},
    {"after byte 26 a read fails", "a\x1a" "b", "TT", {"a", "FATAL"}},
    {"byte 26 ends a whole line", "a\x1a" "b", "LE", {"a", "<end>"}},
    {"byte 0 is dropped", "a\0b,\0\0c\r\0\nd"s, "TTT", {"ab", "c", "d"}},
    {"byte 0 in a whole line", "a\0b"s, "L", {"ab"}},
    {"end test does not move", "x", "EEL", {"<more>", "<more>", "x"}},
};

TEST(TextRecords, ReadsFieldsAndLinesByTheRules) {
  TempDir dir;
  for (const ReadCase& c : kReadCases) {
    // Names the failing row, which the comparison of two lists would not do.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readAll(c.file, c.ops), c.expected);
  }
}

TEST(TextRecords, ReadsAcrossBufferBoundaries) {
  TempDir dir;
  // Fields long enough to cross the reader's buffer, with a step back right at a boundary.
  std::string first(4095, 'x');
  // The first CR is byte 4096 and its LF is byte 4097, so the pair is split between two blocks of
  // 4096. The last CR has no LF after it.
  std::string bytes = first + "\r\n" + std::string(5000, 'y') + "\r";
  // To settle that the last CR stands alone, the reader has to look at the "z" behind it, and must
  // still return that byte as the third field.
  auto got = readAll(bytes + "z", "TTTE");
  // Stops the test when an early failure has left fewer results, since the lines below index into
  // them.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], first);
  EXPECT_EQ(got[1], std::string(5000, 'y'));
  EXPECT_EQ(got[2], "z");
}

// A bounded field takes up to its bound, counted in the bytes it collects (leading blanks are
// skipped first; a quoted field's bytes are those between its quotes), and names where a
// longer one began.
TEST(TextRecords, BoundedFieldRefusesALongerOne) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string file;
    bool fits;
  };
  // The third row reaches 255 as 254 letters and a comma, which counts because it stands between
  // quotes. The two leading blanks of the first row do not count.
  const Case cases[] = {
      {"exactly the bound", "  " + std::string(255, 'k') + ",Y", true},
      {"one byte more", "  " + std::string(256, 'k') + ",Y", false},
      {"quoted, with a comma inside", "\"" + std::string(254, 'k') + ",\"", true},
      {"a quote never closed runs on", "\"" + std::string(300, 'k'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("IN.TXT", c.file);
    TextReader in("IN.TXT");
    try {
      EXPECT_EQ(readTextField(in, 255).size(), 255u);
      // Reached only if the read returned, so a row marked as too long fails here when no error
      // was thrown.
      EXPECT_TRUE(c.fits);
    } catch (const FieldTooLong& e) {
      EXPECT_FALSE(c.fits);
      // The offset is where the field begins in the file, its opening quote included. Two blanks
      // before the letters give 2; in the quoted row the first letter is at 1, so the field began
      // at 0.
      EXPECT_EQ(e.offset, c.file.find('k') - (c.file[0] == '"' ? 1 : 0));
      EXPECT_TRUE(std::string(e.what()).starts_with("IN.TXT holds a field of more than 255 bytes"));
    }
  }
}

// Reading lines in pieces of any size gives what whole-line reads give, on every file above
// and on lines that cross the reader's buffer with byte 0, CR after LF and byte 26 about.
TEST(TextRecords, LinePiecesGiveTheWholeLines) {
  TempDir dir;
  std::vector<std::string> files;
  for (const ReadCase& c : kReadCases) files.push_back(c.file);
  files.push_back(std::string(4095, 'x') + "\r\n" + std::string(5000, 'y') + "\n\r\0z\r" + "w");
  files.push_back(std::string(4094, 'x') + "\n\r\r\n\0\0q\r\0\n" + std::string(4100, 'p') + "\x1a" "r");
  // Reads the file as a list of lines. With most at 0 it uses whole-line reads and gives the
  // reference; otherwise it joins pieces of at most that many bytes.
  auto lines = [](const std::string& bytes, std::size_t most) {
    writeFile("IN.TXT", bytes);
    TextReader in("IN.TXT");
    std::vector<std::string> out;
    while (!atFileEnd(in)) {
      if (most == 0) {
        out.push_back(readWholeLine(in));
        continue;
      }
      std::string line, piece;
      // Declared outside the piece loop so that it lasts for one line: when a piece closes with an
      // LF and the next opens with a CR, that CR is still known to be text. A new line starts with
      // it false.
      bool afterLf = false;
      bool ended = false;
      while (!ended) {
        // The result tells whether the line is over, which the size of a piece cannot: a full
        // piece may or may not be the last.
        ended = readLinePiece(in, piece, most, afterLf);
        EXPECT_LE(piece.size(), most);
        line += piece;
      }
      out.push_back(line);
    }
    return out;
  };
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<std::string> whole = lines(files[f], 0);
    // Size 1 cuts between any two bytes of a line, so each pair such as LF CR is split; 65536 is
    // longer than any line here and takes it in one piece.
    for (std::size_t most : {1, 2, 3, 7, 4096, 65536}) {
      SCOPED_TRACE("file " + std::to_string(f) + ", pieces of " + std::to_string(most));
      EXPECT_EQ(lines(files[f], most), whole);
    }
  }
}

TEST(TextRecords, MissingFileIsFatalAndNamesIt) {
  TempDir dir;
  try {
    // The constructor itself opens the file, so the error comes before any read.
    TextReader in("NOFILE.TXT");
    FAIL() << "opened a missing file";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("NOFILE.TXT"), std::string::npos);
  }
}

TEST(TextRecords, WritesLinesAsPlainBytes) {
  TempDir dir;
  {
    TextWriter out("OUT.TXT");
    // Commas and quotes are written as they stand, with nothing added around them. Read back as
    // fields, this line would give "a" and "b"; read as a whole line it comes back unchanged.
    writeTextLine(out, "a, \"b\"");
    writeTextLine(out, std::string(300, 'w'));
    writeTextLine(out, "");
    out.close();
  }
  EXPECT_EQ(readFile("OUT.TXT"), "a, \"b\"\r\n" + std::string(300, 'w') + "\r\n\r\n");
  writeFile("OUT.TXT", "old contents");
  { TextWriter out("OUT.TXT"); }
  // Opening the writer is enough to empty an existing file, even if no line is ever written.
  EXPECT_EQ(readFile("OUT.TXT"), "");
}

TEST(TextRecords, NumberToText) {
  struct Case {
    double value;
    const char* text;
    const char* bare;
  };
  // A number that is not negative carries a blank where the minus sign would stand, and the bare
  // form drops it. Seven significant digits are kept: 9999999 still fits as it is, while 123456789
  // is rounded to 1.234568 and takes an exponent. Negative zero is written without a sign.
  const Case cases[] = {
      {7, " 7", "7"},
      {-3, "-3", "-3"},
      {0, " 0", "0"},
      {-0.0, " 0", "0"},
      {1000, " 1000", "1000"},
      {9999999, " 9999999", "9999999"},
      {2.5, " 2.5", "2.5"},
      {-0.25, "-0.25", "-0.25"},
      {1.0 / 3, " 0.3333333", "0.3333333"},
      {123456789, " 1.234568E+08", "1.234568E+08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(numberToText(c.value), c.text);
    EXPECT_EQ(bareNumber(c.value), c.bare);
  }
}

TEST(TextRecords, NumberScan) {
  struct Case {
    const char* text;
    double value;
  };
  // In a decimal number blanks, tabs and line ends are passed over, so " - 1\t2\r\n3" gives -123.
  // The scan stops at the first character that cannot continue the number and keeps what it has:
  // "1.2.3" gives 1.2, and "1E", with no digits after the E, gives 1. With no digit at all the
  // result is 0.
  const Case cases[] = {
      {" 1 2 ", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"&H10", 16},
      {"&hff", 255},
      {"&O17", 15},
      {"&17", 15},
      {"&H1 0", 1},    // a blank ends a hex number
      {"&18", 1},      // 8 is no octal digit
      {"&X1", 0},
      {"2.5E2", 250},
      {"2.5d2", 250},
      {"1E-2", 0.01},
      {"1e+ 2", 100},
      {"1E", 1},
      {"-4.5", -4.5},
      {"+7", 7},
      {" - 1\t2\r\n3", -123},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"-", 0},
      {"--1", 0},
      {"3,4", 3},
      // beyond a double's range: too small gives 0, too large the largest value
      {"1E-400", 0},
      {"-1E400", -std::numeric_limits<double>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(textToNumber(c.text), c.value);
  }
  // The same, where only the count of digits tells which side the value lies on.
  EXPECT_EQ(textToNumber("0." + std::string(400, '0') + "1"), 0);
  // 1 with 400 zeros and E-5 is 1E395, still beyond a double's range. The negative exponent alone
  // would wrongly suggest a number that is too small.
  EXPECT_EQ(textToNumber("1" + std::string(400, '0') + "E-5"), std::numeric_limits<double>::max());
}

TEST(TextRecords, CommandTail) {
  struct Case {
    std::vector<const char*> args;
    const char* tail;
  };
  // Arguments after the program name are joined with one blank, put in capitals and cut at a CR.
  // Leading blanks go and trailing ones stay, so "  12" and "abc " give "12 ABC ".
  const Case cases[] = {
      {{"nimborax"}, ""},
      {{"nimborax", "7"}, "7"},
      {{"nimborax", "  12", "abc "}, "12 ABC "},
      {{"nimborax", "", "3"}, "3"},  // the blank after an empty argument is a leading blank
      {{"nimborax", "5\rjunk"}, "5"},
      {{"nimborax", "   "}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(commandTail(static_cast<int>(c.args.size()), c.args.data()), c.tail);
  }
  const char* channel[] = {"nimborax", " 1", "2"};
  // The tail is "1 2", and as the number scan passes over blanks, two arguments make channel 12
  // and not channel 1.
  EXPECT_DOUBLE_EQ(textToNumber(commandTail(3, channel)), 12);
}

}  // namespace
}  // namespace nx
