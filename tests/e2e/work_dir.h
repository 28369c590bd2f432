#pragma once
#include <array>
#include <string>
#include <string_view>

namespace e2e {

/// A fresh working directory for one run of the program, removed afterwards (kept when
/// NIMBORAX_E2E_KEEP is set, for a look after a failure).
class WorkDir {
 public:
  WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  /// Copies every file of the examples directory into it.
  void copyExamples() const;
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

/// The 13 items of NIMBORAX.CFG, one per line, with settings that suit a run against the
/// simulator: pre-open switch off, channel records in CHANNELS.DAT, 115200 bit/s, a reply
/// time-out of 10 seconds, colours '7' and '9', title case.
struct ConfigItems {
  std::array<std::string, 13> items = {"N",       "ATZ",       "ATE0",    "ATM0",
                                       "CHANNELS.DAT", "115200", "10",      "ATE0V1Q0",
                                       "unused",  "7",         "9",       "host colours",
                                       "1"};
  std::string& operator[](int item) { return items[static_cast<size_t>(item - 1)]; }
  /// The file's bytes: each item on a line of its own, CR LF ended.
  std::string text() const;
};

/// A channel record file of `channels` 64-byte records in which `channel` has `port` and `irq`.
std::string channelRecords(int channels, int channel, int port, int irq);

/// What a capture leaves in the report file for a kind ("LFP", "FA", "ZFP", "REC"), given
/// every byte the service sent after the "?" that preceded the command up to and including
/// the stop: the echo strip, the prompt's 34 characters cut, 6 (Regional 7) more dropped,
/// letters lower-cased. An adverse-weather stop drops its 87 characters first.
std::string capturedReport(std::string_view command, std::string_view sent);

/// A report's display file: the header's lines, then each non-empty report line lower-cased,
/// trimmed, title-cased, with the colour prefix (bullet for a leading '.'), CR LF ended.
std::string displayFile(std::string_view captured, std::string_view header, char lineColour,
                        char bulletColour, double caseMode);

}  // namespace e2e
