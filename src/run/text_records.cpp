/*
 * Opening a reader or writer and reading a field report failure by throwing FatalError, so callers
 * have no status to test.
 */
#include "run/text_records.h"
#include "run/run_context.h"

// Placeholder until this part is built.
namespace nx {

TextReader::TextReader(const std::string& path) { throw FatalError("cannot open " + path); }
TextReader::~TextReader() {}
// -1 lies outside the byte values 0 to 255, so it cannot be mistaken for a character.
int TextReader::get() { return -1; }
void TextReader::stepBack() {}
bool TextReader::atEnd() { return true; }
bool TextReader::fill() { return false; }
TextWriter::TextWriter(const std::string& path) { throw FatalError("cannot create " + path); }
TextWriter::~TextWriter() {}
void TextWriter::write(std::string_view) {}
void TextWriter::close() {}
std::string readTextField(TextReader&) { throw FatalError("read past end"); }
float readNumberField(TextReader&) { throw FatalError("read past end"); }
char readCharField(TextReader&) { throw FatalError("read past end"); }
std::string readWholeLine(TextReader&) { throw FatalError("read past end"); }
bool atFileEnd(TextReader& in) { return in.atEnd(); }
// Adds the CR LF itself, so callers pass the text without one.
void writeTextLine(TextWriter& out, std::string_view text) { out.write(text); out.write("\r\n"); }
std::string numberToText(double) { return " 0"; }
// Has no leading blank, unlike numberToText, because callers join the result to a file stem.
std::string bareNumber(double) { return "0"; }
double textToNumber(std::string_view) { return 0; }
std::string commandTail(int, const char* const*) { return ""; }

}  // namespace nx
