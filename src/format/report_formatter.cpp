#include "format/report_formatter.h"

#include "core/abort_watch.h"
#include "core/call_budget.h"
#include "core/call_inputs.h"
#include "core/files.h"
#include "core/report_kind.h"
#include "core/status_screen.h"
#include "core/text_records.h"
#include "format/display_line.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

// Lines are read and written in pieces of this size: a line of any length costs a piece.
constexpr std::size_t kPiece = 64 * 1024;

// The display file's bytes go into the call's budget a piece at a time: a file that passes
// it ends the run with its work file unplaced, no more than a piece past the budget.
struct CountedBytes {
  unsigned long long counted = 0;
  void more(RunContext& ctx, const TextWriter& out) {
    countCallBytes(ctx, out.taken() - counted);
    counted = out.taken();
  }
};

// The header lines as they stand, each with CR LF; the abort watch looks at the keyboard once
// per line, as for the report's lines, so that ESC is seen however large the header is. The
// header was looked at before the call; one that has grown or been replaced since is read no
// further than a header may hold.
void copyHeader(RunContext& ctx, TextWriter& work, ReportKind kind, std::string& piece,
                CountedBytes& counted) {
  TextReader header{std::string(kindInfo(kind).headerFile),
                    static_cast<std::size_t>(kLongestHeader)};
  while (!atFileEnd(header)) {
    bool afterLf = false;
    bool ended = readLinePiece(header, piece, kPiece, afterLf);
    pollAbort(ctx);
    work.write(piece);
    while (!ended) {
      ended = readLinePiece(header, piece, kPiece, afterLf);
      work.write(piece);
      counted.more(ctx, work);
    }
    work.write(kLineEnd);
    counted.more(ctx, work);
  }
}

}  // namespace

void formatReport(RunContext& ctx, const std::string& reportFile, ReportKind kind) {
  markWorking(ctx);
  TextReader report(reportFile);
  // The display form is written into this run's own work file beside the report and put on
  // the disk before one rename replaces the captured form: at every moment the report's name
  // holds one whole form or the other, and a run that ends before leaves no work file.
  WorkFile work(reportFile);
  requireFile(work.create());
  TextWriter out(work.file());
  std::string piece;
  CountedBytes counted;
  copyHeader(ctx, out, kind, piece, counted);

  DisplayLineWriter display(ctx.settings, out);
  while (!atFileEnd(report)) {
    bool afterLf = false;
    bool ended = readLinePiece(report, piece, kPiece, afterLf);
    pollAbort(ctx);  // once per line; the display form goes to the work file alone
    display.add(piece);
    counted.more(ctx, out);
    while (!ended) {
      ended = readLinePiece(report, piece, kPiece, afterLf);
      display.add(piece);
      counted.more(ctx, out);
    }
    display.finish();
    counted.more(ctx, out);
  }
  out.close();
  requireFile(work.commit());
}

}  // namespace nx
