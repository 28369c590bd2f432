/*
 * Shows step progress on the console: beginStep puts the cursor at a row's status column, and the
 * mark written next lands there.
 */
#include "run/status_screen.h"

// Placeholder until this part is built.
namespace nx {

std::string stepLabel(const RunContext&, int) { return std::string(33, ' '); }
void drawStatusScreen(RunContext& ctx) { ctx.console.clearScreen(); }
void beginStep(RunContext& ctx, int row) { ctx.console.moveTo(row, kStatusCol); }
void markWorking(RunContext& ctx) { ctx.console.write("***", true); }
// Goes back to the status column first, because markWorking's write has moved the cursor on.
void markDone(RunContext& ctx, int row) { beginStep(ctx, row); ctx.console.write("OK!", true); }
void markSkipped(RunContext& ctx, int row) { beginStep(ctx, row); ctx.console.write("N/A", true); }
void clearCells(RunContext&, int, int) {}
void clearSetHeader(RunContext&) {}
void showSetHeader(RunContext&, std::string_view, int) {}

}  // namespace nx
