// nimborax <channel>: fetches the weather reports of one channel's request list by modem.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "check/operator_commands.h"
#include "platform/files/owner_rights.h"
#include "platform/system/environment.h"
#include "platform/platform.h"
#include "platform/system/text.h"
#include "core/exit_status.h"
#include "core/run_context.h"
#include "core/preflight.h"
#include "core/run_end_log.h"
#include "run/run_driver.h"
#include "core/text_records.h"

namespace {

// The status of every fault found before any run starts: the run did not begin, so the host
// finds no outcome, and the one who started it learns why here and in the run log.
constexpr int kRefusedStatus = 2;

int refuseRun(int argc, char** argv, const std::string& reason) {
  std::fprintf(stderr, "nimborax: %s\n", nx::escapedText(reason).c_str());
  if (const nx::PlatformStatus logged = nx::logRefusedStart(nx::commandTail(argc, argv), reason);
      !logged)
    std::fprintf(stderr, "nimborax: %s\n", nx::escapedText(logged.message).c_str());
  return kRefusedStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // A scheduler's run (`nimborax --exit-status CHANNEL`) exits with a status that tells its
  // end; the rest of the command line is the host's as ever.
  std::vector<char*> args(argv, argv + argc);
  const bool forScheduler = argc > 1 && std::string_view(argv[1]) == nx::kExitStatusOption;
  if (forScheduler) {
    args.erase(args.begin() + 1);
    if (args.size() > 1 && std::string_view(args[1]).starts_with("-")) {
      std::fprintf(stderr, "nimborax: %s takes the channel to run: nimborax %s CHANNEL\n",
                   nx::kExitStatusOption.data(), nx::kExitStatusOption.data());
      return 2;
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
  }
  // Everything done to the working directory's files from here on, by a run and by the
  // operator's commands alike, is done with the directory owner's rights. --help and
  // --version touch no file, so they answer wherever they are asked.
  if (const nx::PlatformStatus taken = nx::actForDirectoryOwner(".");
      !taken && !nx::asksOnlyForWords(argc, argv)) {
    // An operator's command (--check, --status, --show) is no run: it says why and logs nothing.
    if (argc > 1 && std::string_view(argv[1]).starts_with("--")) {
      std::fprintf(stderr, "nimborax: %s\n", nx::escapedText(taken.message).c_str());
      return kRefusedStatus;
    }
    return refuseRun(argc, argv, taken.message);
  }
  // --help, --version, --check, --status and --show stand beside a run and never touch the
  // line or the screen. Whatever they meet that they do not foresee is a reason and status 2.
  try {
    if (const auto status = nx::runOperatorCommand(argc, argv)) return *status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nimborax: %s\n", nx::escapedText(e.what()).c_str());
    return 2;
  }

  // The environment's set-up, read once before anything opens: a fault of it refuses the run.
  const nx::EnvironmentSetUp env = nx::readEnvironmentSetUp(false);
  if (const nx::SetUpFinding* refused = env.refusal())
    return refuseRun(argc, argv, refused->reason);
  nx::Platform platform;
  try {
    platform = nx::makePlatform(env.traceMaxBytes);
  } catch (const std::exception& e) {
    nx::finishPlatform(platform);
    return refuseRun(argc, argv, e.what());
  }

  nx::RunContext ctx(*platform.line, *platform.console, *platform.keyboard, *platform.clock,
                     *platform.progress);
  ctx.phoneNumber = env.phone;
  ctx.reportCeiling = env.reportCeiling;
  ctx.callBudget = env.callBudget;
  const double startedAt = platform.clock->secondsSinceMidnight();
  // Every end of the run is status 0 (the host reads the outcome from NIMBORAX.DAT) unless a
  // scheduler asked for one that tells it. Why a run that did not complete ended goes to
  // stderr once the terminal is itself again.
  try {
    nx::runCall(ctx, nx::commandTail(argc, argv));
  } catch (const nx::RunEnded&) {
  } catch (const std::exception& e) {
    ctx.end = nx::RunEnd{nx::EndKind::Fatal, e.what()};
  }
  const bool failed = ctx.end.kind != nx::EndKind::Completed;
  const double seconds = nx::elapsedSince(ctx.clock, startedAt);
  const nx::PlatformStatus logged = nx::logRunEnd(ctx, startedAt, nx::commandTail(argc, argv));
  nx::finishPlatform(platform);
  if (failed) nx::reportFailure(ctx.end.reason);
  // A completed run says so too, below the box (or after the plain lines of a headless run).
  if (!failed) nx::reportCompletion(nx::completedLine(ctx, seconds));
  if (!logged) nx::reportFailure(logged.message);
  if (!platform.traceError.empty()) nx::reportFailure(platform.traceError);
  // A box cut by a small terminal says so, after a completed run too.
  if (const std::string note = nx::screenSizeNote(platform); !note.empty())
    nx::reportFailure(note);
  return forScheduler ? static_cast<int>(nx::schedulerExitOf(ctx.end.kind)) : 0;
}
