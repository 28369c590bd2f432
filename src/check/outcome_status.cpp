#include "check/outcome_status.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/channel_number.h"
#include "core/outcome_record.h"
#include "core/run_end_log.h"
#include "platform/files/file.h"
#include "platform/system/text.h"

namespace nx {
namespace {

// A run takes a channel number above 0 and below kChannelCount + 1 and rounds it: one
// started as 64.6 stores its outcome at byte 65, the one place past the channels' that a run
// can write.
constexpr int kPlacesWritten = kChannelCount + 1;
// The log is read in pieces of this size.
constexpr std::size_t kLogPiece = 64 * 1024;
// No run writes a longer line: its reason holds a file name or a few of the service's words,
// escaped. A longer line is no run's and is passed over without being read.
constexpr long long kLongestLogLine = 64 * 1024;

// The bytes a run can write (the channels' and the one past them) and the file's length:
// nothing beyond them is read, so a file of any size (a sparse one too) costs no more.
bool readChannelBytes(const std::string& path, std::string& bytes, long long& length,
                      PlatformStatus& status) {
  File file;
  status = file.open(path, File::Mode::Read);
  if (status) status = file.size(length);
  char piece[kPlacesWritten];
  std::size_t got = 0;
  if (status) status = file.readAt(0, piece, sizeof piece, got);
  if (!status) return false;
  bytes.assign(piece, got);
  return true;
}

// The last run of each of channels 1 to `held` in the log. The log is read from its end
// back, a piece at a time, and only until each of those channels has its line: a line is
// read whole only when it is no longer than any line a run writes, so neither a log of
// years nor one long line (a sparse file with no line end) is held in memory.
bool lastRuns(const std::string& path, int held, std::map<int, RunLogLine>& runs,
              long long& overlong, PlatformStatus& status) {
  File file;
  // The run log is the run's own: it is read as the run writes it, not as the directory's
  // owner, who may have no right to it.
  status = file.open(path, File::Mode::Read, Rights::RunOwn);
  long long length = 0;
  if (status) status = file.size(length);
  if (!status) return false;
  std::vector<char> piece(kLogPiece);
  std::string text;
  long long pieceStart = length;
  std::size_t pieceSize = 0;
  // Takes the line [start, end) of the file, when it is one of a run of a channel still
  // without its line.
  const auto take = [&](long long start, long long end) {
    const long long size = end - start;
    if (size == 0) return true;
    if (size > kLongestLogLine) {
      ++overlong;
      return true;
    }
    std::string_view line;
    if (end <= pieceStart + static_cast<long long>(pieceSize)) {
      line = std::string_view(piece.data() + (start - pieceStart), static_cast<std::size_t>(size));
    } else {
      // The line began in this piece and goes on into the ones read before it.
      text.resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      status = file.readAt(start, text.data(), text.size(), got);
      if (!status) return false;
      line = std::string_view(text.data(), got);
    }
    if (const auto run = RunLogLine::parse(line)) {
      const long channel = run->ranAs();
      if (channel >= 1 && channel <= held) runs.try_emplace(static_cast<int>(channel), *run);
    }
    return true;
  };
  long long lineEnd = length;
  while (pieceStart > 0 && static_cast<int>(runs.size()) < held) {
    pieceSize = static_cast<std::size_t>(std::min<long long>(kLogPiece, pieceStart));
    pieceStart -= static_cast<long long>(pieceSize);
    std::size_t got = 0;
    status = file.readAt(pieceStart, piece.data(), pieceSize, got);
    if (!status) return false;
    // A log that shrank meanwhile reads as what is left of it.
    pieceSize = got;
    for (std::size_t left = pieceSize; left > 0;) {
      const void* found = memrchr(piece.data(), '\n', left);
      if (found == nullptr) break;
      left = static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
      const long long at = pieceStart + static_cast<long long>(left);
      if (!take(at + 1, lineEnd)) return false;
      lineEnd = at;
    }
  }
  if (pieceStart == 0 && static_cast<int>(runs.size()) < held && !take(0, lineEnd)) return false;
  return true;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

int showOutcomeStatus(std::ostream& out, std::ostream& err, const std::string& logPath) {
  std::string bytes;
  long long length = 0;
  PlatformStatus status;
  if (!readChannelBytes(kOutcomeFile, bytes, length, status)) {
    if (status.code == ENOENT) {
      out << kOutcomeFile << " is missing here: no run in this directory has stored an outcome\n";
      return 0;
    }
    err << "nimborax: " << status.message << "\n";
    return 2;
  }
  const int held = static_cast<int>(std::min<std::size_t>(bytes.size(), kChannelCount));

  std::map<int, RunLogLine> runs;
  long long overlong = 0;
  bool logRead = false;
  int result = 0;
  if (!logPath.empty()) {
    logRead = lastRuns(logPath, held, runs, overlong, status);
    if (!logRead) {
      if (status.code == ENOENT) {
        out << "The run log " << escapedText(logPath)
            << " is missing: no run has ended since it was set\n";
      } else {
        err << "nimborax: " << escapedText(status.message) << "\n";
        result = 2;
      }
    } else if (overlong > 0) {
      out << "The run log " << escapedText(logPath) << " holds " << overlong
          << (overlong == 1 ? " line" : " lines") << " longer than " << kLongestLogLine / 1024
          << " KiB, which no run writes: passed over\n";
    }
  }

  if (held == 0) {
    out << kOutcomeFile << " is empty: no outcome stored\n";
    return result;
  }
  if (held == 1)
    out << kOutcomeFile << " holds the byte of channel 1\n";
  else
    out << kOutcomeFile << " holds the bytes of channels 1 to " << held << "\n";
  out << "channel  byte  outcome" << (logRead ? "              last run in the log" : "")
      << "\n";
  for (int channel = 1; channel <= held; ++channel) {
    const auto byte = static_cast<unsigned char>(bytes[channel - 1]);
    std::string row = rightAligned(std::to_string(channel), 7) + "  " +
                      rightAligned(std::to_string(byte), 4) + "  ";
    if (logRead) {
      row += padded(outcomeByteMeaning(byte), 21);
      const auto run = runs.find(channel);
      if (run == runs.end()) {
        row += "no run in the log";
      } else {
        const RunLogLine& line = run->second;
        row += escapedText(line.time) + "  " + std::string(endKindName(line.kind));
        if (!line.reason.empty()) row += ": " + escapedText(line.reason);
      }
    } else {
      row += outcomeByteMeaning(byte);
    }
    out << row << "\n";
  }
  if (bytes.size() > kChannelCount) {
    const auto byte = static_cast<unsigned char>(bytes[kChannelCount]);
    out << "byte " << kPlacesWritten << " beyond channel " << kChannelCount << ": " << int{byte}
        << " (" << outcomeByteMeaning(byte) << "); only a run started as a number above "
        << kChannelCount << ".5 and below " << kPlacesWritten << " (such as " << kChannelCount
        << ".6), which reads record " << kPlacesWritten << " of the channel records, stores it\n";
  }
  if (length > kPlacesWritten)
    out << (length - kPlacesWritten) << " more bytes beyond byte " << kPlacesWritten
        << ", which no run writes\n";
  return result;
}

}  // namespace nx
