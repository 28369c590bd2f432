#include "service/report_capture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/abort_watch.h"
#include "core/call_budget.h"
#include "core/files.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/suffix_watch.h"
#include "core/text_records.h"
#include "line/reply_wait.h"
#include "platform/files/work_file.h"
#include "service/streamed_report.h"

namespace nx {
namespace {

// The closing question of every report; only "(Y/N)...?" is watched for, in capitals.
constexpr std::string_view kStopText = "(Y/N)...?";

// The two questions that end a capture: the adverse question in any letter case (tested
// first: it wins when the same byte completes both) and the stop text exactly as written.
class QuestionWatch {
 public:
  struct Stop {
    std::size_t at = SuffixWatch::npos;  // characters of the burst through the stop
    std::size_t dropLast = 0;            // the adverse question's characters, to be cut
    bool found() const { return at != SuffixWatch::npos; }
  };

  explicit QuestionWatch(const std::string& adverse) : stop_(kStopText, false) {
    if (!adverse.empty()) adverse_.emplace(adverse, true);
  }

  Stop find(std::string_view text) const {
    const std::size_t stop = stop_.find(text);
    const std::size_t adverse = adverse_ ? adverse_->find(text) : SuffixWatch::npos;
    if (adverse != SuffixWatch::npos && adverse <= stop) return {adverse, adverse_->size()};
    return {stop, 0};
  }

  void keep(std::string_view kept) {
    stop_.keep(kept);
    if (adverse_) adverse_->keep(kept);
  }

 private:
  SuffixWatch stop_;
  std::optional<SuffixWatch> adverse_;
};

// When the capture last heard the line, and how much and how long the report has taken.
struct CaptureTimes {
  double quietSince;
  double firstByteAt = -1;  // not yet: the ceiling in seconds runs from the first byte
  unsigned long long received = 0;
};

[[noreturn]] void endAtCeiling(RunContext& ctx, const std::string& what,
                               const std::string& variable) {
  endRun(ctx, EndKind::TimeOut, "the report passed its ceiling of " + what + " (" + variable +
                                    ") before its closing question");
}

// The seconds the report may still take before its ceiling; ends the run once it has passed.
double ceilingLeft(RunContext& ctx, const CaptureTimes& times) {
  const double limit = ctx.reportCeiling.maxSeconds;
  if (times.firstByteAt < 0) return limit;
  const double taken = elapsedSince(ctx.clock, times.firstByteAt);
  if (taken > limit)
    endAtCeiling(ctx, std::to_string(static_cast<long long>(limit)) +
                          " seconds from its first byte", "NIMBORAX_REPORT_MAX_SECONDS");
  return limit - taken;
}

// A turn with nothing received: a service silent for the reply time-out ends the run as a
// reply wait that runs out (silently, no outcome, the report file left empty and the call
// hung up by the end), and so does a report past its ceiling in seconds. Otherwise the turn
// sleeps until input comes or one of them falls due.
void waitForMore(RunContext& ctx, const CaptureTimes& times) {
  const double timeout = ctx.settings.replyTimeout;
  const double quiet = elapsedSince(ctx.clock, times.quietSince);
  if (quiet > timeout)
    endRun(ctx, EndKind::TimeOut,
           "the service sent nothing of the report for " +
               std::to_string(static_cast<int>(timeout)) + " seconds");
  const double left =
      std::min({timeout - quiet, ceilingLeft(ctx, times), callSecondsLeft(ctx)});
  ctx.line.waitForInput(std::max(left, 0.0) + kClockTick);
}

// A burst has been kept and the question has not come. The clock is read once per burst: the
// quiet time runs from here, and the ceiling in seconds from the first one. The burst was all
// that had arrived: the turn sleeps until more comes (at once when it already has) rather
// than ask the line again first.
void waitAfterBurst(RunContext& ctx, CaptureTimes& times) {
  times.quietSince = ctx.clock.secondsSinceMidnight();
  if (times.firstByteAt < 0) times.firstByteAt = times.quietSince;
  const double left = std::min<double>(
      {ctx.settings.replyTimeout, ceilingLeft(ctx, times), callSecondsLeft(ctx)});
  ctx.line.waitForInput(std::max(left, 0.0) + kClockTick);
}

// One turn's input, by the rule every wait on the line keeps (takeTurn): the abort watch
// first (ESC: outcome 2; carrier lost while Online: 3), then what had arrived when it looked.
// Keys never enter the text (only received bytes are read). Empty when nothing came: the turn
// has waited.
std::string_view captureTurn(RunContext& ctx, const CaptureTimes& times) {
  const std::string_view burst = takeTurn(ctx);
  if (burst.empty()) waitForMore(ctx, times);
  return burst;
}

// The burst as text: a received NUL is lost (a rare case, copied without them).
std::string_view withoutNuls(std::string_view burst, std::string& clean) {
  if (std::memchr(burst.data(), '\0', burst.size()) == nullptr) return burst;
  clean.clear();
  for (char b : burst)
    if (b != '\0') clean.push_back(b);
  return clean;
}

// The bytes of the burst that `kept` characters of its text came from, NULs among them.
std::size_t bytesOf(std::string_view burst, std::size_t kept, bool hadNuls) {
  if (!hadNuls) return kept;
  std::size_t seen = 0, taken = 0;
  for (; seen < kept; ++taken)
    if (burst[taken] != '\0') ++seen;
  return taken;
}

// The service's text up to its next question, into `sink`. Every character is tested as it
// is appended, so the capture stops at the one that completes ctx.adversePrompt (in any
// letter case: its 87 characters are removed and the one byte "N" answers it) or
// "(Y/N)...?" exactly as written; what follows stays queued on the line. The run ends
// silently, as a reply wait past its time-out does, when nothing at all (not even a NUL) has
// been received for more than the reply time-out (every byte starts the quiet time afresh,
// so a service that keeps sending is not cut off by it), or when the report passes its
// ceiling: more bytes than ctx.reportCeiling.maxBytes, or more than its maxSeconds since its
// first byte, and when the call passes its budget (core/call_budget.h). The sink then holds
// a work file that is never put in place.
void captureUntilPrompt(RunContext& ctx, StreamedReport& sink) {
  QuestionWatch questions(ctx.adversePrompt);
  CaptureTimes times{ctx.clock.secondsSinceMidnight()};
  std::string clean;
  for (;;) {
    const std::string_view burst = captureTurn(ctx, times);
    if (burst.empty()) continue;
    const std::string_view text = withoutNuls(burst, clean);
    const QuestionWatch::Stop stop = questions.find(text);
    const std::string_view kept = text.substr(0, stop.found() ? stop.at : text.size());
    const bool hadNuls = text.size() != burst.size();
    const std::size_t taken = stop.found() ? bytesOf(burst, kept.size(), hadNuls) : burst.size();
    times.received += taken;
    if (times.received > ctx.reportCeiling.maxBytes)
      endAtCeiling(ctx, std::to_string(ctx.reportCeiling.maxBytes) + " bytes",
                   "NIMBORAX_REPORT_MAX_BYTES");
    countCallBytes(ctx, kept.size());  // before the text reaches the disk
    sink.append(kept);
    questions.keep(kept);
    ctx.line.takeReceived(taken);  // the burst's view ends here
    if (stop.found()) {
      if (stop.dropLast > 0) ctx.line.writeString("N");
      sink.finish(stop.dropLast);
      return;
    }
    waitAfterBurst(ctx, times);
  }
}

// The report file, emptied before the capture: an empty file made under the run's own work
// name replaces it, so that whatever stood at the name (a link too) is replaced, never
// written through. The text goes to a work file of its own, which is put in its place in one
// rename once the text is whole. A run that ends during the capture, a write that fails (a
// full disk) or a killed process leaves the report empty: never a report cut short under its
// own name.
void emptyReportFile(const std::string& name) {
  WorkFile empty(name);
  requireFile(empty.create());
  requireFile(empty.commit());
}

}  // namespace

void fetchSetReports(RunContext& ctx, int setNumber, const ReportSet& set) {
  bool anyBefore = false;
  for (const ReportKindInfo& info : kReportKinds) {
    if (!set.requests(info.kind)) {
      markSkipped(ctx, fetchRow(info.kind));
      continue;
    }
    if (anyBefore) sendLine(ctx, "Y");
    anyBefore = true;
    beginStep(ctx, fetchRow(info.kind));
    fetchReport(ctx, info.kind, setNumber);
    markDone(ctx, fetchRow(info.kind));
  }
  sendLine(ctx, "N");
}

void fetchReport(RunContext& ctx, ReportKind kind, int setNumber) {
  const ReportKindInfo& info = kindInfo(kind);
  markWorking(ctx);
  awaitReply(ctx, "?", "NO CARRIER", ctx.settings.replyTimeout);

  // The files are made ready before the command goes out: the service's text then finds the
  // capture waiting for it, not the disk.
  const std::string name = std::string(info.fileStem) + bareNumber(setNumber);
  emptyReportFile(name);
  WorkFile work(name);
  requireFile(work.create());
  sendLine(ctx, info.command);
  // The closing question is cut by its length alone. A capture shorter than that (the adverse
  // question came with little before it) holds no report: the file stays empty and the run
  // goes on to the next report.
  StreamedReport report(work.file(), ctx.adversePrompt.size(), ctx.anyOtherPrompt.size(),
                        static_cast<std::size_t>(info.dropAfterCut));
  captureUntilPrompt(ctx, report);
  requireFile(work.commit());
}

std::string makeAdversePrompt() {
  return "Adverse Weather Conditions are available.\r\n\r\n"
         "Do you wish to view them (Y/N)..........? ";
}

std::string makeAnyOtherPrompt() { return "ANY OTHER REPORT TYPE(S) (Y/N)...?"; }

}  // namespace nx
