#pragma once
// A small model of one set's report capture, written from the capture rules and sharing no
// code with the capture: the service's bytes go in as one queue, and out come the bytes the
// program must send, each report file's content, how the set ends and what stays queued.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nx::fuzz {

inline constexpr std::string_view kModelAdverse =
    "Adverse Weather Conditions are available.\r\n\r\n"
    "Do you wish to view them (Y/N)..........? ";
inline constexpr std::string_view kModelStop = "(Y/N)...?";
inline constexpr std::size_t kModelAnyOtherLength = 34;
// The service's question for the next kind, sent after each "Y".
inline constexpr std::string_view kReportTypeQuestion = "Report type?";

struct KindRules {
  std::string_view command;
  std::string_view stem;
  std::size_t dropped;  // characters dropped from the start after the tail cut
};
inline constexpr std::array<KindRules, 4> kKindRules{{
    {"LFP", "LOCAL.", 6}, {"FA", "REGION.", 7}, {"ZFP", "ZONE.", 6}, {"REC", "REC.", 6}}};

inline char modelUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char modelLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline std::string modelUpper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(modelUpper(c));
  return out;
}
inline bool endsWithText(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct CaptureOutcome {
  std::string sent;                                  // every byte the program writes
  std::array<std::optional<std::string>, 4> files;  // report file contents; none: not touched
  bool ended = false;     // the run ended: carrier lost (outcome 3), or time-out (no outcome)
  std::string queued;     // the service's bytes never read
};

/// One set: `requested` kinds, `service[k]` what the service sends after kind k's command. The
/// service sends "?" before the first command and "Report type?" after every "Y". Once it has
/// nothing more to send while the program waits, it hangs up, or it falls silent: the reply
/// wait, and the capture, then run past the reply time-out. Either way the run ends there.
inline CaptureOutcome modelFetchSet(const std::array<bool, 4>& requested,
                                    const std::array<std::string, 4>& service) {
  CaptureOutcome out;
  std::string queue = "?";  // sent by the service; queue[head] is the next byte to read
  std::size_t head = 0;
  bool anyBefore = false;
  for (int k = 0; k < 4; ++k) {
    if (!requested[k]) continue;
    if (anyBefore) {
      out.sent += "Y\r\n";
      queue += kReportTypeQuestion;
    }
    anyBefore = true;

    // The wait for "?" (or "NO CARRIER"), one byte per turn, letter case ignored; its result
    // does not matter.
    std::string received;
    for (;;) {
      if (head == queue.size()) {
        out.ended = true;
        return out;
      }
      received.push_back(modelUpper(queue[head++]));
      if (received.back() == '?' || endsWithText(received, "NO CARRIER")) break;
    }
    out.sent += std::string(kKindRules[k].command) + "\r\n";
    queue += service[k];
    out.files[k] = "";  // emptied before the capture starts

    // The capture: received bytes one at a time, a 0 never taken; stop at the adverse-weather
    // question in any letter case (its 87 characters removed, one "N" sent) or at the stop text
    // exactly as written.
    std::string text;
    const std::string adverse = modelUpper(kModelAdverse);
    for (;;) {
      if (head == queue.size()) {
        out.ended = true;
        return out;
      }
      const char c = queue[head++];
      if (c == 0) continue;
      text.push_back(c);
      if (text.size() >= adverse.size() &&
          modelUpper(std::string_view(text).substr(text.size() - adverse.size())) == adverse) {
        text.resize(text.size() - adverse.size());
        out.sent += "N";
        break;
      }
      if (endsWithText(text, kModelStop)) break;
    }
    // The echo of the command, each row on what the row before left.
    const std::pair<std::string_view, std::size_t> echoes[] = {
        {" LFP", 6}, {" FA", 5}, {" ZFP", 6}, {" REC", 6}};
    for (const auto& [echo, removed] : echoes) {
      if (modelUpper(text.substr(0, echo.size())) == echo)
        text.erase(0, std::min(removed, text.size()));
    }
    // The tail cut; a text too short for it holds no report and leaves the file empty.
    if (text.size() < kModelAnyOtherLength) {
      text.clear();
    } else {
      text.resize(text.size() - kModelAnyOtherLength);
      text.erase(0, std::min(kKindRules[k].dropped, text.size()));
    }
    for (char& c : text) c = modelLower(c);
    out.files[k] = text;
  }
  out.sent += "N\r\n";
  out.queued = queue.substr(head);
  return out;
}

}  // namespace nx::fuzz
