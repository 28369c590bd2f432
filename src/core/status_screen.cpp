#include "core/status_screen.h"

#include <array>
#include <string>

#include "platform/system/text.h"

namespace nx {
namespace {

constexpr int kBoxWidth = 33;  // text columns 2-34 between the box's side lines

// Code page 437 box-drawing characters.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kVertical = '\xB3';
constexpr char kTeeRight = '\xC3';
constexpr char kCross = '\xC5';
constexpr char kBottomLeft = '\xC0';
constexpr char kTeeUp = '\xC1';
constexpr char kBottomRight = '\xD9';

// The title carries a Greek alpha (code page 437 byte 224).
const std::string kTitle = "Nimborax 1.15\xE0" "01";
const std::string kCredit = "(c) 2026 The nimborax developers";
constexpr const char* kAbortHint = "Press <ESC> to Abort";
constexpr const char* kCarrierPresent = "Carrier is present.    ";
constexpr const char* kCarrierAbsent = "Carrier is NOT present!";

// Labels of the step rows 5-18; row 7 is built from the telephone number.
constexpr std::array<const char*, 14> kStepLabels{{
    "Reading NIMBORAX.CFG...",
    "Initializing Modem...",
    "",
    "Logging in...",
    "Finding Weather Reports...",
    "Receiving Local Report...",
    "Receiving Regional Report...",
    "Receiving Zone Report...",
    "Receiving Recreational Report...",
    "Logging out...",
    "Formatting Local Report...",
    "Formatting Regional Report...",
    "Formatting Zone Report...",
    "Formatting Recreational Report...",
}};

constexpr int kFirstStepRow = kSettingsRow;
constexpr int kLastStepRow = kLastFormatRow;
constexpr int kSetHeaderWidth = 40;  // columns 36-75

std::string padded(std::string text) {
  text.resize(kBoxWidth, ' ');
  return text;
}

// A horizontal edge of the box; `join` (when not 0) opens the status cell column beside it.
std::string edge(char left, char join, char right) {
  std::string s(1, left);
  s.append(kBoxWidth, kHorizontal);
  if (join != 0) {
    s += join;
    s.append(3, kHorizontal);
  }
  s += right;
  return s;
}

// 11 digits shown as 1-NNN-NNN-NNNN; any other text is shown as it is.
std::string dialNumber(const std::string& digits) {
  if (digits.size() != 11) return digits;
  return digits.substr(0, 1) + "-" + digits.substr(1, 3) + "-" + digits.substr(4, 3) + "-" +
         digits.substr(7, 4);
}

std::string trimmed(std::string_view s) { return std::string(trimBlanks(s)); }

// A step's cell in words: its label and its marker ("Reading NIMBORAX.CFG... OK!").
std::string cellWords(const RunContext& ctx, int row, std::string_view marker) {
  return trimmed(stepLabel(ctx, row)) + " " + std::string(marker);
}

// The console for any drawing but the carrier status line's own: after it, that line no
// longer stands as its write left it.
Console& drawing(RunContext& ctx) {
  ctx.screen.carrierStands = -1;
  return ctx.console;
}

// The screen was cleared: no cell shows a marker, no carrier line has been told.
void forgetCleared(RunContext& ctx) {
  ctx.screen.markers.fill(nullptr);
  ctx.screen.carrierSaid = -1;
}

// A message in words, as it stands without its surrounding blanks; a blank one tells nothing.
void sayMessage(RunContext& ctx, std::string_view text) {
  const std::string_view words = trimBlanks(text);
  if (!words.empty()) ctx.progress.say(words);
}

// The marker of a step row's cell has just been written: told in words when the cell shows
// it anew.
void markerWritten(RunContext& ctx, int row, const char* marker) {
  const bool stepRow = row >= kFirstStepRow && row <= kLastStepRow;
  const char* shown = stepRow ? ctx.screen.markers[row - kFirstStepRow] : nullptr;
  if (shown == nullptr || std::string_view(shown) != marker)
    ctx.progress.say(cellWords(ctx, row, marker));
  if (stepRow) ctx.screen.markers[row - kFirstStepRow] = marker;
}

void writeMarker(RunContext& ctx, int row, const char* marker) {
  {
    Console& c = drawing(ctx);
    ConsoleFrame frame(c);
    c.moveTo(row, kStatusCol);
    c.write(marker, true);
  }
  markerWritten(ctx, row, marker);
}

constexpr const char* kClearedCell = "   ";

}  // namespace

std::string stepLabel(const RunContext& ctx, int row) {
  if (row < kFirstStepRow || row > kLastStepRow) return std::string(kBoxWidth, ' ');
  if (row == kDialRow) return padded("Dialing " + dialNumber(ctx.phoneNumber) + "...");
  return padded(kStepLabels[row - kFirstStepRow]);
}

void useColours(RunContext& ctx, ColourRole role) {
  const Colours colours = coloursOf(role);
  drawing(ctx).setColour(colours.fg, colours.bg);
}

std::string_view statusBoxTitle() { return kTitle; }

// The box tells nothing in words.
void drawStatusScreen(RunContext& ctx) {
  Console& c = drawing(ctx);
  const std::string side(1, kVertical);
  ConsoleFrame frame(c);
  forgetCleared(ctx);
  c.clearScreen();
  useColours(ctx, ColourRole::Box);
  c.write(edge(kTopLeft, 0, kTopRight), true);

  c.write(side, false);
  useColours(ctx, ColourRole::Title);
  c.write(padded(kTitle), false);
  useColours(ctx, ColourRole::Box);
  c.write(side, false);
  useColours(ctx, ColourRole::Notice);
  c.write(kAbortHint, true);

  useColours(ctx, ColourRole::Box);
  c.write(side, false);
  useColours(ctx, ColourRole::Title);
  c.write(padded(kCredit), false);
  useColours(ctx, ColourRole::Box);
  c.write(side, true);

  c.write(edge(kTeeRight, kCross, kTopRight), true);

  const std::string cell = side + "   " + side;
  for (int row = kFirstStepRow; row <= kLastStepRow; ++row) {
    c.write(side, false);
    useColours(ctx, ColourRole::Label);
    c.write(stepLabel(ctx, row), false);
    useColours(ctx, ColourRole::Box);
    c.write(cell, true);
  }
  c.write(edge(kBottomLeft, kTeeUp, kBottomRight), true);
}

namespace {

// What the step on `row` does: "dialling", "receiving LOCAL.1"; empty for a row that is no step.
std::string activityOf(const RunContext& ctx, int row) {
  static constexpr const char* kWords[] = {
      "reading NIMBORAX.CFG", "initializing the modem", "dialling", "logging in",
      "finding the weather reports"};
  if (row >= kFirstFetchRow && row <= kLastFormatRow && row != kLogOutRow) {
    const bool fetch = row <= kLastFetchRow;
    const int kind = row - (fetch ? kFirstFetchRow : kFirstFormatRow);
    return std::string(fetch ? "receiving " : "formatting ") +
           std::string(kReportKinds[static_cast<std::size_t>(kind)].fileStem) +
           std::to_string(ctx.screen.setNumber);
  }
  if (row == kLogOutRow) return "logging out";
  if (row >= kFirstStepRow && row < kFirstFetchRow) return kWords[row - kFirstStepRow];
  return "";
}

}  // namespace

std::string stepActivity(const RunContext& ctx) { return activityOf(ctx, ctx.screen.stepRow); }

void beginStep(RunContext& ctx, int row) {
  drawing(ctx).moveTo(row, kStatusCol);
  ctx.screen.stepRow = row;
  // The line's trace marks where each step begins: "7 dialling", "10 receiving LOCAL.1".
  ctx.line.noteStep(std::to_string(row) + " " + activityOf(ctx, row));
}

void markWorking(RunContext& ctx) {
  {
    Console& c = drawing(ctx);
    ConsoleFrame frame(c);
    c.write("***", true);
  }
  markerWritten(ctx, ctx.screen.stepRow, "***");
}

void markDone(RunContext& ctx, int row) { writeMarker(ctx, row, "OK!"); }

void markSkipped(RunContext& ctx, int row) { writeMarker(ctx, row, "N/A"); }

// Cleared cells tell a watcher nothing: one frame for all of them.
void clearCells(RunContext& ctx, int first, int last) {
  Console& c = drawing(ctx);
  ConsoleFrame frame(c);
  for (int row = first; row <= last; ++row) {
    c.moveTo(row, kStatusCol);
    c.write(kClearedCell, true);
    if (row >= kFirstStepRow && row <= kLastStepRow)
      ctx.screen.markers[row - kFirstStepRow] = nullptr;
  }
}

void clearSetHeader(RunContext& ctx) {
  Console& c = drawing(ctx);
  ConsoleFrame frame(c);
  c.moveTo(kSetHeaderRow, kStatusCol);
  c.write(std::string(kSetHeaderWidth, ' '), false);
}

void showSetHeader(RunContext& ctx, std::string_view label, int setNumber) {
  ctx.screen.setNumber = setNumber;
  // A printed number: the sign position (blank), the digits, one blank behind.
  std::string printed(1, ' ');
  printed += std::to_string(setNumber);
  printed += ' ';
  {
    Console& c = drawing(ctx);
    ConsoleFrame frame(c);
    c.moveTo(kSetHeaderRow, kStatusCol);
    useColours(ctx, ColourRole::SetHeader);
    c.write(label, false);
    c.write(printed, true);
    useColours(ctx, ColourRole::Marker);
  }
  sayMessage(ctx, std::string(label) + printed);
}

// Told in words only when its text changes.
void showCarrierLine(RunContext& ctx, bool lost) {
  const int shown = lost ? 1 : 0;
  if (ctx.screen.carrierStands == shown) {
    ctx.console.refresh();
    return;
  }
  const char* text = lost ? kCarrierAbsent : kCarrierPresent;
  {
    Console& c = drawing(ctx);
    ConsoleFrame frame(c);
    c.moveTo(kCarrierRow, 1);
    useColours(ctx, ColourRole::Notice);
    c.write(text, true);
    useColours(ctx, ColourRole::Marker);
  }
  ctx.screen.carrierStands = shown;
  if (ctx.screen.carrierSaid != shown) {
    ctx.screen.carrierSaid = shown;
    sayMessage(ctx, text);
  }
}

void showMessage(RunContext& ctx, std::string_view text) {
  Console& c = drawing(ctx);
  c.moveTo(kMessageRow, 1);
  c.write(text, true);
  sayMessage(ctx, text);
}

void showAlert(RunContext& ctx, std::string_view text) {
  useColours(ctx, ColourRole::Alert);
  ctx.console.write(text, true);
  sayMessage(ctx, text);
}

void clearForClosingMessage(RunContext& ctx) {
  forgetCleared(ctx);
  drawing(ctx).clearScreen();
  useColours(ctx, ColourRole::Closing);
}

void showClosingMessage(RunContext& ctx, std::string_view text) {
  drawing(ctx).write(text, true);
  sayMessage(ctx, text);
}

void leaveBelowBox(RunContext& ctx) {
  useColours(ctx, ColourRole::Closing);
  ctx.console.moveTo(kMessageRow, 1);
}

}  // namespace nx
