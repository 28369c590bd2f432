#pragma once
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace nx {

/// Colours of the status screen, by role.
inline constexpr int kColourBox = 1;
inline constexpr int kColourMarker = 2;  // status markers and the normal colour between writes
inline constexpr int kColourLabel = 3;
inline constexpr int kColourFatal = 4;
inline constexpr int kColourClosing = 7;
inline constexpr int kColourSetHeader = 10;
inline constexpr int kColourTitle = 11;
inline constexpr int kColourNotice = 15;  // "Press <ESC> to Abort" and the carrier status line

inline constexpr int kMessageRow = 21;
inline constexpr int kCarrierRow = 20;
inline constexpr int kStatusCol = 36;

inline constexpr const char* kRetrievingLabel = "Retrieving Weather Report set:";
inline constexpr const char* kFormattingLabel = "Formatting Weather Report set:";

/// The 33-character label of a step row 5-18 (row 7 shows ctx.phoneNumber).
std::string stepLabel(const RunContext& ctx, int row);

/// Clears the screen and draws rows 1 to 19; leaves colour 1 and the cursor at row 20.
void drawStatusScreen(RunContext& ctx);
/// Cursor to the status cell of a step row.
void beginStep(RunContext& ctx, int row);
/// "***" with line end at the cursor.
void markWorking(RunContext& ctx);
/// "OK!" with line end in the status cell of row.
void markDone(RunContext& ctx, int row);
/// "N/A" with line end in the status cell of row.
void markSkipped(RunContext& ctx, int row);
/// Three blanks in the status cells of rows first..last.
void clearCells(RunContext& ctx, int first, int last);
/// 40 blanks at row 1, columns 36-75.
void clearSetHeader(RunContext& ctx);
/// Row 1 from column 36 in colour 10: the label, then the set number printed; then colour 2.
void showSetHeader(RunContext& ctx, std::string_view label, int setNumber);
/// The carrier status line: row 20 in colour 15, "Carrier is present.    " or "Carrier is NOT
/// present!" (`lost`) with line end, then colour 2. Run once per received byte, it does
/// nothing while the line already stands so and nothing else has touched the console since
/// (the screen then already is exactly as the rewrite would leave it).
void showCarrierLine(RunContext& ctx, bool lost);

}  // namespace nx
