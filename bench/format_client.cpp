// The formatter alone, for the formatting benchmark: no line and no terminal, only the
// program's own formatter on a large report.
//
//   format_client DIR   formats DIR/LOCAL.1 in place with DIR/HEADER.LOC, line colour '7',
//                       bullet colour '9', title case
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "core/run_context.h"
#include "format/report_formatter.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: format_client DIR\n");
    return 64;
  }
  if (chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  nx::Platform platform = nx::makePlatform(nx::kDefaultTraceMaxBytes);
  nx::RunContext ctx(*platform.line, *platform.console, *platform.keyboard, *platform.clock);
  int status = 0;
  try {
    ctx.settings.lineColour = '7';
    ctx.settings.bulletColour = '9';
    ctx.settings.caseMode = nx::CaseMode::Title;
    nx::formatReport(ctx, "LOCAL.1", nx::ReportKind::Local);
  } catch (const nx::RunEnded&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "format_client: %s\n", e.what());
    status = 1;
  }
  nx::finishPlatform(platform);
  return status;
}
