#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/report_kind.h"
#include "core/run_context.h"

namespace nx {

/// What a colour is used for on the screen; the table below gives each role its colours.
enum class ColourRole {
  Box,        // box lines
  Marker,     // status markers, "Busy", "Error!", and the normal colour between writes
  Label,      // step labels
  Alert,      // the fatal message and the command-line message
  Closing,    // "User aborted!", "Carrier Lost!", and the colour a completed run ends in
  SetHeader,  // the set header on row 1
  Title,      // title and author credit
  Notice,     // "Press <ESC> to Abort" and the carrier status line
};

/// A foreground and a background of the 16 standard text colours.
struct Colours {
  int fg;
  int bg;
};

/// The colours of each role, in the order of ColourRole: always on black.
inline constexpr std::array<Colours, 8> kRoleColours{{
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {7, 0}, {10, 0}, {11, 0}, {15, 0},
}};

constexpr Colours coloursOf(ColourRole role) {
  return kRoleColours[static_cast<std::size_t>(role)];
}

/// The screen's layout: rows 1-25 and columns 1-80.
inline constexpr int kSetHeaderRow = 1;  // the set header, from kStatusCol
inline constexpr int kSettingsRow = 5;   // the step rows 5 to 18, one per step
inline constexpr int kModemRow = 6;
inline constexpr int kDialRow = 7;
inline constexpr int kLogInRow = 8;
inline constexpr int kReportAreaRow = 9;
inline constexpr int kFirstFetchRow = 10;  // one per report kind, in the order of the kinds
inline constexpr int kLastFetchRow = 13;
inline constexpr int kLogOutRow = 14;
inline constexpr int kFirstFormatRow = 15;  // one per report kind, in the order of the kinds
inline constexpr int kLastFormatRow = 18;
inline constexpr int kCarrierRow = 20;  // the carrier status line
inline constexpr int kMessageRow = 21;  // "Busy", "Error!"; where a completed run ends
inline constexpr int kStatusCol = 36;   // the status cells (36-38) and the set header

/// The step row of a report kind while it is fetched (10-13) and while it is formatted (15-18).
constexpr int fetchRow(ReportKind kind) { return kFirstFetchRow + static_cast<int>(kind); }
constexpr int formatRow(ReportKind kind) { return kFirstFormatRow + static_cast<int>(kind); }

inline constexpr const char* kRetrievingLabel = "Retrieving Weather Report set:";
inline constexpr const char* kFormattingLabel = "Formatting Weather Report set:";

/// The 33-character label of a step row 5-18 (row 7 shows ctx.phoneNumber).
std::string stepLabel(const RunContext& ctx, int row);

/// Selects the colours of a role.
void useColours(RunContext& ctx, ColourRole role);

/// The operations below draw the screen on ctx.console, each drawing one frame, and tell a
/// watcher in words on ctx.progress what it now shows, one line per event:
/// - a status cell that takes a new marker: its label and marker ("Reading NIMBORAX.CFG...
///   OK!"); a cell cleared to blanks, or written again with the marker it holds, tells nothing;
/// - the set header once written ("Retrieving Weather Report set: 1");
/// - the carrier status line when its text changes since the screen was cleared ("Carrier is
///   present.");
/// - every message, without its surrounding blanks ("Busy", "User aborted!", "A Fatal error
///   has occured!").
/// The box itself tells nothing.

/// Clears the screen and draws rows 1 to 19; leaves colour 1 and the cursor at row 20.
void drawStatusScreen(RunContext& ctx);

/// The title on row 2 of the box, in code page 437.
std::string_view statusBoxTitle();
/// Cursor to the status cell of a step row.
void beginStep(RunContext& ctx, int row);
/// What the step last begun does, in the words a reason uses ("logging in", "receiving
/// LOCAL.2"); empty before the first step.
std::string stepActivity(const RunContext& ctx);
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
/// present!" (`lost`) with line end, then colour 2. Run once per received byte, it draws
/// nothing while the line already stands so and no other operation here has drawn since (the
/// screen then already is exactly as the rewrite would leave it); the console only sends what
/// its device still lacks (Console::refresh).
void showCarrierLine(RunContext& ctx, bool lost);
/// A message on the message row, column 1, in the current colour, with line end ("Busy",
/// "Error!").
void showMessage(RunContext& ctx, std::string_view text);
/// A message at the cursor in the alert colour (red), with line end: the fatal message and
/// the command-line message.
void showAlert(RunContext& ctx, std::string_view text);
/// The screen for a closing message: cleared, the closing colour (light grey) selected.
void clearForClosingMessage(RunContext& ctx);
/// The closing message at the cursor (the top of the cleared screen), with line end.
void showClosingMessage(RunContext& ctx, std::string_view text);
/// Where a completed run leaves the screen: the closing colour, the cursor at row 21,
/// column 1.
void leaveBelowBox(RunContext& ctx);

}  // namespace nx
