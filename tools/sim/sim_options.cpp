#include "sim_options.h"

#include "report_library.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sim {
namespace {

bool toNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && value >= 0;
}

bool toStepPoint(const std::string& text, StepPoint& point) {
  std::string name = text;
  point.occurrence = 1;
  if (auto colon = text.find(':'); colon != std::string::npos) {
    name = text.substr(0, colon);
    double n = 0;
    if (!toNumber(text.substr(colon + 1), n) || n < 1 || n != static_cast<int>(n)) return false;
    point.occurrence = static_cast<int>(n);
  }
  for (Step s : {Step::Login, Step::Reports, Step::Select, Step::Fetch, Step::Logout}) {
    if (name == stepName(s)) {
      point.step = s;
      return true;
    }
  }
  return false;
}

// A text with C-style escapes: \\, \r, \n, \t, \e (ESC) and \xNN.
bool unescape(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      case 'x': {
        const std::string hex = text.substr(i + 1, 2);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return false;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

const char* stepName(Step step) {
  switch (step) {
    case Step::Login: return "login";
    case Step::Reports: return "reports";
    case Step::Select: return "select";
    case Step::Fetch: return "fetch";
    case Step::Logout: return "logout";
    case Step::None: break;
  }
  return "none";
}

const char* usageText() {
  return "usage: nimborax-sim [options]\n"
         "  plays a Hayes-style modem and the weather service on a pty; prints the slave path first\n"
         "  --listen rfc2217:HOST:PORT  serve as an RFC 2217 terminal server on a TCP port instead of a pty\n"
         "  --listen tcp:HOST:PORT      serve on a raw TCP port (PORT 0: any free one; the first line names it)\n"
         "  --split-commands            send each Telnet command and doubled 0xFF in two writes\n"
         "  --link-file FILE            also write the slave path to FILE (atomically)\n"
         "  --transcript FILE           record every byte received, in order\n"
         "  --speed BPS                 pace output at BPS bit/s, 10 bits a byte (default 9600, 0 = full)\n"
         "  --write-size BYTES          while paced, send in writes of BYTES (default: 10 ms of line)\n"
         "  --echo | --no-echo          modem echo in command mode (default off)\n"
         "  --refuse TEXT               answer ERROR to the command line TEXT (repeatable)\n"
         "  --dial connect|busy|nocarrier|silent   answer to the dial (default connect)\n"
         "  --dial-reply TEXT           answer the dial with TEXT (NO DIALTONE, NO ANSWER, ...)\n"
         "  --dial-delay SECONDS        time before the dial is answered (default 2)\n"
         "  --number DIGITS             only this number connects\n"
         "  --reports DIR               report texts DIR/<ID>.<LFP|FA|ZFP|REC>\n"
         "  --any-location              every identifier is known\n"
         "  --big-report BYTES          every report exactly BYTES bytes long\n"
         "  --dribble SECONDS           send a report's text one byte every SECONDS\n"
         "  --adverse LOC[:KIND]        ask the adverse-weather question after LOC's reports\n"
         "  --silent-at STEP[:N]        stop answering at login|reports|select|fetch|logout\n"
         "  --drop-carrier-at STEP[:N]  hang up there\n"
         "  --flood-at STEP[:N]         send text without end and no question there (not fetch)\n"
         "  --flood-bytes BYTES         flood only this much, then ask the question as usual\n"
         "  --noise TEXT                put TEXT (escapes \\e \\xNN \\r \\n) before every question\n"
         "                              and report text\n"
         "  --bursts                    send in writes of 1 to 12 bytes with short gaps\n"
         "  --max-seconds SECONDS       give up after this long (default 600)\n"
         "  --verbose                   log the dialogue to stderr\n"
         "  --show-display FILE [--color auto|always|never]   print a display file and exit\n"
         "  -V, --version               print the version and exit\n";
}

bool parseOptions(int argc, char** argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto need = [&](std::string& out) {
      if (hasValue) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto bad = [&](const std::string& v) {
      error = "bad value for " + arg + ": '" + v + "'";
      return false;
    };
    std::string v;
    double n = 0;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version" || arg == "-V") {
      o.version = true;
    } else if (arg == "--echo") {
      o.echo = true;
    } else if (arg == "--no-echo") {
      o.echo = false;
    } else if (arg == "--any-location") {
      o.anyLocation = true;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--split-commands") {
      o.splitCommands = true;
    } else if (arg == "--listen") {
      if (!need(o.listen)) return false;
    } else if (arg == "--link-file") {
      if (!need(o.linkFile)) return false;
    } else if (arg == "--transcript") {
      if (!need(o.transcriptFile)) return false;
    } else if (arg == "--reports") {
      if (!need(o.reportsDir)) return false;
    } else if (arg == "--show-display") {
      if (!need(o.showDisplay)) return false;
    } else if (arg == "--number") {
      if (!need(o.number)) return false;
      if (o.number.empty() || o.number.find_first_not_of("0123456789") != std::string::npos)
        return bad(o.number);
    } else if (arg == "--refuse") {
      if (!need(v)) return false;
      o.refused.push_back(upper(v));
    } else if (arg == "--speed") {
      if (!need(v)) return false;
      if (!toNumber(v, n) || n != static_cast<long>(n)) return bad(v);
      o.speed = static_cast<long>(n);
    } else if (arg == "--write-size") {
      if (!need(v)) return false;
      if (!toNumber(v, n) || n != static_cast<long>(n) || n < 0) return bad(v);
      o.writeSize = static_cast<long>(n);
    } else if (arg == "--dial-delay") {
      if (!need(v)) return false;
      if (!toNumber(v, o.dialDelay)) return bad(v);
    } else if (arg == "--max-seconds") {
      if (!need(v)) return false;
      if (!toNumber(v, o.maxSeconds) || o.maxSeconds <= 0) return bad(v);
    } else if (arg == "--big-report") {
      if (!need(v)) return false;
      if (!toNumber(v, n) || n != static_cast<long long>(n)) return bad(v);
      o.bigReport = static_cast<long long>(n);
    } else if (arg == "--dribble") {
      if (!need(v)) return false;
      if (!toNumber(v, o.dribble) || o.dribble <= 0) return bad(v);
    } else if (arg == "--dial") {
      if (!need(v)) return false;
      if (v == "connect") o.dial = DialAnswer::Connect;
      else if (v == "busy") o.dial = DialAnswer::Busy;
      else if (v == "nocarrier") o.dial = DialAnswer::NoCarrier;
      else if (v == "silent") o.dial = DialAnswer::Silent;
      else return bad(v);
    } else if (arg == "--dial-reply") {
      if (!need(o.dialReply)) return false;
      o.dial = DialAnswer::Text;
    } else if (arg == "--noise") {
      if (!need(v)) return false;
      // Bytes that would end one of the program's waits at the wrong place are refused.
      if (!unescape(v, o.noise) || o.noise.find_first_of("?\x05") != std::string::npos ||
          !forbiddenTextIn(o.noise).empty())
        return bad(v);
    } else if (arg == "--flood-bytes") {
      if (!need(v)) return false;
      if (!toNumber(v, n) || n != static_cast<long long>(n)) return bad(v);
      o.floodBytes = static_cast<long long>(n);
    } else if (arg == "--bursts") {
      o.bursts = true;
    } else if (arg == "--flood-at") {
      if (!need(v)) return false;
      if (!toStepPoint(v, o.floodAt) || o.floodAt.step == Step::Fetch) return bad(v);
    } else if (arg == "--color" || arg == "--colour") {
      if (!need(v)) return false;
      if (v == "auto") o.colour = ColourMode::Auto;
      else if (v == "always") o.colour = ColourMode::Always;
      else if (v == "never") o.colour = ColourMode::Never;
      else return bad(v);
    } else if (arg == "--silent-at") {
      if (!need(v)) return false;
      if (!toStepPoint(v, o.silentAt)) return bad(v);
    } else if (arg == "--drop-carrier-at") {
      if (!need(v)) return false;
      if (!toStepPoint(v, o.dropCarrierAt)) return bad(v);
    } else if (arg == "--adverse") {
      if (!need(v)) return false;
      AdverseRule rule;
      auto colon = v.find(':');
      rule.location = upper(v.substr(0, colon));
      if (colon != std::string::npos) rule.kind = upper(v.substr(colon + 1));
      if (rule.location.empty() ||
          !(rule.kind.empty() || rule.kind == "LFP" || rule.kind == "FA" || rule.kind == "ZFP" ||
            rule.kind == "REC"))
        return bad(v);
      o.adverse.push_back(rule);
    } else {
      error = "unknown argument '" + std::string(argv[i]) + "'";
      return false;
    }
  }
  if (o.dribble > 0 && o.bigReport >= 0) {
    error = "--dribble and --big-report do not go together";
    return false;
  }
  return true;
}

}  // namespace sim
