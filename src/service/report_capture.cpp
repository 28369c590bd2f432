#include "service/report_capture.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "line/reply_wait.h"
#include "core/abort_watch.h"
#include "core/files.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {
namespace {

// The closing question of every report; only "(Y/N)...?" is watched for, in capitals.
constexpr std::string_view kStopText = "(Y/N)...?";
// How long one idle turn of the capture may yield when nothing has arrived; short, so that the
// carrier line stays current and ESC is seen at once.
constexpr double kIdleTick = 0.05;
// The clock counts hundredths: a shorter yield could leave it standing still.
constexpr double kShortestTick = 0.01;
// Most reports are a few kilobytes; larger ones grow the buffer geometrically.
constexpr std::size_t kInitialCapacity = 64 * 1024;

// The service echoes a command as a blank and the command, then two more characters.
struct Echo {
  std::string_view text;
  std::size_t removed;
};
constexpr std::array<Echo, 4> kEchoes{{{" LFP", 6}, {" FA", 5}, {" ZFP", 6}, {" REC", 6}}};


// True when text[0, end) ends with prompt. Compares from the back, so a turn that does not
// complete the prompt usually costs one comparison.
bool endsWith(const std::string& text, std::size_t end, std::string_view prompt, bool anyCase) {
  if (end < prompt.size()) return false;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    char have = text[end - 1 - i];
    char want = prompt[prompt.size() - 1 - i];
    if (anyCase ? upperLetter(have) != upperLetter(want) : have != want) return false;
  }
  return true;
}

bool startsWithAnyCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upperLetter(text[i]) != upperLetter(prefix[i])) return false;
  return true;
}

void dropFront(std::string& text, std::size_t count) {
  if (text.size() <= count)
    text.clear();
  else
    text.erase(0, count);
}

// The report file, emptied before the capture and written once the text is whole. A run that
// ends during the capture, or a write that fails (a full disk), leaves it empty: never a
// report cut short under its own name.
class ReportFile {
 public:
  explicit ReportFile(const std::string& name) {
    requireFile(file_.open(name, File::Mode::Update));
    long long length = 0;
    requireFile(file_.size(length));
    if (length > 0) {
      requireFile(file_.close());
      requireFile(removeFile(name));
      requireFile(file_.open(name, File::Mode::Update));
    }
  }

  // Writes text at the first byte and closes the file.
  void writeAndClose(const std::string& text) {
    FileStatus status = file_.writeAt(0, text);
    if (status) status = file_.sync();
    if (!status) (void)file_.truncate(0);
    const FileStatus closed = file_.close();
    requireFile(status ? closed : status);
  }

 private:
  File file_;
};

}  // namespace

void fetchSetReports(RunContext& ctx, int setNumber, const ReportSet& set) {
  bool anyBefore = false;
  for (const ReportKindInfo& info : kReportKinds) {
    if (!set.requests(info.kind)) {
      markSkipped(ctx, fetchRow(info.kind));
      continue;
    }
    if (anyBefore) ctx.line.writeString("Y\r\n");
    anyBefore = true;
    beginStep(ctx, fetchRow(info.kind));
    fetchReport(ctx, info.kind, setNumber);
    markDone(ctx, fetchRow(info.kind));
  }
  ctx.line.writeString("N\r\n");
}

void fetchReport(RunContext& ctx, ReportKind kind, int setNumber) {
  const ReportKindInfo& info = kindInfo(kind);
  markWorking(ctx);
  awaitReply(ctx, "?", "NO CARRIER", ctx.settings.replyTimeout);
  std::string command(info.command);
  command += "\r\n";
  ctx.line.writeString(command);

  ReportFile file(std::string(info.fileStem) + bareNumber(setNumber));
  std::string text = captureUntilPrompt(ctx);

  // The closing question is cut by its length alone. A capture shorter than that (the adverse
  // question came with little before it) holds no report: the file stays empty and the run
  // goes on to the next report.
  const std::size_t cut = ctx.anyOtherPrompt.size();
  if (text.size() < cut) {
    text.clear();
  } else {
    text.resize(text.size() - cut);
    dropFront(text, static_cast<std::size_t>(info.dropAfterCut));
  }
  for (char& c : text) c = lowerLetter(c);
  file.writeAndClose(text);
}

std::string captureUntilPrompt(RunContext& ctx) {
  const std::string& adverse = ctx.adversePrompt;
  const char adverseLast = upperLetter(adverse.empty() ? '\0' : adverse.back());
  const double timeout = ctx.settings.replyTimeout;
  std::string text;
  text.reserve(kInitialCapacity);
  std::string c;
  // The clock is read only on turns that bring nothing, so a streaming report costs no clock
  // reading per byte: the first idle turn after bytes restarts the quiet time from its own
  // reading, a turn's length after the last byte.
  double quietSince = ctx.clock.secondsSinceMidnight();
  bool receivedSinceLook = false;
  for (;;) {
    pollAbort(ctx);
    // A received NUL is dropped from the text but is still the service sending.
    const bool arrived = ctx.line.dataWaiting();
    if (!nextInputChar(ctx, c)) {
      if (arrived) {
        receivedSinceLook = true;
        continue;
      }
      if (receivedSinceLook) {
        quietSince = ctx.clock.secondsSinceMidnight();
        receivedSinceLook = false;
      }
      // A service silent for the reply time-out ends the run as a reply wait that runs out:
      // silently, no outcome, the report file left empty and the call hung up by the end.
      const double quiet = elapsedSince(ctx.clock, quietSince);
      if (quiet > timeout)
        endRun(ctx, EndKind::TimeOut,
               "the service sent nothing of the report for " +
                   std::to_string(static_cast<int>(timeout)) + " seconds");
      ctx.line.waitForInput(std::clamp(timeout - quiet, kShortestTick, kIdleTick));
      continue;
    }
    receivedSinceLook = true;
    const char last = c[0];
    text.push_back(last);
    // Most characters end neither prompt: one look at the last character settles it.
    if (last != kStopText.back() && upperLetter(last) != adverseLast) continue;
    // Every earlier end of the text has been tested already, so a prompt can only newly
    // appear ending at the character just appended.
    if (endsWith(text, text.size(), adverse, true)) {
      text.resize(text.size() - adverse.size());
      ctx.line.writeString("N");
      break;
    }
    if (endsWith(text, text.size(), kStopText, false)) break;
  }
  for (const Echo& echo : kEchoes)
    if (startsWithAnyCase(text, echo.text)) dropFront(text, echo.removed);
  return text;
}

std::string makeAdversePrompt() {
  return "Adverse Weather Conditions are available.\r\n\r\n"
         "Do you wish to view them (Y/N)..........? ";
}

std::string makeAnyOtherPrompt() { return "ANY OTHER REPORT TYPE(S) (Y/N)...?"; }

}  // namespace nx
