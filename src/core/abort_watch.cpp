#include "core/abort_watch.h"

#include "core/shutdown.h"
#include "core/status_screen.h"

namespace nx {

void endIfStopped(RunContext& ctx) {
  const std::string signal = ctx.keyboard.stopRequest();
  if (signal.empty()) return;
  const std::string doing = stepActivity(ctx);
  endRun(ctx, EndKind::Stopped, "stopped by " + signal + (doing.empty() ? "" : " while " + doing));
}

bool pollAbort(RunContext& ctx) {
  endIfStopped(ctx);
  const bool lost = ctx.line.carrierLost();

  // An extended key comes as two characters and is never ESC; any other key is dropped.
  const std::string key = ctx.keyboard.pendingKey();
  if (key == "\x1b") {
    clearForClosingMessage(ctx);
    ctx.line.setDtr(false);
    showClosingMessage(ctx, "User aborted!");
    endRun(ctx, EndKind::UserAbort, "aborted by the user (ESC)");
  }

  showCarrierLine(ctx, lost);
  if (!lost) ctx.carrierSeenUp = true;

  // Offline a missing carrier only shows: before log-in the call is not up yet, and after
  // log-out the service hangs up by itself.
  if (lost && ctx.linkPhase == LinkPhase::Online) {
    clearForClosingMessage(ctx);
    showClosingMessage(ctx, "Carrier Lost!");
    endRun(ctx, EndKind::CarrierLost,
           ctx.carrierSeenUp ? "carrier lost while online"
                             : "carrier detect never came up after CONNECT: is DCD wired to the "
                               "port, and is the modem set to raise it?");
  }
  return !key.empty();
}

}  // namespace nx
