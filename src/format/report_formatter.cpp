#include "format/report_formatter.h"

#include "core/abort_watch.h"
#include "core/files.h"
#include "core/report_kind.h"
#include "core/status_screen.h"
#include "core/text_records.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

constexpr char kColourIntro = 3;
constexpr char kBullet = static_cast<char>(249);

}  // namespace

// Only A-Z and a-z are letters: code page 437 accented letters and every other byte from 128
// up count as word breaks, as the host's display expects. Works in place on `out` to keep the
// per-line cost to the bytes themselves.
void appendTitleCase(std::string& out, std::string_view text, bool lowerFirst) {
  std::size_t base = out.size();
  out.resize(base + text.size());
  char* dst = out.data() + base;
  bool wordStart = true;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isLetter(c)) {
      if (lowerFirst) c |= 0x20;
      if (wordStart) c &= static_cast<unsigned char>(~0x20);
      wordStart = false;
    } else {
      wordStart = true;
    }
    *dst++ = static_cast<char>(c);
  }
}

namespace {

// Builds the display form of one report line into `display`; false when the line gives none
// (empty, or blanks only, and not dotted).
bool buildDisplayLine(const Settings& s, std::string_view line, std::string& display) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  line = line.substr(0, end);

  display.clear();
  display += kColourIntro;
  if (!line.empty() && line.front() == '.') {
    // The dot is a word break, so dropping it before title-casing changes nothing else.
    line.remove_prefix(1);
    display += s.bulletColour;
    display += kBullet;
    display += kColourIntro;
  } else if (line.empty()) {
    return false;
  }
  display += s.lineColour;
  appendTitleCase(display, line, true);

  if (s.caseMode == 2.0f) {
    for (char& c : display) c = lowerLetter(c);
  } else if (s.caseMode == 3.0f) {
    for (char& c : display) c = upperLetter(c);
  }
  return true;
}

void copyHeader(TextWriter& work, ReportKind kind) {
  TextReader header{std::string(kindInfo(kind).headerFile)};
  while (!atFileEnd(header)) writeTextLine(work, readWholeLine(header));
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
  copyHeader(out, kind);

  std::string line;
  std::string display;
  display.reserve(256);
  while (!atFileEnd(report)) {
    line = readWholeLine(report);
    pollAbort(ctx);
    if (buildDisplayLine(ctx.settings, line, display)) writeTextLine(out, display);
  }
  out.close();
  requireFile(work.commit());
}

}  // namespace nx
