#include "run/run_driver.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "format/report_formatter.h"
#include "line/line_preparation.h"
#include "line/modem.h"
#include "core/abort_watch.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/text_records.h"
#include "core/working_directory.h"
#include "service/report_capture.h"
#include "service/service_navigation.h"

namespace nx {
namespace {

template <typename Step>
void framedStep(RunContext& ctx, int row, Step step) {
  beginStep(ctx, row);
  endIfStopped(ctx);
  step();
  markDone(ctx, row);
}

void retrievalPass(RunContext& ctx) {
  openRequestList(ctx);
  ctx.setCount = 0;
  while (auto set = nextReportSet(ctx, ctx.setCount, ListPass::First)) {
    const int n = ++ctx.setCount;
    clearCells(ctx, kFirstFetchRow, kLastFetchRow);
    selectLocation(ctx, set->identifier);
    showSetHeader(ctx, kRetrievingLabel, n);
    fetchSetReports(ctx, n, *set);
    ++ctx.setsFetched;
    // fetchSetReports returns only once every requested report is captured.
    for (const ReportKindInfo& kind : kReportKinds) ctx.reportsFetched += set->requests(kind.kind);
  }
}

void formattingPass(RunContext& ctx) {
  for (int k = 1; k <= ctx.setCount; ++k) {
    auto set = nextReportSet(ctx, k - 1, ListPass::Second);
    // The list was read to this set a moment ago; ending sooner means it changed meanwhile.
    if (!set) throw FatalError("request list ended before set " + std::to_string(k));
    clearCells(ctx, kFirstFormatRow, kLastFormatRow);
    clearSetHeader(ctx);
    showSetHeader(ctx, kFormattingLabel, k);
    for (const ReportKindInfo& kind : kReportKinds) {
      if (!set->requests(kind.kind)) {
        markSkipped(ctx, formatRow(kind.kind));
        continue;
      }
      const std::string file = std::string(kind.fileStem) + bareNumber(k);
      framedStep(ctx, formatRow(kind.kind), [&] { formatReport(ctx, file, kind.kind); });
    }
  }
}

[[noreturn]] void runSteps(RunContext& ctx, std::string_view commandTail) {
  ctx.anyOtherPrompt = makeAnyOtherPrompt();
  ctx.adversePrompt = makeAdversePrompt();

  const auto first = commandTail.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    showAlert(ctx, "You must specify a channel number.");
    endRun(ctx, EndKind::NoChannel, "no channel number given");
  }
  ctx.channelNumber = ChannelNumber::fromText(commandTail.substr(first));

  // One run per working directory, before the line or any file of the run is touched.
  DirectoryLock directory;
  claimWorkingDirectory(directory);

  prepareLine(ctx, ctx.channelNumber);
  const double dtrDroppedAt = dropDtrForSetUp(ctx);
  ctx.linkPhase = LinkPhase::Offline;

  drawStatusScreen(ctx);
  useColours(ctx, ColourRole::Marker);

  framedStep(ctx, kSettingsRow, [&] { readSettings(ctx); });
  raiseDtrForSetUp(ctx, dtrDroppedAt);
  framedStep(ctx, kModemRow, [&] { initModem(ctx); });
  framedStep(ctx, kDialRow, [&] {
    ctx.carrierSeenUp = false;
    dialService(ctx);
  });
  framedStep(ctx, kLogInRow, [&] { logIn(ctx); });
  ctx.linkPhase = LinkPhase::Online;
  ctx.wasOnline = true;
  framedStep(ctx, kReportAreaRow, [&] { findReports(ctx); });

  retrievalPass(ctx);
  // The second pass reads the list again from its start; it stays open to the end.
  ctx.requestList.reset();
  openRequestList(ctx);

  framedStep(ctx, kLogOutRow, [&] {
    ctx.linkPhase = LinkPhase::Offline;
    logOut(ctx);
    hangUp(ctx);
  });

  formattingPass(ctx);

  leaveBelowBox(ctx);
  endRun(ctx, EndKind::Completed, "");
}

}  // namespace

void runCall(RunContext& ctx, std::string_view commandTail) {
  // Every failure that no step handles itself ends here, with its reason kept for the
  // operator (main prints it once the terminal is back).
  std::string reason;
  try {
    runSteps(ctx, commandTail);
  } catch (const RunEnded&) {
    // A tail with no digit at all is most likely an operator asking for help, not the host.
    if (ctx.end.kind == EndKind::BadChannel &&
        commandTail.find_first_of("0123456789") == std::string_view::npos)
      ctx.end.reason += " (no number on the command line; see nimborax --help)";
    throw;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown failure";
  }
  onFatalError(ctx, std::move(reason));
}

}  // namespace nx
