// Fuzzes the report formatter: a captured report and a header of any bytes, any colour
// characters and case mode, and ESC pressed at a chosen line (of the header, then of the
// report) or not at all. The display file must be what the model of the formatter's rules
// gives, an ESC must leave the report untouched with outcome 2, and no end may leave a work
// file beside the report.
#include <cstdint>
#include <set>

#include "core/configuration.h"
#include "core/outcome_record.h"
#include "core/report_kind.h"
#include "format/report_formatter.h"
#include "fuzz/formatter_model.h"
#include "fuzz/fuzz_support.h"

// Input: kind (byte % 4), lineColour, bulletColour, case mode (byte % 6 picks 0, 1, 2, 3, 2.5,
// -2), the line at which ESC is pressed (0: never; the header's lines count first), then the header up to "\n~~\n" and
// the report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const nx::ReportKindInfo& kind = nx::kReportKinds[input.byte() % 4];
  FormatterSettings s;
  s.lineColour = static_cast<char>(input.byte());
  s.bulletColour = static_cast<char>(input.byte());
  const float caseModes[] = {0, 1, 2, 3, 2.5f, -2};
  s.caseMode = caseModes[input.byte() % 6];
  const int escAtLine = input.byte();
  const std::string header = input.upTo("\n~~\n");
  const std::string report = input.rest();

  const std::string reportName = std::string(kind.fileStem) + "7";
  nx::writeFile(std::string(kind.headerFile), header);
  nx::writeFile(reportName, report);
  const std::set<std::string> before = filesHere();

  FuzzRun run;
  run.ctx.channelNumber = 1;
  run.ctx.settings.lineColour = s.lineColour;
  run.ctx.settings.bulletColour = s.bulletColour;
  run.ctx.settings.caseMode = nx::caseModeOf(s.caseMode);
  if (escAtLine > 0) {
    for (int i = 1; i < escAtLine; ++i) run.keys.keys.push_back("");
    run.keys.keys.push_back("\x1b");
  }

  // The abort watch looks once per line, the header's lines first.
  const std::size_t lines = modelLines(header).size() + modelLines(report).size();
  const bool aborted = escAtLine > 0 && static_cast<std::size_t>(escAtLine) <= lines;
  bool ended = false;
  try {
    nx::formatReport(run.ctx, reportName, kind.kind);
  } catch (const nx::RunEnded&) {
    ended = true;
  } catch (const nx::FatalError& e) {
    finding(std::string("fatal end: ") + e.what());
  }
  if (ended != aborted) finding(ended ? "the run ended without ESC" : "ESC did not end the run");
  // No end leaves a work file behind: only the outcome record may have joined the files.
  std::set<std::string> expected = before;
  if (aborted) expected.insert(nx::kOutcomeFile);
  for (const std::string& name : filesHere())
    if (!expected.count(name)) finding("a file left beside the report: " + name);
  if (aborted) {
    expectEqual("report after ESC", nx::readFile(reportName), report);
    expectEqual("outcome after ESC", nx::readFile(nx::kOutcomeFile), std::string(1, '\2'));
    return 0;
  }
  expectEqual("display file " + reportName, nx::readFile(reportName), modelDisplayFile(header, report, s));
  return 0;
}
