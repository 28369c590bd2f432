#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace nx {

/// How the lines of a text file end, counted up to its first byte 26.
struct LineEnds {
  long crLf = 0;     // CR LF
  long loneCr = 0;   // CR not followed by LF (the readers take it as a line end too)
  long loneLf = 0;   // LF not after a CR: no line end at all for the readers
  /// "CR LF line ends", "LF-only line ends", "mixed line ends (2 CR LF, 3 LF alone)", ...
  std::string describe() const;
  /// Some LF stands alone: a line the operator sees ends nowhere for the readers.
  bool troubling() const { return loneLf > 0; }
};

/// The warning for a file whose lines do not end as the readers take them: what it has, what
/// follows (`consequence`), and how to mend it.
std::string lineEndAdvice(const std::string& name, const LineEnds& ends,
                          const std::string& consequence);

/// A file's bytes as they lie on disk, read once for the set-up reading and --check: where a
/// reader's offset stands in lines, and how the lines end.
class FileBytes {
 public:
  /// Reads the whole of `path`; a failure naming the file and the reason ("cannot open
  /// NIMBORAX.AIR: No such file or directory") when it cannot be read. An input of the run
  /// (File::Mode::Input) is refused as the run refuses it: another user's file. A sparse file
  /// is refused in the run's readers' words before any of it is read (refuseSparse). Only the
  /// first `most` bytes are kept, so that a huge file costs no more than that.
  PlatformStatus load(const std::string& path, File::Mode mode = File::Mode::Input,
                      std::size_t most = static_cast<std::size_t>(-1));
  /// The last load failed because the file layer will not open the name at all (another
  /// user's link, a FIFO, a device) or the file is sparse: the run itself would end there,
  /// whatever it asks for.
  bool refused() const { return refused_; }
  const std::string& bytes() const { return bytes_; }
  /// The line (from 1) of an offset, counting lines as an editor shows them: CR LF, a lone
  /// CR and a lone LF each end one. The lines are found once, at the load, so that a check
  /// that asks for every set's line costs a look-up each.
  long lineOf(std::size_t offset) const;
  /// The offset of the first byte other than a blank at or after `offset`.
  std::size_t skipBlanks(std::size_t offset) const;
  LineEnds lineEnds() const;

 private:
  std::string bytes_;
  std::vector<std::size_t> lineStarts_;  // the offset of each line's first byte, from line 2
  bool refused_ = false;
};

}  // namespace nx
