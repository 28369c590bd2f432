#include "dialogue.h"

#include <limits>
#include <regex>

namespace sim {
namespace {

// Bytes beyond this are dropped, but the CR still ends the line and the first 4096 characters are
// handled.
constexpr std::size_t kMaxLine = 4096;
constexpr char kCrLf[] = "\r\n";

const char kBanner[] =
    "\r\n\r\nSKYWIRE WEATHER INFORMATION SERVICE\r\n"
    "FORECASTS, SUMMARIES AND OUTLOOKS AROUND THE CLOCK\r\n\r\n";
const char kUserName[] = "\r\nUSER NAME (RETURN FOR GUEST)...? ";
const char kColumns[] = "\r\nCOLUMNS PER LINE [80] ";
const char kLines[] = "\r\nLINES PER PAGE, 0 FOR NO PAUSES [24] ";
const char kMainMenu[] =
    "\r\n\r\nSKYWIRE MAIN MENU\r\n\r\n"
    "  1  WEATHER REPORTS\r\n"
    "  2  SERVICE NEWS\r\n"
    "  X  LEAVE SKYWIRE\r\n\r\n"
    "SELECTION...? ";
const char kCallerId[] = "\r\nCALLER ID FOR THIS SESSION...? ";
const char kReportArea[] = "\r\nTYPE E TO ENTER THE REPORT AREA, M FOR THE MAIN MENU...? ";
const char kWeatherMenu[] =
    "\r\n\r\nWEATHER REPORTS\r\n\r\n"
    "  1  NATIONAL SUMMARY\r\n"
    "  2  SEVERE WEATHER BULLETINS\r\n"
    "  3  MARINE FORECASTS\r\n"
    "  4  SELECT A LOCATION\r\n"
    "  M  MAIN MENU\r\n\r\n"
    "CHOICE...? ";
const char kLocation[] = "\r\nLOCATION IDENTIFIER...? ";
const char kSpeed[] = "DISPLAY SPEED (300/1200/2400)...? ";
// Ends on the question mark, without the blank that closes the other prompts: here the blank comes
// with the echo of the answer.
const char kReportType[] = "\r\nREPORT TYPE (LFP, FA, ZFP, REC OR N TO END)?";
const char kFarewell[] = "\r\nLEAVE A MESSAGE FOR THE SYSOP (Y/N)? ";
const char kGoodbye[] = "\r\nTHANK YOU FOR CALLING SKYWIRE. GOODBYE.\r\n";
const char kAdverseText[] =
    "\r\nADVISORY: STRONG WINDS AND REDUCED VISIBILITY ARE EXPECTED IN THE AREA.\r\n"
    "TRAVEL ONLY IF NECESSARY.\r\n";

// Leaves `kind` at its default, so Action's default kind has to be the one for plain text.
Action send(std::string text) {
  Action a;
  a.text = std::move(text);
  return a;
}

Action marker(Action::Kind kind) {
  Action a;
  a.kind = kind;
  return a;
}

}  // namespace

Dialogue::Dialogue(const SimOptions& options, const ReportLibrary& library)
    : options_(options), library_(library) {}

void Dialogue::log(const std::string& text) const {
  if (note) note(text);
}

// States that take a single byte as their answer go to serviceByte() at once; the others collect a
// line up to its CR. LF is skipped here, so CR LF does not give a second, empty line. A CR can
// change the state, and the LF after it is then judged in the new state.
void Dialogue::receive(unsigned char byte, std::vector<Action>& out) {
  if (state_ == State::Silent) return;
  if (state_ == State::Command) {
    if (options_.echo) out.push_back(send(std::string(1, static_cast<char>(byte))));
  }
  if (state_ == State::AdverseAnswer || state_ == State::Farewell ||
      state_ == State::HangUpLine) {
    serviceByte(byte, out);
    return;
  }
  if (byte == '\n') return;
  if (byte != '\r') {
    if (line_.size() < kMaxLine) line_ += static_cast<char>(byte);
    return;
  }
  std::string line;
  line.swap(line_);
  if (state_ == State::Command)
    commandLine(line, out);
  else
    serviceLine(line, out);
}

void Dialogue::commandLine(const std::string& line, std::vector<Action>& out) {
  if (line.empty()) return;
  std::string up = upperCase(line);
  if (up.rfind("AT", 0) != 0) {
    log("pre-open text: " + line);
    return;
  }
  for (const std::string& refused : options_.refused) {
    if (up == refused) {
      log("modem: " + line + " -> ERROR");
      out.push_back(send("\r\nERROR\r\n"));
      return;
    }
  }
  static const std::regex kDial("AT(M[0-3])?D[TP]?([0-9]+)");
  std::smatch m;
  if (!std::regex_match(up, m, kDial)) {
    log("modem: " + line + " -> OK");
    out.push_back(send("\r\nOK\r\n"));
    return;
  }
  dialled_ = true;
  std::string number = m[2];
  Action wait = marker(Action::Kind::Pause);
  wait.seconds = options_.dialDelay;
  out.push_back(wait);
  if (stopsAt(Step::Dial, 1, out)) return;
  if (!options_.number.empty() && number != options_.number) {
    log("modem: dial " + number + " (not " + options_.number + ") -> NO CARRIER");
    out.push_back(send("\r\nNO CARRIER\r\n"));
    return;
  }
  switch (options_.dial) {
    case DialAnswer::Busy:
      log("modem: dial " + number + " -> BUSY");
      out.push_back(send("\r\nBUSY\r\n"));
      return;
    case DialAnswer::NoCarrier:
      log("modem: dial " + number + " -> NO CARRIER");
      out.push_back(send("\r\nNO CARRIER\r\n"));
      return;
    case DialAnswer::Silent:
      log("modem: dial " + number + " -> no answer");
      return;
    case DialAnswer::Text:
      log("modem: dial " + number + " -> " + options_.dialReply);
      out.push_back(send("\r\n" + options_.dialReply + "\r\n"));
      return;
    case DialAnswer::Connect:
      break;
  }
  long speed = options_.speed > 0 ? options_.speed : 115200;
  log("modem: dial " + number + " -> CONNECT " + std::to_string(speed));
  out.push_back(send("\r\nCONNECT " + std::to_string(speed) + "\r\n"));
  state_ = State::EnqAnswer;
  if (stopsAt(Step::Login, 1, out)) return;
  pace(out);
  out.push_back(send(options_.noise + kBanner + "\x05"));
}

bool Dialogue::stopsAt(Step step, int occurrence, std::vector<Action>& out) {
  auto hit = [&](const StepPoint& p) {
    return p.step == step && (step != Step::Select && step != Step::Fetch ? true
                                                                          : p.occurrence == occurrence);
  };
  if (hit(options_.dropCarrierAt)) {
    log(std::string("hanging up at ") + stepName(step));
    out.push_back(marker(Action::Kind::HangUp));
    state_ = State::Silent;
    return true;
  }
  if (hit(options_.floodAt)) {
    // Text with no question in it: without end, what the program waits for never comes;
    // with --flood-bytes the question follows it.
    log(std::string("flooding at ") + stepName(step));
    Action flood = marker(Action::Kind::BigText);
    const bool endless = options_.floodBytes < 0;
    flood.bytes = endless ? std::numeric_limits<long long>::max() : options_.floodBytes;
    out.push_back(flood);
    if (endless) {
      state_ = State::Silent;
      return true;
    }
    afterFlood_ = true;
  }
  if (hit(options_.binaryOffAt)) {
    // The terminal server, not the service: the dialogue goes on.
    log(std::string("turning binary mode off at ") + stepName(step));
    out.push_back(marker(Action::Kind::BinaryOff));
  }
  if (hit(options_.silentAt)) {
    log(std::string("falling silent at ") + stepName(step));
    state_ = State::Silent;
    return true;
  }
  return false;
}

void Dialogue::pace(std::vector<Action>& out) const {
  if (options_.promptDelay <= 0) return;
  Action wait = marker(Action::Kind::Pause);
  wait.seconds = options_.promptDelay;
  out.push_back(wait);
}

void Dialogue::ask(State next, const std::string& text, std::vector<Action>& out) {
  state_ = next;
  pace(out);
  out.push_back(send(options_.noise + text));
}

void Dialogue::weatherMenu(std::vector<Action>& out) {
  ++menus_;
  state_ = State::WeatherMenu;
  if (stopsAt(Step::Select, menus_, out)) return;
  pace(out);
  out.push_back(send(options_.noise + kWeatherMenu));
}

bool Dialogue::adverseFor(Kind kind) const {
  for (const AdverseRule& rule : options_.adverse)
    if (rule.location == location_ && (rule.kind.empty() || rule.kind == commandOf(kind)))
      return true;
  return false;
}

void Dialogue::serviceLine(const std::string& line, std::vector<Action>& out) {
  if (afterFlood_) {
    log("answer after the flood: " + line);
    afterFlood_ = false;
  }
  // The report type's echo is the command after a blank; every other answer is echoed as
  // typed, the prompt having ended in the blank.
  if (state_ != State::ReportType) out.push_back(send(line + kCrLf));
  const std::string up = upperCase(line);
  switch (state_) {
    case State::EnqAnswer:
    case State::UserName:
    case State::Columns:
    case State::Lines:
      return logInAnswer(out);
    case State::MainMenu:
      return mainMenuAnswer(up, out);
    case State::CallerId:
    case State::ReportArea:
      return reportAreaAnswer(line, up, out);
    case State::WeatherMenu:
      return weatherMenuAnswer(up, out);
    case State::Location:
      return locationAnswer(line, up, out);
    case State::Speed:
      return ask(State::ReportType, kReportType, out);
    case State::ReportType:
    case State::AnyOther:
      return reportTypeAnswer(line, up, out);
    case State::Command:
    case State::AdverseAnswer:
    case State::Farewell:
    case State::HangUpLine:
    case State::Silent:
      return;
  }
}

void Dialogue::logInAnswer(std::vector<Action>& out) {
  switch (state_) {
    case State::EnqAnswer:
      log("log-in: terminal enquiry answered");
      return ask(State::UserName, kUserName, out);
    case State::UserName:
      return ask(State::Columns, kColumns, out);
    case State::Columns:
      return ask(State::Lines, kLines, out);
    default:
      log("log-in complete");
      state_ = State::MainMenu;
      if (stopsAt(Step::Reports, 1, out)) return;
      return ask(State::MainMenu, kMainMenu, out);
  }
}

void Dialogue::mainMenuAnswer(const std::string& up, std::vector<Action>& out) {
  if (up == "1") return ask(State::CallerId, kCallerId, out);
  if (up == "X") {
    log("log-out: leaving the service");
    return ask(State::Farewell, kFarewell, out);
  }
  if (up == "2")
    return ask(State::MainMenu,
               std::string("\r\nNEW THIS MONTH: RECREATIONAL OUTLOOKS FOR MORE AREAS.\r\n") +
                   kMainMenu,
               out);
  return ask(State::MainMenu, std::string("\r\nPLEASE CHOOSE 1, 2 OR X.\r\n") + kMainMenu, out);
}

void Dialogue::reportAreaAnswer(const std::string& line, const std::string& up,
                                std::vector<Action>& out) {
  if (state_ == State::CallerId) {
    if (line.empty()) return ask(State::CallerId, kCallerId, out);
    log("caller tag: " + line);
    return ask(State::ReportArea, "\r\nWELCOME, CALLER " + up + ".\r\n" + kReportArea, out);
  }
  if (up == "E") return weatherMenu(out);
  if (up == "M") return ask(State::MainMenu, kMainMenu, out);
  return ask(State::ReportArea, kReportArea, out);
}

void Dialogue::weatherMenuAnswer(const std::string& up, std::vector<Action>& out) {
  if (up == "4") return ask(State::Location, kLocation, out);
  if (up == "M") {
    log("log-out: back to the main menu");
    state_ = State::MainMenu;
    if (stopsAt(Step::Logout, 1, out)) return;
    return ask(State::MainMenu, kMainMenu, out);
  }
  // The menu again, counted once.
  const bool closed = up == "1" || up == "2" || up == "3";
  out.push_back(send(closed ? "\r\nTHAT SECTION IS CLOSED FOR MAINTENANCE.\r\n"
                            : "\r\nPLEASE CHOOSE 1 TO 4 OR M.\r\n"));
  --menus_;
  weatherMenu(out);
}

void Dialogue::locationAnswer(const std::string& line, const std::string& up,
                              std::vector<Action>& out) {
  if (line.empty()) return ask(State::Location, kLocation, out);
  location_ = up;
  locationKnown_ = library_.knows(up);
  log("location " + up + (locationKnown_ ? "" : " (unknown)"));
  if (!locationKnown_) {
    // No further question here: the program's "1200" that follows is taken as the speed
    // answer, so the dialogue stays in step with the program.
    state_ = State::Speed;
    out.push_back(send("\r\n" + up + " IS NOT A KNOWN LOCATION IDENTIFIER.\r\n"));
    return;
  }
  ask(State::Speed, "\r\n" + up + ": " + library_.title(up) + "\r\n" + kSpeed, out);
}

void Dialogue::reportTypeAnswer(const std::string& line, const std::string& up,
                                std::vector<Action>& out) {
  if (state_ == State::AnyOther) {
    log("further reports: " + line);
    if (up == "Y") return ask(State::ReportType, kReportType, out);
    if (up == "N") return weatherMenu(out);
    return ask(State::AnyOther, "\r\n" + std::string(kAnyOtherPrompt) + " ", out);
  }
  out.push_back(send(" " + line + kCrLf));
  Kind kind;
  if (kindFromCommand(up, kind)) return sendReport(kind, out);
  if (up == "N") return weatherMenu(out);
  ask(State::ReportType, std::string("\r\nUNKNOWN REPORT TYPE.") + kReportType, out);
}

void Dialogue::sendReport(Kind kind, std::vector<Action>& out) {
  ++fetches_;
  log(std::string("report ") + commandOf(kind) + " for " + location_);
  // The lead makes echo and lead 12 characters for every kind, which is what the program
  // drops from the front of each capture.
  out.push_back(send(kind == Kind::Regional ? "-----\r\n" : "----\r\n"));
  if (!options_.noise.empty()) out.push_back(send(options_.noise));
  bool big = options_.bigReport >= 0 && locationKnown_;
  std::string text = big ? std::string() : library_.report(location_, kind);
  auto body = [&](bool half) {
    if (big) {
      Action a = marker(Action::Kind::BigText);
      a.bytes = half ? options_.bigReport / 2 : options_.bigReport;
      out.push_back(a);
    } else if (options_.dribble > 0) {
      // A slow service: the report's bytes one at a time, each after a pause.
      log("dribbling the report, a byte every " + std::to_string(options_.dribble) + " s");
      for (char c : half ? text.substr(0, text.size() / 2) : text) {
        out.push_back(send(std::string(1, c)));
        Action wait = marker(Action::Kind::Pause);
        wait.seconds = options_.dribble;
        out.push_back(wait);
      }
    } else {
      out.push_back(send(half ? text.substr(0, text.size() / 2) : text));
    }
  };
  state_ = State::AnyOther;
  const StepPoint& drop = options_.dropCarrierAt;
  const StepPoint& quiet = options_.silentAt;
  if ((drop.step == Step::Fetch && drop.occurrence == fetches_) ||
      (quiet.step == Step::Fetch && quiet.occurrence == fetches_)) {
    body(true);
    stopsAt(Step::Fetch, fetches_, out);
    return;
  }
  body(false);
  if (adverseFor(kind)) {
    log("asking the adverse-weather question");
    state_ = State::AdverseAnswer;
    pace(out);
    out.push_back(send(std::string(kAdverseLead) + std::string(kAdversePrompt)));
    return;
  }
  pace(out);
  out.push_back(send(std::string(kAnyOtherPrompt) + " "));
}

void Dialogue::serviceByte(unsigned char byte, std::vector<Action>& out) {
  if (state_ == State::HangUpLine) {
    if (byte == '\n' && lastWasCr_) {
      log("the bare CR LF after log-out: call complete");
      state_ = State::Silent;
      finished_ = true;
    }
    lastWasCr_ = byte == '\r';
    return;
  }
  if (byte == '\r' || byte == '\n') return;
  std::string answer(1, static_cast<char>(byte));
  out.push_back(send(answer + kCrLf));
  if (state_ == State::Farewell) {
    log("log-out: final answer " + answer);
    state_ = State::HangUpLine;
    out.push_back(send(kGoodbye));
    return;
  }
  // The adverse-weather question: the further-report answer comes next, unasked.
  if (byte == 'Y' || byte == 'y') {
    pace(out);
    out.push_back(send(std::string(kAdverseText) + std::string(kAnyOtherPrompt) + " "));
  } else {
    log("adverse-weather question answered " + answer);
  }
  state_ = State::AnyOther;
}

}  // namespace sim
