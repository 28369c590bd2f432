#include "core/text_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/files.h"

namespace nx {
namespace {

constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kBlank = 32;
constexpr int kTab = 9;
constexpr int kQuote = 34;
constexpr int kComma = ',';
constexpr int kEndOfFile = 26;
constexpr std::size_t kBufferSize = 4096;
// A writer sends its bytes on in pieces of about this size.
constexpr std::size_t kWriteChunk = 64 * 1024;

[[noreturn]] void readPastEnd(const TextReader& in) {
  throw ReadPastEnd("read past the end of " + in.name());
}

[[noreturn]] void fieldTooLong(const TextReader& in, std::size_t most, std::size_t start) {
  throw FieldTooLong(in.name() + " holds a field of more than " + std::to_string(most) +
                         " bytes (from byte " + std::to_string(start + 1) + ")",
                     start);
}

// Skips blanks; gives the first other byte, or throws when the file ends first.
int firstByteOfField(TextReader& in) {
  int c = in.get();
  while (c == kBlank) c = in.get();
  if (c < 0) readPastEnd(in);
  return c;
}

// A CR ends a line together with an LF right behind it; any other byte stays.
void consumeLfAfterCr(TextReader& in) {
  if (in.get() != kLf) in.stepBack();
}

// After a blank or a closing quote ended a field: blanks, then one comma or one line end.
void consumeFieldEnd(TextReader& in) {
  int c = in.get();
  while (c == kBlank) c = in.get();
  if (c == kComma) return;
  if (c == kCr) {
    consumeLfAfterCr(in);
    return;
  }
  in.stepBack();
}

enum class FieldKind { Text, Number };

// Collects the bytes of one field, at most `most` of them, and consumes what ends it.
// `quoted` tells the caller that the bytes are exactly those between double quotes.
std::string collectField(TextReader& in, FieldKind kind, bool& quoted,
                         std::size_t most = kUnbounded) {
  std::string bytes;
  int c = firstByteOfField(in);
  const std::size_t start = in.offset() - 1;
  auto push = [&](int b) {
    if (bytes.size() >= most) fieldTooLong(in, most, start);
    bytes.push_back(static_cast<char>(b));
  };
  quoted = kind == FieldKind::Text && c == kQuote;
  if (quoted) {
    for (c = in.get(); c >= 0 && c != kQuote; c = in.get()) push(c);
    if (c == kQuote) consumeFieldEnd(in);
    return bytes;
  }
  bool afterLf = false;
  for (; c >= 0; c = in.get()) {
    if (c == kComma) return bytes;
    if (c == kCr) {
      // An LF CR pair is text inside a field, not its end.
      if (afterLf) {
        afterLf = false;
        continue;
      }
      consumeLfAfterCr(in);
      return bytes;
    }
    if (c == kBlank && kind == FieldKind::Number) {
      consumeFieldEnd(in);
      return bytes;
    }
    afterLf = c == kLf;
    if (c == kLf && kind == FieldKind::Text) continue;
    push(c);
  }
  return bytes;
}

// Blanks and tabs off the front, blanks alone off the back.
std::string trimTextField(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  return first == std::string_view::npos ? "" : std::string(trimBlanks(s.substr(first)));
}

}  // namespace

PlatformStatus sparseStatus(File& file, long long& size) {
  bool holes = false;
  if (PlatformStatus sized = file.size(size); !sized) return sized;
  if (PlatformStatus looked = file.hasHoles(holes); !looked) return looked;
  if (holes)
    return PlatformStatus::refused(file.path() + " is sparse (" + std::to_string(size) +
                                   " bytes, not all of them on the disk): refused");
  return PlatformStatus::success();
}

long long refuseSparse(File& file) {
  long long size = 0;
  requireFile(sparseStatus(file, size));
  return size;
}

TextReader::TextReader(const std::string& path, std::size_t most)
    : most_(most), buf_(kBufferSize) {
  requireFile(file_.open(path, File::Mode::Input));
  refuseSparse(file_);
}

TextReader::~TextReader() = default;

bool TextReader::fill() {
  base_ += len_;
  requireFile(file_.read(buf_.data(), buf_.size(), len_));
  if (len_ > most_ - std::min(base_, most_))
    throw FatalError(name() + " is more than the " + std::to_string(most_) +
                     " bytes it may hold: refused");
  pos_ = 0;
  return len_ > 0;
}

int TextReader::get() {
  if (backed_) {
    backed_ = false;
    return last_;
  }
  while (!ended_) {
    if (pos_ == len_ && !fill()) break;
    unsigned char b = buf_[pos_++];
    if (b == 0) continue;
    if (b == kEndOfFile) {
      --pos_;  // the end stays where byte 26 stands
      break;
    }
    lastOffset_ = base_ + pos_ - 1;
    last_ = b;
    return last_;
  }
  // Once the end (or byte 26) has been met, nothing behind it is ever read.
  ended_ = true;
  last_ = -1;
  return -1;
}

void TextReader::stepBack() {
  if (last_ >= 0) backed_ = true;
}

void TextReader::appendUntilCr(std::string& out, std::size_t most) {
  if (backed_) {
    if (last_ == kCr || out.size() >= most) return;
    backed_ = false;
    out.push_back(static_cast<char>(last_));
  }
  while (!ended_ && out.size() < most) {
    if (pos_ == len_ && !fill()) return;
    const std::size_t stop = std::min(len_, pos_ + (most - out.size()));
    // The run ends at the first CR, byte 0 or byte 26: memchr finds each at a word's speed.
    const unsigned char* from = &buf_[pos_];
    std::size_t length = stop - pos_;
    for (const int end : {kCr, 0, kEndOfFile})
      if (const void* at = std::memchr(from, end, length))
        length = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - from);
    const std::size_t i = pos_ + length;
    if (i > pos_) {
      out.append(reinterpret_cast<const char*>(&buf_[pos_]), i - pos_);
      lastOffset_ = base_ + i - 1;
      last_ = buf_[i - 1];
      pos_ = i;
    }
    if (i == stop) continue;
    if (buf_[i] != 0) return;  // CR or byte 26: get() takes it from here
    ++pos_;
  }
}

bool TextReader::atEnd() {
  if (get() < 0) return true;
  stepBack();
  return false;
}

TextWriter::TextWriter(const std::string& path) : file_(&owned_) {
  requireFile(owned_.open(path, File::Mode::Replace));
}

TextWriter::TextWriter(File& file) : file_(&file) {}

void TextWriter::write(std::string_view bytes) {
  taken_ += bytes.size();
  pending_.append(bytes);
  if (pending_.size() >= kWriteChunk) flush();
}

void TextWriter::flush() {
  const PlatformStatus status = file_->write(pending_);
  pending_.clear();
  requireFile(status);
}

void TextWriter::close() {
  flush();
  if (file_ == &owned_) requireFile(owned_.close());
}

std::string readTextField(TextReader& in, std::size_t most) {
  bool quoted = false;
  std::string bytes = collectField(in, FieldKind::Text, quoted, most);
  return quoted ? bytes : trimTextField(bytes);
}

float readNumberField(TextReader& in, std::size_t most) {
  bool quoted = false;
  return static_cast<float>(textToNumber(collectField(in, FieldKind::Number, quoted, most)));
}

long readWholeNumberField(TextReader& in, std::size_t most) {
  bool quoted = false;
  const double value = textToNumber(collectField(in, FieldKind::Number, quoted, most));
  // Held inside the range of a long so that a wild value cannot overflow.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<long>::max()))
    return std::numeric_limits<long>::max();
  if (value <= static_cast<double>(std::numeric_limits<long>::min()))
    return std::numeric_limits<long>::min();
  return std::lrint(value);
}

char readCharField(TextReader& in, std::size_t most) {
  std::string field = readTextField(in, most);
  return field.empty() ? ' ' : field[0];
}

std::string readWholeLine(TextReader& in, std::size_t most) {
  int c = in.get();
  if (c < 0) readPastEnd(in);
  const std::size_t start = in.offset() - 1;
  std::string line;
  bool afterLf = false;
  for (; c >= 0; c = in.get()) {
    if (c == kCr && !afterLf) {
      consumeLfAfterCr(in);
      break;
    }
    afterLf = c == kLf;
    if (line.size() >= most) fieldTooLong(in, most, start);
    line.push_back(static_cast<char>(c));
  }
  return line;
}

bool readLinePiece(TextReader& in, std::string& piece, std::size_t most, bool& afterLf) {
  piece.clear();
  while (piece.size() < most) {
    in.appendUntilCr(piece, most);
    if (!piece.empty()) afterLf = piece.back() == kLf;
    if (piece.size() >= most) break;
    const int c = in.get();  // a CR, or the end
    if (c < 0) return true;
    if (!afterLf) {
      consumeLfAfterCr(in);
      return true;
    }
    afterLf = false;  // a CR right after an LF is text
    piece.push_back(static_cast<char>(c));
  }
  return false;
}

bool atFileEnd(TextReader& in) { return in.atEnd(); }

bool startsWithAnyCase(std::string_view text, std::string_view part) {
  if (text.size() < part.size()) return false;
  for (std::size_t i = 0; i < part.size(); ++i)
    if (upperLetter(text[i]) != upperLetter(part[i])) return false;
  return true;
}

void writeTextLine(TextWriter& out, std::string_view text) {
  out.write(text);
  out.write(kLineEnd);
}

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  std::size_t first = tail.find_first_not_of(' ');
  tail.erase(0, first == std::string::npos ? tail.size() : first);
  std::size_t cut = tail.find_first_of(std::string_view("\r\0", 2));
  if (cut != std::string::npos) tail.erase(cut);
  for (char& ch : tail) ch = upperLetter(ch);
  return tail;
}

}  // namespace nx
