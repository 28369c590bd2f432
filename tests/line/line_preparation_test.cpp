/*
 * Runs prepareLine against a fake line, clock, keyboard and screen, with small configuration and
 * channel record files written for each case. Preparation holds that state and reduces the outcome
 * to opened, ended silently or fatal, while WatchingLine notes the clock and the batch file at the
 * moment of each pre-open send. The tests then follow the order the step must keep: channel range,
 * configuration and record, dial check, port check, pause, pre-open texts, open. Cases that stop
 * early also check that nothing later in that order took place.
 */
#include "line/line_preparation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fakes/test_run.h"
#include "core/configuration.h"
#include "core/outcome_record.h"

namespace nx {
namespace {

constexpr const char* kRecords = "CHANNELS.DAT";

/// A channel record: host bytes 0xA5 everywhere but the port (48-49) and interrupt (54-55).
std::string record(int port, int irq) {
  // The filler is not zero, so a port or interrupt read from the wrong offset shows up as a wrong
  // number instead of passing for an empty field.
  std::string r(64, '\xA5');
  // Low byte first, in two's complement: port -8 is stored as F8 FF and must be read back as a
  // signed 16-bit number.
  r[48] = static_cast<char>(port & 0xFF);
  r[49] = static_cast<char>((port >> 8) & 0xFF);
  r[54] = static_cast<char>(irq & 0xFF);
  r[55] = static_cast<char>((irq >> 8) & 0xFF);
  return r;
}

/// 64 records: channel n on port 0x100 + n (a base address) with interrupt n.
std::string hostRecords() {
  std::string file;
  // Channel n lands at offset 64 * (n - 1), so channel 64 is at 4032 and the file is 4096 bytes
  // long. Port and interrupt differ for each channel, so a neighbouring record cannot pass for the
  // right one.
  for (int n = 1; n <= 64; ++n) file += record(0x100 + n, n);
  return file;
}

/// The configuration's first six items, one per line, and the rest of a working file.
std::string config(const std::string& preOpenSwitch, const std::string& records = kRecords) {
  // Items 2 to 4 are the pre-open commands, item 5 names the channel record file, item 6 is the
  // speed the opened line must have, and item 8 is the modem set-up string.
  return preOpenSwitch + "\r\nATZ\r\nAT&F\r\nATS0=0\r\n" + records +
         "\r\n19200\r\n30\r\nATZ\r\nx\r\n1\r\n2\r\n\r\n0\r\n";
}

enum class End { Opened, Silent, Fatal };

/// A line that also notes, at every pre-open send, the clock and what TEMP.BAT holds.
struct WatchingLine : FakeLine {
  struct Send {
    int port;
    std::string text;
    double at;
    bool batchThere;
    std::string batch;
  };
  std::vector<Send> sends;
  bool portRefuses = false;  // the port's device cannot be opened for the pre-open texts
  PlatformStatus portCheck;  // what the check before the open says of the port
  void checkPort(int) override {
    if (!portCheck) throw PlatformError(portCheck);
  }
  void sendBeforeOpen(int port, std::string_view text) override {
    // Thrown before the base class notes the text, so a refused send leaves both preOpen and sends
    // empty.
    if (portRefuses) throw FatalError("cannot open the port's device");
    FakeLine::sendBeforeOpen(port, text);
    // The batch file has to be read here, during the send, because it is removed again by the time
    // prepareLine returns.
    const bool there = fileExists(kPreOpenBatch);
    sends.push_back({port, std::string(text), clock->now, there,
                     there ? readFile(kPreOpenBatch) : ""});
  }
};

// Members are built in the order written: ctx is given the line, screen, keyboard and clock, so it
// must stay below them.
struct Preparation {
  TempDir dir;
  WatchingLine line;
  ScreenModel screen;
  FakeKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
  const std::string outcomesBefore = std::string(64, '\x03');

  Preparation() {
    // sendBeforeOpen reads the time through this pointer, so it must be set before any send.
    line.clock = &clock;
    clock.now = 500;
    writeFile(kOutcomeFile, outcomesBefore);
    writeFile("NIMBORAX.AIR", "");  // a list that asks for nothing: no header is needed
  }

  // RunEnded counts as a silent end and FatalError as a fatal one; any other exception passes
  // through and fails the test.
  End prepare(float channel) {
    try {
      prepareLine(ctx, channel);
      return End::Opened;
    } catch (const RunEnded&) {
      return End::Silent;
    } catch (const FatalError&) {
      return End::Fatal;
    }
  }

  /// Nothing was done beyond reading the configuration.
  void expectUntouched() {
    EXPECT_FALSE(line.opened);
    EXPECT_TRUE(line.preOpen.empty());
    EXPECT_FALSE(fileExists(kPreOpenBatch));
    EXPECT_EQ(readFile(kOutcomeFile), outcomesBefore);
    // All 25 rows must still be blank, so a run that stops this early has drawn nothing.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.text(row), std::string(80, ' '));
  }
};

TEST(LinePreparation, ChannelRecordGivesPortAndInterrupt) {
  struct Case {
    const char* what;
    float channel;
    std::string records;  // the channel record file; "-" for none
    End end;
    int port, irq;
  };
  const std::string host = hostRecords();
  // Rounding picks the record: 6.6 reads record 7, and 0.3 gives record 0, which does not exist.
  // The record cut to 50 bytes keeps its port at 48-49 but loses bytes 54-55, so the interrupt is
  // 0 and not 7.
  const Case cases[] = {
      {"channel 1: the record at offset 0", 1, host, End::Opened, 0x101, 1},
      {"channel 64: the record at offset 4032", 64, host, End::Opened, 0x140, 64},
      {"a channel number is rounded", 6.6f, host, End::Opened, 0x107, 7},
      {"a little-endian signed port: standard port 3", 2, record(0, 0) + record(3, 0),
       End::Opened, 3, 0},
      {"a negative port number", 1, record(-8, 0x1234), End::Opened, -8, 0x1234},
      {"a record beyond the end of the file is empty: fatal", 5, host.substr(0, 128),
       End::Fatal, 0, 0},
      {"a record cut short keeps zeros where the file ends", 2,
       record(1, 1) + record(2, 7).substr(0, 50), End::Opened, 2, 0},
      {"a missing file is a fault of item 5, never created", 9, "-", End::Fatal, 0, 0},
      {"a number that rounds to record 0 is fatal", 0.3f, host, End::Fatal, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preparation p;
    writeFile(kConfigFile, config("N"));
    if (c.records != "-") writeFile(kRecords, c.records);

    EXPECT_EQ(p.prepare(c.channel), c.end);

    EXPECT_EQ(fileExists(kRecords), c.records != "-");
    if (c.records != "-") {
      EXPECT_EQ(readFile(kRecords), c.records);  // never written
    }
    if (c.end == End::Opened) {
      EXPECT_EQ(p.line.openArgs.port, c.port);
      EXPECT_EQ(p.line.openArgs.irq, c.irq);
      EXPECT_EQ(p.line.openArgs.format.dataBits, DataBits::Eight);
      EXPECT_EQ(p.line.openArgs.format.parity, Parity::None);
      EXPECT_EQ(p.line.openArgs.format.stopBits, StopBits::One);
      EXPECT_EQ(p.line.openArgs.format.baud, 19200);
      EXPECT_EQ(p.line.openArgs.format.flow, FlowControl::RtsCts);
      EXPECT_EQ(p.line.events, std::vector<std::string>{"open"});
    } else {
      EXPECT_FALSE(p.line.opened);
    }
    EXPECT_EQ(readFile(kOutcomeFile), p.outcomesBefore);
  }
}

TEST(LinePreparation, ChannelOutOfRangeEndsSilently) {
  // The record file is left out on purpose: reading it would end the run as fatal, so a silent end
  // shows that the range is checked first.
  for (float channel : {0.0f, 65.0f, -3.0f, 100.5f}) {
    SCOPED_TRACE(channel);
    Preparation p;
    writeFile(kConfigFile, config("Y"));
    EXPECT_EQ(p.prepare(channel), End::Silent);
    EXPECT_FALSE(fileExists(kRecords));  // no record was read
    p.expectUntouched();
  }
}

TEST(LinePreparation, PreOpenSwitch) {
  struct Case {
    std::string value;
    bool sent;
  };
  // Blanks around the letter and its case do not matter, but the value must be that one letter:
  // YES does not switch the sending on.
  const Case cases[] = {
      {"Y", true}, {"  y  ", true}, {"YES", false}, {"", false}, {"N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Preparation p;
    writeFile(kConfigFile, config(c.value));
    writeFile(kRecords, hostRecords());
    EXPECT_EQ(p.prepare(3), End::Opened);
    EXPECT_EQ(p.line.preOpen.size(), c.sent ? 3u : 0u);
    EXPECT_FALSE(fileExists(kPreOpenBatch));
    EXPECT_EQ(p.clock.now, c.sent ? 502 : 500);  // the pause only when the commands go out
  }
}

TEST(LinePreparation, PreOpenCommandsGoOutThroughTempBatAfterThePause) {
  Preparation p;
  writeFile(kConfigFile, config("Y"));
  // Channel 2 is on port 3, so a batch file or send that used the channel number in place of the
  // port would show.
  writeFile(kRecords, record(1, 4) + record(3, 4));
  ASSERT_EQ(p.prepare(2), End::Opened);

  const std::string batch =
      "@ECHO OFF\r\n"
      "ECHO ATZ >COM3\r\n"
      "ECHO AT&F >COM3\r\n"
      "ECHO ATS0=0 >COM3\r\n";
  ASSERT_EQ(p.line.sends.size(), 3u);
  const char* texts[] = {"ATZ", "AT&F", "ATS0=0"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.line.sends[i].port, 3);
    EXPECT_EQ(p.line.sends[i].text, texts[i]);
    EXPECT_GE(p.line.sends[i].at, 502);
    EXPECT_TRUE(p.line.sends[i].batchThere);
    // The same full text at all three sends means the file is complete before the first command
    // goes out.
    EXPECT_EQ(p.line.sends[i].batch, batch);
  }
  EXPECT_EQ(p.line.events, (std::vector<std::string>{"preopen ATZ", "preopen AT&F",
                                                      "preopen ATS0=0", "open"}));
  EXPECT_FALSE(fileExists(kPreOpenBatch));
  EXPECT_EQ(p.line.openArgs.port, 3);
}

TEST(LinePreparation, NegativePortInTempBat) {
  Preparation p;
  writeFile(kConfigFile, config("Y"));
  writeFile(kRecords, record(-8, 0));
  ASSERT_EQ(p.prepare(1), End::Opened);
  ASSERT_EQ(p.line.sends.size(), 3u);
  EXPECT_EQ(p.line.sends[0].batch,
            "@ECHO OFF\r\nECHO ATZ >COM-8\r\nECHO AT&F >COM-8\r\nECHO ATS0=0 >COM-8\r\n");
}

// A stored string that dials is refused before anything reaches the port: item 8 always
// (unless the file ends before it: the settings step ends the run there), the pre-open
// commands when they are sent.
TEST(LinePreparation, AStoredDialCommandIsRefusedBeforeTheLineOpens) {
  struct Case {
    const char* what;
    std::string file;
    std::string reason;  // "" when the line opens
  };
  const std::string rest = "\r\n19200\r\n30\r\n";
  const std::string tail = "\r\nx\r\n1\r\n2\r\n\r\n0\r\n";
  // Starts with the line end that closes item 1, so each case only puts its switch letter in
  // front.
  const std::string preOpen = "\r\nATZ\r\nAT&F\r\nATDT19005550124;\r\n" + std::string(kRecords);
  // Only a D that stands as a command counts. In ATX4DT5551234 it is character 5; in AT&D2S7=D one
  // D belongs to &D and the other is a register's value, so the line opens.
  const Case cases[] = {
      {"item 8 dials", "N" + preOpen + rest + "ATX4DT5551234" + tail,
       "NIMBORAX.CFG item 8 (modem set-up string) \"ATX4DT5551234\" dials (the D command at "
       "character 5): a run dials the number in NIMBORAX_PHONE, and only that; take the dial "
       "command out of the item"},
      {"a pre-open command dials", "Y" + preOpen + rest + "ATZ" + tail,
       "NIMBORAX.CFG item 4 (pre-open command 3) \"ATDT19005550124;\" dials (the D command at "
       "character 3)"},
      {"the same command, not sent", "N" + preOpen + rest + "ATZ" + tail, ""},
      {"the host's own commands", "Y" + preOpen.substr(0, preOpen.find("ATDT")) + "ATS0=1&W\r\n" +
                                      kRecords + rest + "AT&D2S7=D" + tail, ""},
      {"the file ends before item 8", "N" + preOpen + rest, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preparation p;
    writeFile(kConfigFile, c.file);
    writeFile(kRecords, hostRecords());
    try {
      prepareLine(p.ctx, 1);
      EXPECT_EQ(c.reason, "") << "opened";
      EXPECT_TRUE(p.line.opened);
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.reason.size()), c.reason);
      // An empty reason would match any message in the prefix comparison above, so a refusal
      // nobody expected is caught here.
      EXPECT_FALSE(c.reason.empty());
      p.expectUntouched();
    }
  }
}

TEST(LinePreparation, FileFailuresAreFatal) {
  {
    SCOPED_TRACE("no configuration");
    Preparation p;
    EXPECT_EQ(p.prepare(1), End::Fatal);
    p.expectUntouched();
  }
  {
    SCOPED_TRACE("TEMP.BAT cannot be written");
    Preparation p;
    writeFile(kConfigFile, config("Y"));
    writeFile(kRecords, hostRecords());
    // A directory under the batch file's name makes writing the file fail.
    std::filesystem::create_directory(kPreOpenBatch);
    EXPECT_EQ(p.prepare(1), End::Fatal);
    EXPECT_TRUE(p.line.preOpen.empty());
    EXPECT_FALSE(p.line.opened);
  }
  {
    SCOPED_TRACE("the port's check refuses it: nothing is sent and no TEMP.BAT is written");
    Preparation p;
    writeFile(kConfigFile, config("Y"));
    writeFile(kRecords, hostRecords());
    p.line.portCheck = PlatformStatus::said("/dev/null is not a serial device");
    try {
      prepareLine(p.ctx, 1);
      ADD_FAILURE() << "the line was prepared";
    } catch (const FatalError& e) {
      // The text of the port check must reach the caller unchanged.
      EXPECT_STREQ(e.what(), "/dev/null is not a serial device");
    }
    EXPECT_TRUE(p.line.preOpen.empty());
    EXPECT_FALSE(p.line.opened);
    EXPECT_FALSE(fileExists(kPreOpenBatch));
  }
  {
    SCOPED_TRACE("the port refuses the pre-open texts: TEMP.BAT is still removed");
    Preparation p;
    writeFile(kConfigFile, config("Y"));
    writeFile(kRecords, hostRecords());
    // The failure comes after TEMP.BAT is written, so its removal must also happen when an
    // exception leaves the step.
    p.line.portRefuses = true;
    EXPECT_EQ(p.prepare(1), End::Fatal);
    EXPECT_FALSE(fileExists(kPreOpenBatch));
    EXPECT_FALSE(p.line.opened);
  }
  {
    SCOPED_TRACE("the channel record file's directory does not exist: named missing");
    Preparation p;
    writeFile(kConfigFile, config("N", "no/such/dir/CHANNELS.DAT"));
    EXPECT_EQ(p.prepare(1), End::Fatal);
    EXPECT_FALSE(p.line.opened);
  }
}

}  // namespace
}  // namespace nx
