/*
 * Drives the headless console through the status screen's operations and checks the text lines
 * that come out in place of a drawn box. The fixture joins console, progress printer and fakes in
 * one run context; the printer writes into a pipe, and the tests drain that pipe to compare
 * everything printed since the last look. Marker changes, carrier changes, set headers and
 * messages give a line, while repeating an unchanged marker or carrier state gives none.
 */
#include "platform/terminal/headless_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/run_context.h"
#include "core/status_screen.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_line.h"

namespace nx {
namespace {

// Catches what the progress line prints.
struct Pipe {
  // Non-blocking, because the write end stays open: read on the emptied pipe fails at once instead
  // of waiting, which ends the loop in printed().
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// The headless console and its printed progress line driven by the status screen's own
// operations, as a run drives them.
class HeadlessConsoleTest : public ::testing::Test {
 protected:
  std::string printed() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_.fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

  // beginStep comes first since markWorking is given no row; a marker other than *** or OK! counts
  // as skipped.
  void cell(int row, const char* marker) {
    if (std::string(marker) == "***") {
      beginStep(ctx, row);
      markWorking(ctx);
    } else if (std::string(marker) == "OK!") {
      markDone(ctx, row);
    } else {
      markSkipped(ctx, row);
    }
  }

  Pipe out_;
  HeadlessConsole c;
  ProgressPrinter progress{out_.fds[1]};
  FakeLine line;
  FakeKeyboard keys;
  FakeClock clock;
  // Built from the members above, so it must stay declared after them, as progress must after
  // out_.
  RunContext ctx{line, c, keys, clock, progress};
};

TEST_F(HeadlessConsoleTest, PrintsOneLinePerStatusChangeAndMessage) {
  drawStatusScreen(ctx);
  useColours(ctx, ColourRole::Marker);
  EXPECT_EQ(printed(), "");  // the box prints nothing

  cell(5, "***");
  showCarrierLine(ctx, false);
  showCarrierLine(ctx, false);
  cell(5, "OK!");
  cell(5, "OK!");  // no change, no line
  clearCells(ctx, 10, 13);
  showSetHeader(ctx, kRetrievingLabel, 1);
  cell(10, "***");
  // The flag means the carrier is lost: true prints the NOT present line, and the second call with
  // the same value prints nothing.
  showCarrierLine(ctx, true);
  showCarrierLine(ctx, true);
  showCarrierLine(ctx, false);
  cell(10, "OK!");
  cell(11, "N/A");
  clearCells(ctx, 10, 13);
  cell(11, "N/A");  // the next set's own marker, after the cells were cleared
  clearSetHeader(ctx);
  showSetHeader(ctx, kFormattingLabel, 12);
  showCarrierLine(ctx, false);
  showMessage(ctx, "Busy");
  showAlert(ctx, "A Fatal error has occured!");
  EXPECT_EQ(printed(),
            "Reading NIMBORAX.CFG... ***\n"
            "Carrier is present.\n"
            "Reading NIMBORAX.CFG... OK!\n"
            "Retrieving Weather Report set: 1\n"
            "Receiving Local Report... ***\n"
            "Carrier is NOT present!\n"
            "Carrier is present.\n"
            "Receiving Local Report... OK!\n"
            "Receiving Regional Report... N/A\n"
            "Receiving Regional Report... N/A\n"
            "Formatting Weather Report set: 12\n"
            "Busy\n"
            "A Fatal error has occured!\n");

  clearForClosingMessage(ctx);
  showClosingMessage(ctx, "User aborted!");
  progress.say("a line \xe0");  // code page 437 printed as UTF-8
  EXPECT_EQ(printed(), "User aborted!\na line α\n");
}

TEST_F(HeadlessConsoleTest, MessageBeforeTheBoxIsPrinted) {
  showAlert(ctx, "You must specify a channel number.");
  EXPECT_EQ(printed(), "You must specify a channel number.\n");
}

}  // namespace
}  // namespace nx
