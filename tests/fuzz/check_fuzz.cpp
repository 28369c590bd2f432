// Fuzzes nimborax --check over a whole working directory: NIMBORAX.CFG, NIMBORAX.AIR, the
// channel records, the four headers and the lock file of the channel's device, each of any
// bytes. The check must never fail itself, and wherever one of the run's own readers fails on
// these files (its preflight before the line: the items, the channel record, the port and its
// lock, the list and the headers; then the settings and the first pass over the list), it
// must say so with an error: exit status 2.
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "check/working_directory_check.h"
#include "core/preflight.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/text_records.h"
#include "fuzz/fuzz_support.h"
#include "platform/serial/port_check.h"
#include "platform/serial/port_map.h"
#include "platform/serial/uucp_lock.h"

namespace nx::fuzz {
namespace {

// A name the harness may create: a file of the work directory, nowhere else.
bool bareName(const std::string& name) {
  return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The first of the run's readers that fails on the directory as it stands, in the order a
// run reads; empty when none does. The preflight is the run's own (line preparation calls
// it), with the port asked as the run's line asks it.
std::string runReaderFailure(const std::string& channel) {
  FuzzRun run;
  const SetUp setUp = readSetUp(
      channel.empty() ? std::nullopt : std::optional<ChannelNumber>(ChannelNumber::fromText(channel)),
      checkPortBeforeOpen, true);
  if (const SetUpFinding* fault = setUp.firstError()) return "the preflight: " + fault->reason;
  try {
    readSettings(run.ctx);
    // The first pass after the call, which meets the end of a list cut short.
    openRequestList(run.ctx);
    int sets = 0;
    while (nextReportSet(run.ctx, sets, ListPass::First)) ++sets;
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

}  // namespace
}  // namespace nx::fuzz

// Input: a byte for the channel (0: none; else 1 to 64), a byte whose low four bits say which
// headers exist and whose fifth says whether the lock file does, then the configuration, the
// request list, the channel records, the headers' text and the lock file's, each ended by
// "\n~~\n".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const std::uint8_t channelByte = input.byte();
  const std::uint8_t present = input.byte();
  const std::string config = input.upTo("\n~~\n");
  const std::string list = input.upTo("\n~~\n");
  const std::string records = input.upTo("\n~~\n");
  const std::string header = input.upTo("\n~~\n");
  const std::string lock = (present & 16) ? input.upTo("\n~~\n") : "";

  std::string channel = channelByte == 0 ? "" : std::to_string(1 + channelByte % 64);
  nx::writeFile(nx::kConfigFile, config);
  // The record file as line preparation names it, where the harness may write it.
  std::string recordFile;
  try {
    recordFile = nx::readLineSettings().channelRecordFile;
  } catch (const nx::FatalError&) {
  }
  // A record file named by a path is never written, and its channel not checked: the harness
  // makes no file outside its directory, and looks at no device of the machine.
  if (!bareName(recordFile) && !recordFile.empty()) channel.clear();
  if (bareName(recordFile) && recordFile != nx::kConfigFile) nx::writeFile(recordFile, records);
  nx::writeFile(nx::kRequestListFile, list);
  for (const nx::ReportKindInfo& kind : nx::kReportKinds)
    if (present & (1 << static_cast<int>(kind.kind))) nx::writeFile(std::string(kind.headerFile), header);

  // Every port is the harness's own pty, its lock in a directory of the harness's own.
  static const std::string lockDir = std::filesystem::absolute("locks").string();
  static const std::string device = [] {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    return std::string(::ttyname(slave));
  }();
  std::filesystem::create_directory(lockDir);
  setenv("NIMBORAX_LOCK_DIR", lockDir.c_str(), 1);
  unsetenv("NIMBORAX_PHONE");
  unsetenv("NIMBORAX_LOG");
  unsetenv("NIMBORAX_TRACE");
  for (const std::string& name : nx::lockFileNames(device)) std::filesystem::remove(lockDir + "/" + name);
  if (!lock.empty()) nx::writeFile(lockDir + "/" + nx::lockFileNames(device).front(), lock);
  int port = 0;
  if (!channel.empty()) {
    // The record read before the check, only to map its port.
    try {
      port = nx::readChannelRecord(recordFile, std::stol(channel)).port;
    } catch (const nx::FatalError&) {
    }
  }
  const std::string portVariable = nx::portVariable(port);
  setenv(portVariable.c_str(), device.c_str(), 1);

  std::ostringstream out;
  const int status = nx::checkWorkingDirectory(
      channel.empty() ? std::nullopt : std::optional<std::string>(channel), out);
  if (status < 0 || status > 2) finding("--check gave no exit status of its own", std::to_string(status));

  const std::string failure = runReaderFailure(channel);
  unsetenv(portVariable.c_str());
  if (!failure.empty() && status != 2)
    finding("a reader of the run fails, and --check says no error: " + failure, out.str());
  return 0;
}
