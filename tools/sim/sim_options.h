#pragma once
#include <string>
#include <vector>

namespace sim {

/// The points of the call at which --silent-at and --drop-carrier-at act.
enum class Step { None, Dial, Login, Reports, Select, Fetch, Logout };

/// A step and, for select and fetch, which occurrence of it (counted from 1).
struct StepPoint {
  Step step = Step::None;
  int occurrence = 1;
};

enum class DialAnswer { Connect, Busy, NoCarrier, Silent, Text };

enum class ColourMode { Auto, Always, Never };

/// A location, optionally one report kind of it ("" = every kind), that asks the
/// adverse-weather question.
struct AdverseRule {
  std::string location;
  std::string kind;
};

/// Everything the command line sets.
struct SimOptions {
  std::string linkFile;
  /// rfc2217:HOST:PORT or tcp:HOST:PORT: serve on a TCP port instead of a pty.
  std::string listen;
  bool splitCommands = false;
  std::string transcriptFile;
  long speed = 9600;
  /// Bytes per write while paced; 0 = about 10 ms of line time.
  long writeSize = 0;
  bool echo = false;
  std::vector<std::string> refused;
  DialAnswer dial = DialAnswer::Connect;
  /// With DialAnswer::Text: what the modem answers the dial.
  std::string dialReply;
  /// Bytes put in front of every question of the service and of every report text.
  std::string noise;
  /// Output in writes of 1 to 12 bytes with a short gap after each.
  bool bursts = false;
  double dialDelay = 2;
  std::string number;
  std::string reportsDir;
  bool anyLocation = false;
  long long bigReport = -1;
  /// Seconds between the bytes of a report's text once it has begun (0: sent at once).
  double dribble = 0;
  /// Seconds the service waits before it sends each of its questions (0: at once).
  double promptDelay = 0;
  std::vector<AdverseRule> adverse;
  StepPoint silentAt;
  StepPoint dropCarrierAt;
  StepPoint floodAt;
  /// With --listen rfc2217: the terminal server turns binary mode off (WONT BINARY) here.
  StepPoint binaryOffAt;
  /// With floodAt: this many bytes of text, then the question as usual (-1: no end).
  long long floodBytes = -1;
  double maxSeconds = 600;
  bool verbose = false;
  std::string showDisplay;
  ColourMode colour = ColourMode::Auto;
  bool help = false;
  bool version = false;
};

/// Reads the command line into `options`. False with `error` set on a bad argument.
bool parseOptions(int argc, char** argv, SimOptions& options, std::string& error);

/// The usage text for --help and for a bad command line.
const char* usageText();

/// The name of a step as the flags spell it.
const char* stepName(Step step);

}  // namespace sim
