// Fuzzes the text-record reader: a file of any bytes read by a sequence of field, line and
// end-of-file reads that the input chooses. Every read must give what the model of the rules
// gives, fail exactly where the model reads past the end, and the number scan and its printing
// must take any text.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/run_context.h"
#include "core/text_records.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/text_model.h"

namespace nx::fuzz {
namespace {

enum class Read { Text, Number, WholeNumber, Char, Line, End, kCount };

const char* readName(Read r) {
  switch (r) {
    case Read::Text: return "readTextField";
    case Read::Number: return "readNumberField";
    case Read::WholeNumber: return "readWholeNumberField";
    case Read::Char: return "readCharField";
    case Read::Line: return "readWholeLine";
    case Read::End: return "atFileEnd";
    default: return "?";
  }
}

bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// One read of the reader against the model; false once the reader has read past the end.
bool readOnce(TextReader& in, TextModel& model, Read what, int index) {
  const std::string rule = std::string(readName(what)) + " #" + std::to_string(index);
  std::optional<std::string> want;
  switch (what) {
    case Read::Text: want = model.textField(); break;
    case Read::Number:
    case Read::WholeNumber: want = model.numberField(); break;
    case Read::Char: {
      std::optional<char> c = model.charField();
      if (c) want = std::string(1, *c);
      break;
    }
    case Read::Line: want = model.wholeLine(); break;
    case Read::End: want = model.atEnd() ? "end" : "more"; break;
    default: break;
  }
  std::string got;
  double number = 0;
  try {
    switch (what) {
      case Read::Text: got = readTextField(in); break;
      case Read::Number: number = readNumberField(in); break;
      case Read::WholeNumber: number = static_cast<double>(readWholeNumberField(in)); break;
      case Read::Char: got = std::string(1, readCharField(in)); break;
      case Read::Line: got = readWholeLine(in); break;
      case Read::End: got = atFileEnd(in) ? "end" : "more"; break;
      default: break;
    }
  } catch (const FatalError&) {
    if (want) finding(rule + ": failed where the rules read on", "read past the end", *want);
    return false;
  }
  if (!want) finding(rule + ": read past the end without failing", got, "read past the end");
  if (what == Read::Number) {
    // The field's value is the number scan of exactly the bytes the field collects.
    const double scanned = static_cast<float>(textToNumber(*want));
    if (!sameNumber(number, scanned))
      finding(rule + ": not the scan of " + shown(*want), std::to_string(number),
              std::to_string(scanned));
  } else if (what == Read::WholeNumber) {
    const double scanned = textToNumber(*want);
    if (std::fabs(scanned) < 1e15 && std::fabs(number - scanned) > 0.5)
      finding(rule + ": not the nearest whole number to the scan of " + shown(*want),
              std::to_string(number), std::to_string(scanned));
  } else {
    expectEqual(rule, got, *want);
  }
  return true;
}

// The command tail of the arguments that the file's bytes make when cut at each byte 0: joined
// by blanks, leading blanks removed, cut before the first CR, a-z made capitals.
void checkCommandTail(const std::string& file) {
  std::vector<std::string> args{"nimborax"};
  std::size_t from = 0;
  for (std::size_t at; (at = file.find('\0', from)) != std::string::npos; from = at + 1)
    args.push_back(file.substr(from, at - from));
  args.push_back(file.substr(from));
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());

  std::string want;
  for (std::size_t i = 1; i < args.size(); ++i) want += (i > 1 ? " " : "") + args[i];
  want.erase(0, std::min(want.find_first_not_of(' '), want.size()));
  want = want.substr(0, want.find('\r'));
  for (char& c : want)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  expectEqual("commandTail", commandTail(static_cast<int>(argv.size()), argv.data()), want);
}

}  // namespace
}  // namespace nx::fuzz

// Input: one byte n, then n bytes that choose the reads, then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const std::string reads = input.take(input.byte() % 64);
  const std::string file = input.rest();

  // The number scan and its printing take any text.
  const double scanned = nx::textToNumber(file);
  (void)nx::numberToText(scanned);
  (void)nx::bareNumber(scanned);
  checkCommandTail(file);

  nx::writeFile("TEXT.TXT", file);
  nx::TextReader in("TEXT.TXT");
  TextModel model(file);
  int index = 0;
  for (char r : reads) {
    const auto what = static_cast<Read>(static_cast<unsigned char>(r) % static_cast<int>(Read::kCount));
    if (!readOnce(in, model, what, ++index)) break;
  }
  return 0;
}
