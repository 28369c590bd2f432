#include "core/abort_watch.h"

#include "core/shutdown.h"
#include "core/status_screen.h"

namespace nx {

bool pollAbort(RunContext& ctx) {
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

  // Offline a missing carrier only shows: before log-in the call is not up yet, and after
  // log-out the service hangs up by itself.
  if (lost && ctx.linkPhase == LinkPhase::Online) {
    clearForClosingMessage(ctx);
    showClosingMessage(ctx, "Carrier Lost!");
    endRun(ctx, EndKind::CarrierLost, "carrier lost while online");
  }
  return !key.empty();
}

}  // namespace nx
