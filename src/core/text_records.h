#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/number_scan.h"
#include "core/run_context.h"
#include "platform/files/file.h"
#include "platform/system/text.h"

namespace nx {

/// Letter case concerns A to Z and a to z only; every other byte, 128 to 255 included, is no
/// letter and never changes.
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// Whether `text` starts with `part`, letters compared without regard to case.
bool startsWithAnyCase(std::string_view text, std::string_view part);


/// A text file open for reading from its start. Byte 26 ends the file for good and byte 0 is never
/// delivered; the read position can step back by one byte so that a byte that ends a read stays
/// for the next one.
class TextReader {
 public:
  /// Opens `path` for reading; throws FatalError when it cannot be opened, when it belongs to
  /// neither root, the run's user nor the directory's owner, or when it is sparse (see
  /// refuseSparse). A read that would pass the file's byte `most` throws FatalError ("HEADER.LOC
  /// is more than the 1048576 bytes it may hold: refused"), so that a file that grew since it
  /// was looked at costs no more than its bound.
  explicit TextReader(const std::string& path, std::size_t most = static_cast<std::size_t>(-1));
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  /// The next byte 1-255 (byte 0 is passed over), or -1 at the end: no byte left, or byte 26
  /// met, after which the file stays ended. Throws FatalError when the file cannot be read.
  int get();
  /// Steps back over the byte that the last get() gave (one byte at most; nothing after -1).
  void stepBack();
  /// Appends to `out` the bytes that get() would give before the next CR, until `out` holds
  /// `most` bytes; the CR, the end or byte 26 stays for get(). A run of plain bytes is copied
  /// at once, so a long line costs no call per byte.
  void appendUntilCr(std::string& out, std::size_t most);
  /// True when no further byte can be read. Does not move the read position.
  bool atEnd();
  /// The name the file was opened under, for messages.
  const std::string& name() const { return file_.path(); }
  /// The file offset of the byte the next get() looks at (a byte given back by stepBack
  /// counts as not yet read), so that a reader can tell where a field stood in the file.
  std::size_t offset() const { return backed_ ? lastOffset_ : base_ + pos_; }

 private:
  bool fill();

  File file_;
  std::size_t most_;
  std::vector<unsigned char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::size_t base_ = 0;        // file offset of buf_[0]
  std::size_t lastOffset_ = 0;  // file offset of the byte the last get() gave
  bool ended_ = false;
  int last_ = -1;       // the byte the last get() gave, -1 after the end
  bool backed_ = false;  // the next get() gives last_ again
};

/// A file written as a plain byte stream, its bytes gathered and written in large pieces.
class TextWriter {
 public:
  /// Creates or empties `path`; throws FatalError when it cannot.
  explicit TextWriter(const std::string& path);
  /// Writes into `file`, already open for writing (a work file); close() leaves it open.
  explicit TextWriter(File& file);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  /// Bytes not yet written by close() are dropped with the writer.
  ~TextWriter() = default;
  /// Appends bytes; throws FatalError when they cannot be written.
  void write(std::string_view bytes);
  /// Writes what is gathered and closes a file the writer opened itself; throws FatalError
  /// when that fails. Closing adds nothing.
  void close();
  /// Every byte handed to write() so far, gathered or written.
  unsigned long long taken() const { return taken_; }

 private:
  void flush();

  File owned_;
  File* file_;
  std::string pending_;
  unsigned long long taken_ = 0;
};

/// No bound on a field's length.
inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

/// Throws FatalError when the open `file` has a hole ("NIMBORAX.AIR is sparse (21474836480
/// bytes, not all of them on the disk): refused"): a hole costs no disk and reads as zeros
/// of any length, which a text reader passes over one by one, so anyone may make a file that
/// holds a run for hours. No text file the host writes has one. Gives the file's size.
long long refuseSparse(File& file);
/// As refuseSparse, answered as a failure (code EPERM for a sparse file) rather than thrown;
/// `size` is the file's size.
PlatformStatus sparseStatus(File& file, long long& size);

/// A field or a whole-line read that found the file at its end before the read's first byte.
struct ReadPastEnd : FatalError {
  using FatalError::FatalError;
};

/// A field longer than a bounded read takes; `offset` is where the field began in the file.
struct FieldTooLong : FatalError {
  FieldTooLong(const std::string& what, std::size_t at) : FatalError(what), offset(at) {}
  std::size_t offset;
};

/// The next text field: ends at a comma or CR unless quoted (then it runs to the next double
/// quote); blanks and tabs trimmed in front, blanks behind; LF dropped. Throws ReadPastEnd when
/// the file is at its end before the field's first byte other than a blank.
/// A field that may hold at most `most` bytes throws FieldTooLong at its byte `most + 1`,
/// having kept no more than `most` of it.
std::string readTextField(TextReader& in, std::size_t most = kUnbounded);
/// The next number field (ends at a blank, a comma or CR): textToNumber of its bytes, so not a
/// number reads as 0. Throws FatalError as readTextField does, FieldTooLong past `most` bytes.
float readNumberField(TextReader& in, std::size_t most = kUnbounded);
/// A number field that holds a whole number: the scanned value (not cut to single precision)
/// rounded to the nearest whole number, halves to even; a value beyond a long's range gives
/// the nearest end of that range. Throws FatalError as readTextField does.
long readWholeNumberField(TextReader& in, std::size_t most = kUnbounded);
/// A text field cut to its first character, or a blank when it is empty. Throws as above.
char readCharField(TextReader& in, std::size_t most = kUnbounded);
/// The rest of the current line (CR LF or a lone CR ends it). Throws FatalError at the end,
/// and FieldTooLong at the line's byte `most + 1`, having kept no more than `most` of it.
std::string readWholeLine(TextReader& in, std::size_t most = kUnbounded);
/// The current line as readWholeLine reads it, in pieces of at most `most` bytes, so that a
/// line of any length costs a piece of memory: `piece` gets the line's next bytes; true when
/// this piece ends the line (its line end consumed, or the file's end met). `afterLf` carries
/// the line-end rule from piece to piece: false at the start of every line.
bool readLinePiece(TextReader& in, std::string& piece, std::size_t most, bool& afterLf);
/// True when no further byte can be read (none left, or the next is 26).
bool atFileEnd(TextReader& in);
/// Appends text and CR LF.
void writeTextLine(TextWriter& out, std::string_view text);
/// The command tail: the arguments joined by single blanks, leading blanks removed, cut at the
/// first CR or byte 0, a-z turned into A-Z; trailing blanks stay. "" when no argument was given.
std::string commandTail(int argc, const char* const* argv);

}  // namespace nx
