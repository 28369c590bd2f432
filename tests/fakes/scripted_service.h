#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace nx {

/// The modem and the weather service at the far end of a whole call, answering each write
/// the way the real ones do, whatever the order of the requests: OK to a modem command,
/// CONNECT to the dial, the log-in's questions, a location's questions, each report kind's
/// report ending in its question, and log-out's. Feed it every write (FakeLine::onWrite).
struct ScriptedService {
  /// The command of each report kind, in the request list's order.
  static constexpr std::array<const char*, 4> kCommands = {"LFP", "FA", "ZFP", "REC"};
  /// The question that ends a report.
  static constexpr const char* kQuestion = "(Y/N)...?";

  /// Per location asked for (the first first), the body of each report kind. Empty: every
  /// location gets `kStandardBodies`; otherwise a location beyond these gets no report.
  std::vector<std::array<std::string, 4>> reports;
  int set = 0;         // the location whose reports are asked for now, from 1
  int askedKind = -1;  // the report kind the last write asked for, or -1

  static constexpr std::array<const char*, 4> kStandardBodies = {
      "Sunny and WARM.\r\n", "Rain later.\r\n", "Zone: fair.\r\n", "Lake calm.\r\n"};

  /// The report of `kind` for the location asked for now, as the service sends it: the
  /// echoed command, the dashes the capture drops, the body, the question.
  std::string report(int kind) const {
    const auto k = static_cast<std::size_t>(kind);
    const std::size_t dropped = kind == 1 ? 7 : 6;
    const std::string body =
        reports.empty() ? kStandardBodies[k] : reports[static_cast<std::size_t>(set - 1)][k];
    return " " + std::string(kCommands[k]) + "\r\n" + std::string(dropped, '-') + body +
           "ANY OTHER REPORT TYPE(S) " + kQuestion;
  }

  /// The answer to the write `w` ("" for none); sets `askedKind`.
  std::string answer(const std::string& w) {
    askedKind = -1;
    if (identifierNext_) {
      identifierNext_ = false;
      ++set;
      return "Speed...?";
    }
    if (w.rfind("ATM3DT", 0) == 0) return "CONNECT 2400\r\n\x05";
    if (w.rfind("AT", 0) == 0) return "OK\r\n";
    if (w == "\r\n") {
      ++blankAnswers_;
      if (blankAnswers_ == 1) return "Press RETURN...?";
      if (blankAnswers_ == 2) return "Columns [80]";
      return "";
    }
    if (w == "80\r\n") return "Lines [24]";
    if (w == "0\r\n") return "Main menu...?";
    if (w == "1\r\n") return "Your name...?";
    if (w.rfind("NX", 0) == 0) return "Go on...?";
    if (w == "E\r\n" || w == "N\r\n") return "Weather menu...?";
    if (w == "4\r\n") {
      identifierNext_ = true;
      return "Location...?";
    }
    if (w == "1200\r\n" || w == "Y\r\n") return "Report type?";
    for (int k = 0; k < 4; ++k) {
      if (w != std::string(kCommands[static_cast<std::size_t>(k)]) + "\r\n") continue;
      if (!reports.empty() && (set < 1 || set > static_cast<int>(reports.size()))) return "";
      askedKind = k;
      return report(k);
    }
    if (w == "M\r\n") return "Leave?";
    if (w == "X\r\n") return "Sure?";
    return "";
  }

 private:
  int blankAnswers_ = 0;
  bool identifierNext_ = false;
};

}  // namespace nx
