// A small client for the benchmarks, built from the program's own parts:
//
//   capture_client capture DEVICE OUTFILE   sends "LFP" CR LF on the real serial line and
//                                           captures up to the service's question, as a report
//                                           fetch does; writes the captured text to OUTFILE
//   capture_client wait DEVICE SECONDS      sends "LFP" CR LF and waits for a reply that never
//                                           comes, until the reply time-out ends the run
//   capture_client format DIR               formats DIR/LOCAL.1 in place with DIR/HEADER.LOC,
//                                           line colour '7', bullet colour '9', title case
//
// The device is reached through the port mapping (NIMBORAX_PORT_1), as the program reaches
// its modem. The console is the headless one: stdout is not a terminal under the harnesses.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "format/report_formatter.h"
#include "line/reply_wait.h"
#include "platform/platform.h"
#include "core/run_context.h"
#include "service/report_capture.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: capture_client capture DEVICE OUTFILE\n"
               "       capture_client wait DEVICE SECONDS\n"
               "       capture_client format DIR\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  if (mode == "capture" || mode == "wait") {
    if (argc < 4) return usage();
    setenv("NIMBORAX_PORT_1", argv[2], 1);
  } else if (mode == "format") {
    if (chdir(argv[2]) != 0) {
      std::perror(argv[2]);
      return 1;
    }
  } else {
    return usage();
  }

  nx::Platform platform = nx::makePlatform();
  nx::RunContext ctx(*platform.line, *platform.console, *platform.keyboard, *platform.clock);
  ctx.anyOtherPrompt = nx::makeAnyOtherPrompt();
  ctx.adversePrompt = nx::makeAdversePrompt();
  int status = 0;
  try {
    if (mode == "format") {
      ctx.settings.lineColour = '7';
      ctx.settings.bulletColour = '9';
      ctx.settings.caseMode = 1;
      nx::formatReport(ctx, "LOCAL.1", "1");
    } else {
      // Offline, as before log-in: a pty has no carrier line to watch.
      ctx.line.setCarrierMode(0);
      ctx.line.openLine(1, 0, nx::LineFormat{0});
      ctx.line.writeString("LFP\r\n");
      if (mode == "capture") {
        std::string text = nx::captureUntilPrompt(ctx);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) status = 1;
      } else {
        nx::awaitReply(ctx, "(Y/N)...?", "NO CARRIER", std::atof(argv[3]));
        status = 2;  // a reply on a silent line: not what the benchmark set up
      }
    }
  } catch (const nx::RunEnded&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture_client: %s\n", e.what());
    status = 1;
  }
  nx::finishPlatform(platform);
  return status;
}
