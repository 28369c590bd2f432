/*
 * Turns the command line into a SimOptions, using a table that pairs each option name with a small
 * function that checks the value and stores it. parseOptions walks the arguments once, looks each
 * one up with findOption and calls the function found there. After the walk it checks the rules
 * that involve two options. Each function returns false for a value it cannot take, and
 * parseOptions turns that into the error text. Fields are written as the arguments are read, so
 * after a failure the SimOptions is partly filled.
 */
#include "sim_options.h"

#include "report_library.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sim {
namespace {

// Parses a number of 0 or more, with or without a fraction, by strtod's rules, so "1e3" gives
// 1000. `value` is written even when the result is false, so callers must test the result first.
bool toNumber(const std::string& text, double& value) {
  // For an empty text strtod converts nothing and leaves `end` on the terminator, so without this
  // check "" would pass as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would look like a failure.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The test on `end` refuses trailing characters, as in "12x". The comparison with 0 refuses
  // negative numbers and also NaN, for which it is false.
  return errno == 0 && *end == '\0' && value >= 0;
}

// Reads NAME or NAME:N. "select:3" gives Step::Select with occurrence 3, and "select" alone gives
// occurrence 1. The step is written only once the name has matched.
bool toStepPoint(const std::string& text, StepPoint& point) {
  std::string name = text;
  // Set on every call, so that when an option is repeated a count from its earlier use does not
  // survive.
  point.occurrence = 1;
  if (auto colon = text.find(':'); colon != std::string::npos) {
    name = text.substr(0, colon);
    double n = 0;
    // The count must be a whole number from 1 up: "fetch:0" fails the range test, "fetch:1.5"
    // differs from its integer part 1, and "fetch:" fails in toNumber as empty.
    if (!toNumber(text.substr(colon + 1), n) || n < 1 || n != static_cast<int>(n)) return false;
    point.occurrence = static_cast<int>(n);
  }
  // Comparing with stepName keeps the spelling in one place. Step::None is left out, so "none" is
  // refused as a value; a new step has to be added here as well as in stepName.
  for (Step s : {Step::Dial, Step::Login, Step::Reports, Step::Select, Step::Fetch, Step::Logout}) {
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
    // Moves from the backslash to the character after it; a lone backslash at the end of the text
    // is refused.
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      case 'x': {
        // `i` is on the 'x' here, so i + 1 is at most the text's size, which substr accepts. Near
        // the end it returns fewer than two characters, and the size test below refuses them.
        const std::string hex = text.substr(i + 1, 2);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return false;
        // The digit check has to come first: stoi would accept "+5" or stop early at "5g", and
        // would throw on "zz". With "1b" the byte added is 27.
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Skips the two digits; the loop's own increment then passes the last of the three
        // characters.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Changes ASCII letters only and does not depend on the locale; other bytes stay as they are.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// toStepPoint matches user input against these strings, so changing one changes what the command
// line accepts.
const char* stepName(Step step) {
  switch (step) {
    case Step::Dial: return "dial";
    case Step::Login: return "login";
    case Step::Reports: return "reports";
    case Step::Select: return "select";
    case Step::Fetch: return "fetch";
    case Step::Logout: return "logout";
    case Step::None: break;
  }
  return "none";
}

// Returns a string literal, so the caller must not free it. The text is kept by hand apart from
// kOptions, and a new option needs an entry in both.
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
         "  --prompt-delay SECONDS      wait SECONDS before each question of the service\n"
         "  --adverse LOC[:KIND]        ask the adverse-weather question after LOC's reports\n"
         "  --silent-at STEP[:N]        stop answering at dial|login|reports|select|fetch|logout\n"
         "  --drop-carrier-at STEP[:N]  hang up there\n"
         "  --flood-at STEP[:N]         send text without end and no question there (not fetch)\n"
         "  --flood-bytes BYTES         flood only this much, then ask the question as usual\n"
         "  --binary-off-at STEP[:N]    with --listen rfc2217: binary mode off there (not fetch)\n"
         "  --noise TEXT                put TEXT (escapes \\e \\xNN \\r \\n) before every question\n"
         "                              and report text\n"
         "  --bursts                    send in writes of 1 to 12 bytes with short gaps\n"
         "  --max-seconds SECONDS       give up after this long (default 600)\n"
         "  --verbose                   log the dialogue to stderr\n"
         "  --show-display FILE [--color auto|always|never]   print a display file and exit\n"
         "  -V, --version               print the version and exit\n";
}

namespace {

// What an option does with its value; false for a value it cannot take.
using Apply = bool (*)(SimOptions&, const std::string&);

/// One option of the command line: its names, whether a value follows it (as the next
/// argument or after "="), and what it sets.
struct Option {
  const char* name;
  const char* alias;  // nullptr for none
  // When false, the argument after the option is left to be read as an option itself.
  bool takesValue;
  Apply apply;
};

// The field and the value to store are template arguments, so each use in kOptions is a separate
// plain function that fits Apply without any captured state.
template <bool SimOptions::*field, bool on>
bool setFlag(SimOptions& o, const std::string&) {
  o.*field = on;
  return true;
}

template <std::string SimOptions::*field>
bool setText(SimOptions& o, const std::string& value) {
  o.*field = value;
  return true;
}

// A whole number of 0 or more.
template <typename Whole, Whole SimOptions::*field>
bool setWhole(SimOptions& o, const std::string& value) {
  double n = 0;
  // A value passes only if converting it to the integer type changes nothing: "1e3" is stored as
  // 1000, while "2.5" becomes 2, differs and is refused. The field is untouched on refusal.
  if (!toNumber(value, n) || n != static_cast<Whole>(n)) return false;
  o.*field = static_cast<Whole>(n);
  return true;
}

// Seconds of 0 or more (`positive`: more than 0).
template <double SimOptions::*field, bool positive>
bool setSeconds(SimOptions& o, const std::string& value) {
  // toNumber writes straight into the field, so a refused 0 has already been stored when this
  // returns false.
  return toNumber(value, o.*field) && (!positive || o.*field > 0);
}

template <StepPoint SimOptions::*field>
bool setStepPoint(SimOptions& o, const std::string& value) {
  return toStepPoint(value, o.*field);
}

// Kept as text rather than as a number, so leading zeros survive.
bool setNumber(SimOptions& o, const std::string& value) {
  o.number = value;
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

// Stored in capitals, so "ats0=0" is kept as "ATS0=0". Repeated uses add up instead of replacing
// one another.
bool addRefused(SimOptions& o, const std::string& value) {
  o.refused.push_back(upper(value));
  return true;
}

bool setDial(SimOptions& o, const std::string& value) {
  if (value == "connect") o.dial = DialAnswer::Connect;
  else if (value == "busy") o.dial = DialAnswer::Busy;
  else if (value == "nocarrier") o.dial = DialAnswer::NoCarrier;
  else if (value == "silent") o.dial = DialAnswer::Silent;
  else return false;
  return true;
}

// Writes the same `dial` field as setDial, so the later of the two options on the command line
// decides. No word given to --dial selects DialAnswer::Text.
bool setDialReply(SimOptions& o, const std::string& value) {
  o.dialReply = value;
  o.dial = DialAnswer::Text;
  return true;
}

// The checks run on the decoded bytes, so a question mark written as \x3f is refused like a plain
// one. Decoding must stay first in the chain.
bool setNoise(SimOptions& o, const std::string& value) {
  // Bytes that would end one of the program's waits at the wrong place are refused.
  return unescape(value, o.noise) && o.noise.find_first_of("?\x05") == std::string::npos &&
         forbiddenTextIn(o.noise).empty();
}

// "fetch" parses as a valid step and is then refused here, with or without a count.
bool setFloodAt(SimOptions& o, const std::string& value) {
  return toStepPoint(value, o.floodAt) && o.floodAt.step != Step::Fetch;
}

bool setBinaryOffAt(SimOptions& o, const std::string& value) {
  return toStepPoint(value, o.binaryOffAt) && o.binaryOffAt.step != Step::Fetch;
}

bool setColour(SimOptions& o, const std::string& value) {
  if (value == "auto") o.colour = ColourMode::Auto;
  else if (value == "always") o.colour = ColourMode::Always;
  else if (value == "never") o.colour = ColourMode::Never;
  else return false;
  return true;
}

bool addAdverse(SimOptions& o, const std::string& value) {
  AdverseRule rule;
  const auto colon = value.find(':');
  // Without a colon substr gets npos and takes the whole value. "abcd:fa" gives location ABCD and
  // kind FA; "abcd:" gives an empty kind, the same as "abcd"; ":fa" is refused for its empty
  // location.
  rule.location = upper(value.substr(0, colon));
  if (colon != std::string::npos) rule.kind = upper(value.substr(colon + 1));
  const bool kindKnown = rule.kind.empty() || rule.kind == "LFP" || rule.kind == "FA" ||
                         rule.kind == "ZFP" || rule.kind == "REC";
  if (rule.location.empty() || !kindKnown) return false;
  o.adverse.push_back(rule);
  return true;
}

// Options that share a field, such as --echo and --no-echo, overwrite each other, so the last one
// given counts. The array has static storage, which keeps the pointers from findOption valid.
constexpr Option kOptions[] = {
    {"--help", "-h", false, setFlag<&SimOptions::help, true>},
    {"--version", "-V", false, setFlag<&SimOptions::version, true>},
    {"--listen", nullptr, true, setText<&SimOptions::listen>},
    {"--split-commands", nullptr, false, setFlag<&SimOptions::splitCommands, true>},
    {"--link-file", nullptr, true, setText<&SimOptions::linkFile>},
    {"--transcript", nullptr, true, setText<&SimOptions::transcriptFile>},
    {"--speed", nullptr, true, setWhole<long, &SimOptions::speed>},
    {"--write-size", nullptr, true, setWhole<long, &SimOptions::writeSize>},
    {"--echo", nullptr, false, setFlag<&SimOptions::echo, true>},
    {"--no-echo", nullptr, false, setFlag<&SimOptions::echo, false>},
    {"--refuse", nullptr, true, addRefused},
    {"--dial", nullptr, true, setDial},
    {"--dial-reply", nullptr, true, setDialReply},
    {"--dial-delay", nullptr, true, setSeconds<&SimOptions::dialDelay, false>},
    {"--number", nullptr, true, setNumber},
    {"--reports", nullptr, true, setText<&SimOptions::reportsDir>},
    {"--any-location", nullptr, false, setFlag<&SimOptions::anyLocation, true>},
    {"--big-report", nullptr, true, setWhole<long long, &SimOptions::bigReport>},
    {"--dribble", nullptr, true, setSeconds<&SimOptions::dribble, true>},
    {"--prompt-delay", nullptr, true, setSeconds<&SimOptions::promptDelay, false>},
    {"--adverse", nullptr, true, addAdverse},
    {"--silent-at", nullptr, true, setStepPoint<&SimOptions::silentAt>},
    {"--drop-carrier-at", nullptr, true, setStepPoint<&SimOptions::dropCarrierAt>},
    {"--flood-at", nullptr, true, setFloodAt},
    {"--flood-bytes", nullptr, true, setWhole<long long, &SimOptions::floodBytes>},
    {"--binary-off-at", nullptr, true, setBinaryOffAt},
    {"--noise", nullptr, true, setNoise},
    {"--bursts", nullptr, false, setFlag<&SimOptions::bursts, true>},
    {"--max-seconds", nullptr, true, setSeconds<&SimOptions::maxSeconds, true>},
    {"--verbose", nullptr, false, setFlag<&SimOptions::verbose, true>},
    {"--show-display", nullptr, true, setText<&SimOptions::showDisplay>},
    {"--color", "--colour", true, setColour},
};

// Names must match exactly; abbreviations are not recognised.
const Option* findOption(const std::string& arg) {
  for (const Option& option : kOptions)
    if (arg == option.name || (option.alias != nullptr && arg == option.alias)) return &option;
  return nullptr;
}

}  // namespace

// Adds to whatever `o` already holds, so fields no option mentions keep the caller's values.
// --help and --version only set their flags here, and a bad argument after them still fails.
bool parseOptions(int argc, char** argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Only arguments starting with "--" are split, and at the first '=': "--refuse=ats0=0" gives
    // the value "ats0=0". `hasValue` is kept apart from `value` so that "--listen=" counts as an
    // empty value and does not take the next argument.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const Option* option = findOption(arg);
    if (option == nullptr) {
      // Uses argv[i] because `arg` may have been cut at the '='.
      error = "unknown argument '" + std::string(argv[i]) + "'";
      return false;
    }
    if (option->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like, even if it starts with
      // "--". The increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (!option->apply(o, value)) {
      error = "bad value for " + arg + ": '" + value + "'";
      return false;
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (o.binaryOffAt.step != Step::None && o.listen.rfind("rfc2217:", 0) != 0) {
    error = "--binary-off-at needs --listen rfc2217:HOST:PORT";
    return false;
  }
  // bigReport starts at -1, so 0 counts as given; dribble starts at 0 and its option accepts only
  // more than 0.
  if (o.dribble > 0 && o.bigReport >= 0) {
    error = "--dribble and --big-report do not go together";
    return false;
  }
  return true;
}

}  // namespace sim
