#include "service/report_capture.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "line/reply_wait.h"
#include "core/abort_watch.h"
#include "core/files.h"
#include "platform/files/work_file.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {
namespace {

// The closing question of every report; only "(Y/N)...?" is watched for, in capitals.
constexpr std::string_view kStopText = "(Y/N)...?";

// The service echoes a command as a blank and the command, then two more characters.
struct Echo {
  std::string_view text;
  std::size_t removed;
};
constexpr std::array<Echo, 4> kEchoes{{{" LFP", 6}, {" FA", 5}, {" ZFP", 6}, {" REC", 6}}};

// How many characters the echo strip removes from the start of a text of `length` characters
// that begins with `head` (at least its first kEchoDecided characters, or all of it).
std::size_t echoStripped(std::string_view head, std::size_t length) {
  head = head.substr(0, std::min(head.size(), length));
  std::size_t removed = 0;
  for (const Echo& echo : kEchoes) {
    if (!startsWithAnyCase(head.substr(std::min(removed, head.size())), echo.text)) continue;
    removed = length - removed <= echo.removed ? length : removed + echo.removed;
  }
  return removed;
}

// The echo strip reads no further than this into the text: every row may remove its
// characters and the last one tests four more.
constexpr std::size_t kEchoDecided = 6 + 5 + 6 + 4;

// The report streamed into its work file: the file gets every character that is sure to be
// kept, lower-cased, as it arrives; in memory stay only the first characters (the echo strip
// reads them), and the last ones, which the adverse question and the tail cut may still take.
// The result equals capturing the whole text, stripping its echo, cutting its tail, dropping
// its first characters and lower-casing it.
class StreamedReport {
 public:
  StreamedReport(File& file, std::size_t adverseLength, std::size_t tailCut,
                 std::size_t dropAfterCut)
      : file_(file), held_(adverseLength + tailCut), tailCut_(tailCut), drop_(dropAfterCut) {}

  void append(std::string_view bytes) {
    if (head_.size() < kEchoDecided)
      head_.append(bytes.substr(0, std::min(bytes.size(), kEchoDecided - head_.size())));
    total_ += bytes.size();
    pending_.append(bytes);
    // Once the text is long enough that neither the adverse question nor the tail cut can
    // reach back into the start, where the report begins is settled.
    if (!started_ && total_ >= held_ + kEchoDecided + drop_ + 1) {
      start_ = echoStripped(head_, total_ - (held_ - tailCut_)) + drop_;
      pending_.erase(0, start_);
      started_ = true;
    }
    if (started_ && pending_.size() >= held_ + kWriteBlock) {
      writeLower(std::string_view(pending_).substr(0, pending_.size() - held_));
      pending_.erase(0, pending_.size() - held_);
    }
  }

  /// The capture has stopped; the last `dropLast` characters are the adverse question.
  void finish(std::size_t dropLast) {
    const std::size_t length = total_ - dropLast;
    const std::size_t echo = echoStripped(head_, length);
    // A text too short for the cut, or for the characters dropped after it, keeps nothing.
    if (length - echo < tailCut_ || length - tailCut_ - echo <= drop_) {
      if (written_ > 0) requireFile(file_.truncate(0));
      return;
    }
    const std::size_t end = length - tailCut_;  // where the kept text ends, counted in the text
    const std::size_t from = started_ ? start_ + written_ : 0;
    std::string_view rest(pending_);
    if (!started_) rest.remove_prefix(echo + drop_);
    const std::size_t keptFrom = started_ ? from : echo + drop_;
    writeLower(rest.substr(0, end - keptFrom));
  }

 private:
  static constexpr std::size_t kWriteBlock = 64 * 1024;

  void writeLower(std::string_view bytes) {
    out_.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out_[i] = lowerLetter(bytes[i]);
    requireFile(file_.write(out_));
    written_ += bytes.size();
  }

  File& file_;
  const std::size_t held_;  // the adverse question and the tail cut
  const std::size_t tailCut_;
  const std::size_t drop_;
  std::string head_;        // the first characters of the text
  std::string pending_;     // characters not yet written (from start_ + written_ once started)
  std::string out_;
  std::size_t total_ = 0;   // characters received so far
  std::size_t start_ = 0;   // where the kept text begins, once started_
  std::size_t written_ = 0;
  bool started_ = false;
};

// True when the text, of which `before` is the end of what came earlier and `now` what came
// since, ends with `prompt` at now[0, end). Compares from the back: a character that does
// not complete the prompt usually costs one comparison.
bool endsWithAt(std::string_view before, std::string_view now, std::size_t end,
                std::string_view prompt, bool anyCase) {
  if (end + before.size() < prompt.size()) return false;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char have = i < end ? now[end - 1 - i] : before[before.size() - (i - end) - 1];
    const char want = prompt[prompt.size() - 1 - i];
    if (anyCase ? upperLetter(have) != upperLetter(want) : have != want) return false;
  }
  return true;
}

// The service's text up to its next question, into `sink`. The rules, turn by turn:
// - each turn runs the abort watch first (ESC: outcome 2; carrier lost while Online: 3), then
//   takes one received byte (a burst of bytes is handled at once, with the same result);
//   keys never enter the text (only received bytes are read), and a received NUL is
//   dropped from it;
// - the capture stops at the byte that completes ctx.adversePrompt, in any letter case (those
//   87 characters are removed and the one byte "N" answers it), or "(Y/N)...?" exactly as
//   written; the adverse question is tested first;
// - when nothing at all (not even a NUL) has been received for more than the reply time-out
//   (ctx.settings.replyTimeout seconds), the run ends as a reply wait past its time-out does:
//   silently, no outcome, nothing written to the screen. Every byte starts the quiet time
//   afresh, so a service that keeps sending, however slowly, is never cut off.
// After the stop the command's echo is removed from the start (" LFP" 6, " FA" 5, " ZFP" 6,
// " REC" 6 characters, each row in turn on what the previous left, in any letter case; a
// text not longer than that becomes empty). Bytes behind the stopping byte stay queued on
// the line.
//
// Received bytes are taken a burst at a time with one abort watch per
// burst: a burst is what had arrived when the watch last looked, so a key or a carrier change
// seen by the next watch ends the capture before anything received after it is kept, as one
// watch per byte would; keys already typed are taken one per character, as one watch per
// byte takes them. Within a burst every character is tested as it is appended, so the
// capture stops at the character that completes a question, and what follows stays queued.
void captureUntilPrompt(RunContext& ctx, StreamedReport& sink) {
  const std::string& adverse = ctx.adversePrompt;
  const char adverseLast = upperLetter(adverse.empty() ? '\0' : adverse.back());
  const char stopLast = kStopText.back();
  const std::size_t keep = std::max(adverse.size(), kStopText.size());
  const double timeout = ctx.settings.replyTimeout;
  std::string recent;  // the last characters before the current burst, for the tests
  std::string clean;   // a burst without its NULs
  // The clock is read only on turns that bring nothing, so a streaming report costs no clock
  // reading per burst: the first idle turn after bytes restarts the quiet time from its own
  // reading, a turn's length after the last byte.
  double quietSince = ctx.clock.secondsSinceMidnight();
  bool receivedSinceLook = false;
  for (;;) {
    // While keys come in, each takes a turn of its own, one character each: the next key,
    // an ESC perhaps, is looked at before the next character is kept.
    const bool tookKey = pollAbort(ctx);
    std::string_view burst = ctx.line.receivedBytes();
    if (tookKey) burst = burst.substr(0, 1);
    if (burst.empty()) {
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
      ctx.line.waitForInput(std::max(timeout - quiet, 0.0) + kClockTick);
      continue;
    }
    receivedSinceLook = true;
    // A received NUL is lost: the text is the burst without them (a rare case, copied).
    std::string_view text = burst;
    if (burst.find('\0') != std::string_view::npos) {
      clean.clear();
      for (char b : burst)
        if (b != '\0') clean.push_back(b);
      text = clean;
    }
    std::size_t stopAt = text.size();  // characters of the burst kept, through the stop
    std::size_t dropLast = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < text.size() && !stopped; ++i) {
      const char c = text[i];
      if (c != stopLast && upperLetter(c) != adverseLast) continue;
      if (endsWithAt(recent, text, i + 1, adverse, true)) {
        dropLast = adverse.size();
        stopped = true;
      } else {
        stopped = endsWithAt(recent, text, i + 1, kStopText, false);
      }
      if (stopped) stopAt = i + 1;
    }
    // Bytes taken from the line: through the stopping character, NULs before it included.
    std::size_t taken = burst.size();
    if (stopped && text.size() != burst.size()) {
      std::size_t seen = 0;
      for (taken = 0; seen < stopAt; ++taken)
        if (burst[taken] != '\0') ++seen;
    } else if (stopped) {
      taken = stopAt;
    }
    const std::string_view kept = text.substr(0, stopAt);
    sink.append(kept);
    if (kept.size() >= keep) {
      recent.assign(kept.substr(kept.size() - keep));
    } else {
      recent.append(kept);
      if (recent.size() > keep) recent.erase(0, recent.size() - keep);
    }
    ctx.line.takeReceived(taken);  // the burst's view ends here
    if (stopped) {
      if (dropLast > 0) ctx.line.writeString("N");
      sink.finish(dropLast);
      return;
    }
    // The burst was all that had arrived: sleep until more comes (at once when it already
    // has) rather than ask the line again first. The quiet time runs from here.
    quietSince = ctx.clock.secondsSinceMidnight();
    receivedSinceLook = false;
    ctx.line.waitForInput(timeout + kClockTick);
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
  sendLine(ctx, info.command);

  const std::string name = std::string(info.fileStem) + bareNumber(setNumber);
  emptyReportFile(name);
  WorkFile work(name);
  requireFile(work.create());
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
