#include "core/status_screen.h"

#include <array>
#include <string>

#include "platform/text.h"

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

// One part of the screen drawn: begun on the console here, ended when the drawing is done,
// also when a failure leaves it half done (so that a console holding the part's output back
// never keeps it). `words` is what the part tells a watcher once it is complete.
class Part {
 public:
  Part(Console& console, ScreenPart part) : console_(console) { console_.beginPart(part); }
  ~Part() { console_.endPart(words); }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  std::string words;

 private:
  Console& console_;
};

// A step's cell in words: its label and its marker ("Reading NIMBORAX.CFG... OK!"); a
// cleared cell tells nothing.
std::string cellWords(const RunContext& ctx, int row, std::string_view marker) {
  const std::string shown = trimmed(marker);
  if (shown.empty()) return "";
  return trimmed(stepLabel(ctx, row)) + " " + shown;
}

void writeMarker(RunContext& ctx, int row, const char* marker) {
  Part part(ctx.console, ScreenPart::StepCell);
  ctx.console.moveTo(row, kStatusCol);
  ctx.console.write(marker, true);
  part.words = cellWords(ctx, row, marker);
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
  ctx.console.setColour(colours.fg, colours.bg);
}

std::string_view statusBoxTitle() { return kTitle; }

void drawStatusScreen(RunContext& ctx) {
  Console& c = ctx.console;
  const std::string side(1, kVertical);
  Part part(c, ScreenPart::Box);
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

void beginStep(RunContext& ctx, int row) {
  ctx.console.moveTo(row, kStatusCol);
  ctx.console.setStepRow(row);
}

void markWorking(RunContext& ctx) {
  Part part(ctx.console, ScreenPart::StepCell);
  ctx.console.write("***", true);
  part.words = cellWords(ctx, ctx.console.stepRow(), "***");
}

void markDone(RunContext& ctx, int row) { writeMarker(ctx, row, "OK!"); }

void markSkipped(RunContext& ctx, int row) { writeMarker(ctx, row, "N/A"); }

// Cleared cells tell a watcher nothing: one part, one frame, for all of them.
void clearCells(RunContext& ctx, int first, int last) {
  Part part(ctx.console, ScreenPart::StepCell);
  for (int row = first; row <= last; ++row) {
    ctx.console.moveTo(row, kStatusCol);
    ctx.console.write(kClearedCell, true);
  }
}

void clearSetHeader(RunContext& ctx) {
  Part part(ctx.console, ScreenPart::SetHeader);
  ctx.console.moveTo(kSetHeaderRow, kStatusCol);
  ctx.console.write(std::string(kSetHeaderWidth, ' '), false);
}

void showSetHeader(RunContext& ctx, std::string_view label, int setNumber) {
  Part part(ctx.console, ScreenPart::SetHeader);
  ctx.console.moveTo(kSetHeaderRow, kStatusCol);
  useColours(ctx, ColourRole::SetHeader);
  ctx.console.write(label, false);
  // A printed number: the sign position (blank), the digits, one blank behind.
  std::string printed(1, ' ');
  printed += std::to_string(setNumber);
  printed += ' ';
  ctx.console.write(printed, true);
  useColours(ctx, ColourRole::Marker);
  part.words = trimmed(std::string(label) + printed);
}

void showCarrierLine(RunContext& ctx, bool lost) {
  if (ctx.console.carrierLineStands(lost)) return;
  const char* text = lost ? kCarrierAbsent : kCarrierPresent;
  {
    Part part(ctx.console, ScreenPart::CarrierLine);
    ctx.console.moveTo(kCarrierRow, 1);
    useColours(ctx, ColourRole::Notice);
    ctx.console.write(text, true);
    useColours(ctx, ColourRole::Marker);
    part.words = trimmed(text);
  }
  ctx.console.carrierLineWritten(lost);
}

void showMessage(RunContext& ctx, std::string_view text) {
  ctx.console.moveTo(kMessageRow, 1);
  ctx.console.write(text, true);
}

void showAlert(RunContext& ctx, std::string_view text) {
  useColours(ctx, ColourRole::Alert);
  ctx.console.write(text, true);
}

void clearForClosingMessage(RunContext& ctx) {
  ctx.console.clearScreen();
  useColours(ctx, ColourRole::Closing);
}

void showClosingMessage(RunContext& ctx, std::string_view text) { ctx.console.write(text, true); }

void leaveBelowBox(RunContext& ctx) {
  useColours(ctx, ColourRole::Closing);
  ctx.console.moveTo(kMessageRow, 1);
}

}  // namespace nx
