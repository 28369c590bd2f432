#include "check/outcome_status.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/channel_number.h"
#include "core/outcome_record.h"
#include "platform/files/file.h"
#include "platform/system/text.h"

namespace nx {
namespace {

// A run takes a channel number above 0 and below kChannelCount + 1 and rounds it: one
// started as 64.6 stores its outcome at byte 65, the one place past the channels' that a run
// can write.
constexpr int kPlacesWritten = kChannelCount + 1;
// The log is read in pieces of this size, so that a log of years costs no more memory.
constexpr std::size_t kLogPiece = 64 * 1024;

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

// The last run of each channel in the log, read line by line.
bool lastRuns(const std::string& path, std::map<int, LoggedRun>& runs, PlatformStatus& status) {
  File file;
  status = file.open(path, File::Mode::Read);
  if (!status) return false;
  std::vector<char> piece(kLogPiece);
  std::string line;
  for (std::size_t got = 1; got > 0;) {
    status = file.read(piece.data(), piece.size(), got);
    if (!status) return false;
    for (std::size_t i = 0; i < got; ++i) {
      if (piece[i] != '\n') {
        line += piece[i];
        continue;
      }
      LoggedRun run;
      if (parseRunLogLine(line, run)) runs[run.channel] = run;
      line.clear();
    }
  }
  LoggedRun run;
  if (parseRunLogLine(line, run)) runs[run.channel] = run;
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

bool parseRunLogLine(std::string_view line, LoggedRun& run) {
  const std::size_t stampEnd = line.find(' ');
  if (stampEnd == std::string_view::npos || stampEnd == 0) return false;
  std::string_view rest = line.substr(stampEnd + 1);
  constexpr std::string_view kChannel = "channel ";
  if (!rest.starts_with(kChannel)) return false;
  rest.remove_prefix(kChannel.size());
  // The channel as a run reads its command tail: a line of a run started as 1.4 (which older
  // runs wrote so) is a run of channel 1.
  const std::size_t channelEnd = rest.find(": ");
  if (channelEnd == std::string_view::npos) return false;
  const long channel = ChannelNumber::fromText(rest.substr(0, channelEnd)).channel();
  if (channel < 1 || channel > kChannelCount) return false;
  rest.remove_prefix(channelEnd + 2);
  const std::size_t kindEnd = rest.find(" (byte ");
  if (kindEnd == std::string_view::npos || kindEnd == 0) return false;
  run.channel = static_cast<int>(channel);
  run.time = std::string(line.substr(0, stampEnd));
  run.how = std::string(rest.substr(0, kindEnd));
  constexpr std::string_view kFetched = " fetched: ";
  if (const std::size_t at = rest.find(kFetched, kindEnd); at != std::string_view::npos)
    run.how += ": " + std::string(rest.substr(at + kFetched.size()));
  return true;
}

std::string outcomeMeaning(unsigned char byte) {
  switch (byte) {
    case 0: return "completed";
    case 1: return "busy";
    case 2: return "aborted by the user";
    case 3: return "carrier lost";
  }
  return "unknown byte " + std::to_string(byte);
}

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

  std::map<int, LoggedRun> runs;
  bool logRead = false;
  int result = 0;
  if (!logPath.empty()) {
    logRead = lastRuns(logPath, runs, status);
    if (!logRead) {
      if (status.code == ENOENT) {
        out << "The run log " << escapedText(logPath)
            << " is missing: no run has ended since it was set\n";
      } else {
        err << "nimborax: " << escapedText(status.message) << "\n";
        result = 2;
      }
    }
  }

  const int held = static_cast<int>(std::min<std::size_t>(bytes.size(), kChannelCount));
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
      row += padded(outcomeMeaning(byte), 21);
      const auto run = runs.find(channel);
      if (run == runs.end())
        row += "no run in the log";
      else
        row += escapedText(run->second.time) + "  " + escapedText(run->second.how);
    } else {
      row += outcomeMeaning(byte);
    }
    out << row << "\n";
  }
  if (bytes.size() > kChannelCount) {
    const auto byte = static_cast<unsigned char>(bytes[kChannelCount]);
    out << "byte " << kPlacesWritten << " beyond channel " << kChannelCount << ": " << int{byte}
        << " (" << outcomeMeaning(byte) << "); only a run started as a number above "
        << kChannelCount << ".5 and below " << kPlacesWritten << " (such as " << kChannelCount
        << ".6), which reads record " << kPlacesWritten << " of the channel records, stores it\n";
  }
  if (length > kPlacesWritten)
    out << (length - kPlacesWritten) << " more bytes beyond byte " << kPlacesWritten
        << ", which no run writes\n";
  return result;
}

}  // namespace nx
