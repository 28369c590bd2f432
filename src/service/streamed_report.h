#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace nx {

/// A captured report streamed into its work file. The file gets every character that is sure
/// to be kept, lower-cased, as it arrives; in memory stay only the first characters (the echo
/// strip reads them) and the last ones, which the adverse question and the tail cut may still
/// take. The file ends up as capturing the whole text would leave it: its echo stripped
/// (" LFP" 6, " FA" 5, " ZFP" 6, " REC" 6 characters, each row in turn on what the previous
/// left, in any letter case), `tailCut` characters cut from the end, `dropAfterCut` dropped
/// from the start, A-Z lower-cased; a text too short for that leaves the file empty. A write
/// that fails throws FatalError.
class StreamedReport {
 public:
  /// `adverseLength`: the longest question that finish() may be told to drop.
  StreamedReport(File& file, std::size_t adverseLength, std::size_t tailCut,
                 std::size_t dropAfterCut);

  /// The next characters of the captured text.
  void append(std::string_view bytes);

  /// The capture has stopped; the last `dropLast` characters are the adverse question.
  void finish(std::size_t dropLast);

 private:
  static constexpr std::size_t kWriteBlock = 64 * 1024;

  void writeLower(std::string_view bytes);

  File& file_;
  const std::size_t held_;  // the adverse question and the tail cut
  const std::size_t tailCut_;
  const std::size_t drop_;
  std::string head_;        // the first characters of the text
  std::string pending_;     // characters not yet written (from start_ + written_ once started)
  std::string out_;
  std::size_t total_ = 0;   // characters received so far
  std::size_t start_ = 0;   // where the kept text begins, once started_
  std::size_t written_ = 0;
  bool started_ = false;
};

}  // namespace nx
