#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report_library.h"
#include "sim_options.h"

namespace sim {

/// One thing the line is to do, in order with the others.
struct Action {
  enum class Kind {
    Send,     ///< send `text`
    Pause,    ///< send nothing for `seconds`
    BigText,  ///< send `bytes` bytes of generated report text
    HangUp,   ///< once everything before it is out, close the line (no carrier)
    BinaryOff,  ///< once everything before it is out, the terminal server turns BINARY off
  };
  Kind kind = Kind::Send;
  std::string text;
  double seconds = 0;
  long long bytes = 0;
};

/// The far end of the line: a Hayes-style modem in command mode and, once a call is
/// connected, the weather service. It is fed the received bytes one at a time and answers
/// with actions; it reads no clock and touches no file.
class Dialogue {
 public:
  Dialogue(const SimOptions& options, const ReportLibrary& library);

  /// Takes one received byte and appends what to do about it to `out`.
  void receive(unsigned char byte, std::vector<Action>& out);

  /// True once the dial command has arrived: the line is then open for good.
  bool dialled() const { return dialled_; }
  /// True once log-out's final answer and the bare CR LF after it have arrived.
  bool finished() const { return finished_; }

  /// Receives a line of description for each step (for --verbose).
  std::function<void(const std::string&)> note;

 private:
  enum class State {
    Command,        // modem command mode
    EnqAnswer,      // service: log-in questions
    UserName,
    Columns,
    Lines,
    MainMenu,
    CallerId,
    ReportArea,
    WeatherMenu,
    Location,
    Speed,
    ReportType,
    AnyOther,
    AdverseAnswer,  // single byte
    Farewell,       // single byte
    HangUpLine,     // the bare CR LF after log-out
    Silent,
  };

  void commandLine(const std::string& line, std::vector<Action>& out);
  void serviceLine(const std::string& line, std::vector<Action>& out);
  // The answers of each stage of the service, `up` being the line upper-cased.
  void logInAnswer(std::vector<Action>& out);
  void mainMenuAnswer(const std::string& up, std::vector<Action>& out);
  void reportAreaAnswer(const std::string& line, const std::string& up, std::vector<Action>& out);
  void weatherMenuAnswer(const std::string& up, std::vector<Action>& out);
  void locationAnswer(const std::string& line, const std::string& up, std::vector<Action>& out);
  void reportTypeAnswer(const std::string& line, const std::string& up, std::vector<Action>& out);
  void serviceByte(unsigned char byte, std::vector<Action>& out);
  void sendReport(Kind kind, std::vector<Action>& out);
  void ask(State next, const std::string& text, std::vector<Action>& out);
  /// A question of the service is about to go out: --prompt-delay's pause first.
  void pace(std::vector<Action>& out) const;
  void weatherMenu(std::vector<Action>& out);
  /// At a step point: true when the service stops there (silent or hung up).
  bool stopsAt(Step step, int occurrence, std::vector<Action>& out);
  bool adverseFor(Kind kind) const;
  void log(const std::string& text) const;

  const SimOptions& options_;
  const ReportLibrary& library_;
  State state_ = State::Command;
  std::string line_;
  bool dialled_ = false;
  bool lastWasCr_ = false;
  bool finished_ = false;
  int menus_ = 0;
  int fetches_ = 0;
  std::string location_;
  bool locationKnown_ = false;
  bool afterFlood_ = false;
};

/// The service's fixed texts that the program's waits depend on.
inline constexpr std::string_view kAnyOtherPrompt = "ANY OTHER REPORT TYPE(S) (Y/N)...?";
inline constexpr std::string_view kAdverseLead = "** WEATHER ADVISORY IN EFFECT **\r\n";
inline constexpr std::string_view kAdversePrompt =
    "Adverse Weather Conditions are available.\r\n\r\nDo you wish to view them (Y/N)..........? ";
static_assert(kAnyOtherPrompt.size() == 34);
static_assert(kAdverseLead.size() == 34);
static_assert(kAdversePrompt.size() == 87);

}  // namespace sim
