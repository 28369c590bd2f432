/*
 * Answers a command line whose first argument is an option and gives the exit status for it; an
 * empty result tells the caller that the arguments are not an option and are still its to handle.
 * Each branch checks its own argument count, then prints words built here or hands over to the
 * check, status or show code. Bad arguments meet in badCommandLine, which prints the reason and
 * the usage and gives 2. The help is a template whose names in braces are filled from constants
 * when it is asked for, so changing a constant changes the help with it.
 */
#include "check/operator_commands.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/outcome_status.h"
#include "check/show_command.h"
#include "check/working_directory_check.h"
#include "core/channel_number.h"
#include "core/exit_status.h"
#include "core/configuration.h"
#include "core/outcome_record.h"
#include "core/status_screen.h"
#include "platform/files/run_log_file.h"
#include "platform/serial/uucp_lock.h"
#include "platform/system/environment.h"
#include "platform/terminal/code_page.h"
#include "platform/terminal/terminal_console.h"
#include "platform/system/text.h"


#ifndef NIMBORAX_VERSION
#error "NIMBORAX_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace nx {
namespace {

// Printed on stderr after a bad command line and on stdout at the head of the help, so it has to
// make sense alone and end with a line break.
constexpr const char* kUsage =
    "Usage: nimborax CHANNEL\n"
    "       nimborax --exit-status CHANNEL\n"
    "       nimborax --check [CHANNEL]\n"
    "       nimborax --status\n"
    "       nimborax --show [--color auto|always|never] FILE...\n"
    "       nimborax -h | --help | -V | --version\n";

// The help below the usage. Each default and each number it names stands as a {name} that
// helpText replaces with the constant the program uses.
constexpr std::string_view kHelp =
    "\nFetches weather reports by modem for one channel (1 to {channels}) of a dial-up\n"
    "host. Run in the host's working directory, it takes the channel's modem,\n"
    "dials the weather service, logs in, captures the reports of the request\n"
    "list, logs out, hangs up and rewrites each report into a colour-coded\n"
    "display file. A status box on the console shows each step; the outcome is\n"
    "stored as the channel's byte in NIMBORAX.DAT.\n"
    "\n"
    "Options (only as the first argument; the host never passes one):\n"
    "  --check [CHANNEL]  read the working directory as a run would, without\n"
    "                     opening the line or touching any file; print what was\n"
    "                     read and warn where it probably means something other\n"
    "                     than intended; with CHANNEL, also that channel's\n"
    "                     record, port and device\n"
    "  --exit-status CHANNEL\n"
    "                     run CHANNEL for a scheduler (a systemd unit, cron): the\n"
    "                     exit status tells how the run ended (see below)\n"
    "  --status           one row per channel whose byte NIMBORAX.DAT holds: the\n"
    "                     byte and what it means; with NIMBORAX_LOG set, also the\n"
    "                     time and reason of that channel's last run in the log\n"
    "                     (reads, never writes)\n"
    "  --show [--color WHEN] FILE...\n"
    "                     print display files as the host's callers see them:\n"
    "                     the colour codes as terminal colours, code page 437 as\n"
    "                     UTF-8; WHEN is auto (the default: colours when the\n"
    "                     output is a terminal), always or never\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "\n"
    "Files in the working directory:\n"
    "  NIMBORAX.CFG       the {items} settings (read)\n"
    "  channel records    the file named by setting 5: each channel's port (read)\n"
    "  NIMBORAX.AIR       the request list: identifier and four flags a set (read)\n"
    "  HEADER.LOC, HEADER.REG, HEADER.ZON, HEADER.REC\n"
    "                     the header of each kind's display files (read)\n"
    "  LOCAL.n, REGION.n, ZONE.n, REC.n\n"
    "                     the report files of set n (written)\n"
    "  NIMBORAX.DAT       the outcome record, byte c for channel c (written)\n"
    "  Text files are code page 437 with CR LF line ends (unix2dos makes them:\n"
    "  package dos2unix).\n"
    "\n"
    "Environment:\n"
    "  NIMBORAX_PORT_<p>  the device of port number p of the channel records, or\n"
    "                     a port on the network: rfc2217://HOST:PORT (a terminal\n"
    "                     server or ser2net, RFC 2217) or tcp://HOST:PORT (raw\n"
    "                     TCP); a port without it has no device: a run ends\n"
    "                     before it opens the line\n"
    "  NIMBORAX_PHONE     the service's telephone number, exactly 11 digits\n"
    "                     (default {phone})\n"
    "  NIMBORAX_LOCK_DIR  the directory of the line's UUCP lock files (LCK..ttyS0;\n"
    "                     default {lockDir}), or none for no lock files\n"
    "  NIMBORAX_LOG       a file to which one line is appended when a run ends\n"
    "  NIMBORAX_SYSLOG    the syslog facility of that line: {facility} (the default),\n"
    "                     daemon, local0 to local7, or none\n"
    "  NIMBORAX_TRACE     a file (created with mode 0600) that records every byte\n"
    "                     sent and received on the line, with its time; it holds\n"
    "                     the call's whole traffic, the log-in answers included\n"
    "  NIMBORAX_REPORT_MAX_BYTES, NIMBORAX_REPORT_MAX_SECONDS\n"
    "                     a report's ceiling: a larger report, or one that takes\n"
    "                     longer from its first byte, ends the run (default\n"
    "                     {maxBytes} bytes and {maxSeconds} seconds)\n"
    "  NIMBORAX_CALL_MAX_SECONDS, NIMBORAX_CALL_MAX_BYTES\n"
    "                     the whole call's budget: seconds from the dial to the\n"
    "                     hang-up, bytes of reports and display files written;\n"
    "                     passing either ends the run (default {callSeconds} seconds\n"
    "                     and {callBytes} bytes)\n"
    "  NIMBORAX_TRACE_MAX_BYTES\n"
    "                     the most the trace takes; past it the trace stops and\n"
    "                     the call goes on (default {traceBytes})\n"
    "\n"
    "Exit status:\n"
    "  0  every run, however it ended: the host reads the outcome from\n"
    "     NIMBORAX.DAT ({outcomes};\n"
    "     unchanged otherwise)\n"
    "  2  a fault found before any run (the directory owner's identity not taken,\n"
    "     a malformed NIMBORAX_PHONE, ceiling or budget, a console that cannot be\n"
    "     set up: the reason goes to the run log too), or a bad option\n"
    "  --exit-status: {schedulerExits};\n"
    "     0 also after a stop signal\n"
    "  --check: 0 nothing to say, 1 warnings, 2 errors\n"
    "  --status: 0, also without NIMBORAX.DAT; 2 when a file cannot be read\n"
    "  --show: 0, or 2 when a file cannot be read\n";

// "0 completed, 1 busy, ...": each outcome byte and its meaning.
std::string outcomeList() {
  // The list follows the order of kOutcomeCodes, so a code added there shows up in the help
  // without a change here.
  std::string list;
  for (const OutcomeCode code : kOutcomeCodes) {
    if (!list.empty()) list += ", ";
    list += std::to_string(static_cast<int>(code)) + " " + std::string(outcomeMeaning(code));
  }
  return list;
}

// The statuses of --exit-status and their meanings, wrapped as the help's other lines: the
// first after "  --exit-status: ", the others five columns in.
std::string schedulerExitList() {
  // The entries are first joined into one run of words and then broken again at blanks, so a line
  // may break inside a meaning, or between a number and its meaning.
  std::string words;
  for (const SchedulerExit status : kSchedulerExits) {
    if (!words.empty()) words += ", ";
    words += std::to_string(static_cast<int>(status)) + " " +
             std::string(schedulerExitMeaning(status));
  }
  std::string list, line;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    // list stays empty until the first line is full, which marks the line that shares its row with
    // the option's name. That lead is 17 columns wide, so 17 + 60 = 77; later lines have 5 + 73 =
    // 78. The semicolon that the help puts after the list still fits within 79.
    const std::size_t room = list.empty() ? 60 : 73;
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      list += line + "\n     ";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is still in line, not in list. It gets no line break, because the help's text
  // goes on right after it.
  return list + line;
}

std::string helpText() {
  // Default-constructed, these two hold the limits that the help quotes as defaults.
  const ReportCeiling ceiling;
  const CallBudget budget;
  // Every name in braces in kHelp needs a row here, spelled the same, or the help prints the
  // braces as they stand. The casts to long long keep decimals out: to_string would turn a
  // floating-point 600 into 600.000000.
  const std::pair<std::string_view, std::string> kValues[] = {
      {"{channels}", std::to_string(kChannelCount)},
      {"{items}", std::to_string(kConfigItemCount)},
      {"{phone}", kDefaultPhoneNumber},
      {"{lockDir}", kDefaultLockDir},
      {"{facility}", kDefaultSyslogFacility},
      {"{maxBytes}", std::to_string(ceiling.maxBytes)},
      {"{maxSeconds}", std::to_string(static_cast<long long>(ceiling.maxSeconds))},
      {"{callSeconds}", std::to_string(static_cast<long long>(budget.maxSeconds))},
      {"{callBytes}", std::to_string(budget.maxBytes)},
      {"{traceBytes}", std::to_string(kDefaultTraceMaxBytes)},
      {"{outcomes}", outcomeList()},
      {"{schedulerExits}", schedulerExitList()},
  };
  std::string text(kHelp);
  // Each search starts again at the front of the text, so all uses of a name are replaced. For the
  // same reason a value must not contain its own name, or the inner loop would never end. A value
  // that holds the name of a later row has that name replaced too.
  for (const auto& [name, value] : kValues)
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), value);
  return text;
}

// Each line of `text` escaped, its line ends kept.
std::string escapedLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Splitting at the line ends first means escapedText never sees one, so the layout of the text
  // survives. "a\nb" passes through as two pieces with the break put back between them.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out += escapedText(text.substr(0, end));
    // The last piece had no line end, and none is added. Without this exit, end + 1 would wrap
    // round to 0, nothing would be removed and the loop would not stop.
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

int badCommandLine(const std::string& why) {
  // The reason may quote an argument as typed, so it is escaped before it reaches the terminal.
  std::fprintf(stderr, "nimborax: %s\n%s", escapedText(why).c_str(), kUsage);
  return 2;
}

// The status box keeps the title of the program this one ports; say so where the versions
// differ, so that an operator comparing the two is not misled.
std::string versionText() {
  std::string text = std::string("nimborax ") + NIMBORAX_VERSION + "\n";
  const std::string_view title = statusBoxTitle();
  // The second line is added only when the version text appears nowhere in the title.
  if (title.find(NIMBORAX_VERSION) == std::string_view::npos) {
    // The three variables are given in the order in which POSIX ranks them for character handling:
    // LC_ALL overrides LC_CTYPE, which overrides LANG.
    const bool utf8 =
        localeIsUtf8(environmentValue("LC_ALL"), environmentValue("LC_CTYPE"), environmentValue("LANG"));
    std::string shown;
    // The title is turned into glyphs byte by byte. The cast keeps bytes from 128 up from becoming
    // negative where char is signed.
    for (const char c : title) appendGlyph(shown, static_cast<unsigned char>(c), utf8);
    text += "status box title: \"" + shown + "\" (the version of the DOS program this one ports)\n";
  }
  return text;
}

}  // namespace

// Looks at the first argument alone, so it is true for "--help extra" as well, which
// runOperatorCommand then refuses. The four spellings here have to stay in step with those that
// runOperatorCommand answers with help or version text.
bool asksOnlyForWords(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const std::string_view option = argv[1];
  return option == "-h" || option == "-V" || option == "--help" || option == "--version";
}

// With no argument, or a first one that is not an option, the result is empty, which is different
// from status 0: an option that was carried out gives 0, and the caller must not go on to a run
// after it.
std::optional<int> runOperatorCommand(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  std::string_view option = argv[1];
  // The short forms every terminal program takes, only as the whole argument.
  if (option == "-h") option = "--help";
  if (option == "-V") option = "--version";
  // Past the two short forms, only a leading "--" makes an option. "7" and also "-x" are handed
  // back to the caller, while a bare "--" goes on and ends as an unknown option.
  if (!option.starts_with("--")) return std::nullopt;

  if (option == "--help" || option == "--version") {
    // The message quotes argv[1], not option, so that someone who typed -h reads about -h and not
    // about --help.
    if (argc > 2) return badCommandLine(std::string(argv[1]) + " takes no argument");
    if (option == "--version")
      std::printf("%s", versionText().c_str());
    else
      std::printf("%s%s", kUsage, helpText().c_str());
    // printf may only have filled a buffer, so a full disk or a closed output can first show at
    // the flush; that gives 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (option == "--check") {
    if (argc > 3) return badCommandLine("--check takes one channel number at most");
    // Names and values the check quotes come from files others may write: every line is
    // printed escaped, so that none of their bytes acts on the operator's terminal.
    std::ostringstream found;
    // The channel goes on as the text that was typed, with no check of it here; without one, an
    // empty optional asks for the check of the directory alone. The whole output is gathered in
    // memory first, so nothing appears until the check has ended.
    const int status = checkWorkingDirectory(
        argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt, found);
    std::cout << escapedLines(found.str()) << std::flush;
    return status;
  }
  if (option == "--status") {
    if (argc > 2) return badCommandLine("--status takes no argument");
    const char* log = environmentValue("NIMBORAX_LOG");
    // The test for null comes first because neither std::string nor std::string_view may be built
    // from a null pointer.
    return showOutcomeStatus(std::cout, std::cerr, log ? log : "");
  }
  if (option == "--show") {
    ShowRequest request;
    std::string why;
    // The program's name and the option itself are skipped. argc is at least 2 here, so the range
    // is valid, and it is empty when nothing follows --show. why is read only after a failed
    // parse.
    if (!parseShowArguments(std::vector<std::string>(argv + 2, argv + argc), request, why))
      return badCommandLine(why);
    return showDisplayFiles(request, stdout, stderr);
  }
  // A mistyped option such as "--chek" ends here with status 2 and is never handed back as if it
  // were a channel.
  return badCommandLine("unknown option " + std::string(option));
}

}  // namespace nx
