// Fuzzes a whole call: runCall from the command tail to the last display file, against a far
// end that plays the modem and the weather service as the simulator does, its answers changed
// by the input (cut, extended, paced, a byte flipped, a reply text put in front), the far end
// hanging up (a pty's hang-up, a connection closed, carrier detect dropped) or falling silent
// at any answer, keys, ESC and a stop signal at any look at the keyboard, a small report
// ceiling. Whatever happens, the run must end as a run ends:
// - only the run's own end (RunEnded) leaves runCall;
// - the outcome byte is the one its end stores (or unchanged), and no other byte of
//   NIMBORAX.DAT changes;
// - no work file and no TEMP.BAT is left;
// - a completed run has every requested display file, each beginning with its header;
// - a report whose capture the end cut before its question is empty;
// - the run-log line reads back as the same channel;
// - the fake clock stays within what the waits, the pauses and the ceiling allow, and a far
//   end that has hung up (all but a modem's carrier detect before the call is online, which
//   is no end of the call) is seen at once: no wait runs on to its time-out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/outcome_record.h"
#include "core/run_end_log.h"
#include "fuzz/capture_model.h"
#include "fakes/scripted_service.h"
#include "fuzz/fuzz_support.h"
#include "run/run_driver.h"

namespace nx::fuzz {
namespace {

constexpr std::array<const char*, 4> kStems = {"LOCAL.", "REGION.", "ZONE.", "REC."};
constexpr std::array<const char*, 4> kHeaders = {"HEADER.LOC", "HEADER.REG", "HEADER.ZON",
                                                 "HEADER.REC"};
constexpr const char* kStop = nx::ScriptedService::kQuestion;
const std::string kOutcomesBefore(64, '\x07');
// After a hang-up the run may still hold DTR low for the pause after log-out and take the
// paced pieces already on their way, no more.
constexpr double kAfterHangUp = 3 + 8 * 0.5 + 2;
constexpr double kCeilingSeconds = 100;
// What a report file held before the call.
const std::string kEarlier = "an earlier report\r\n";

// Texts the far end may put in front of an answer: each ends some wait of the call.
const std::string kInserts[] = {"BUSY", "NO CARRIER", "?", "\x05", std::string(1, '\0'),
                                "(Y/N)...?", "\x1b"};

enum class Change : std::uint8_t { None, Cut, Extend, Pace, Flip, Insert, HangUpAfter, HangUpInstead, Silent };

// A change to the answer to one write of the call (counted from 0).
struct Mutation {
  std::size_t write;
  Change change;
  std::uint8_t arg;
  std::string bytes;  // Extend: what is added
};

// A keyboard that presses ESC, or has a stop signal come, at one of its reads.
struct Keys : FakeKeyboard {
  int escAt = -1, stopAt = -1;
  int reads = 0;
  std::string pendingKey() override {
    ++reads;
    if (reads == escAt) return "\x1b";
    return FakeKeyboard::pendingKey();
  }
  std::string stopRequest() override { return stopAt >= 0 && reads >= stopAt ? "SIGTERM" : ""; }
};

}  // namespace
}  // namespace nx::fuzz

// Input: a byte for how the far end hangs up (0 a pty's hang-up, 1 a connection closed, 2 a
// modem's carrier detect), a byte for the sets (bits 0-1: one to four sets) and a byte of
// kinds per set (bits 0-3), a byte for the keyboard (bits 0-6 the read at which it acts, bit 7
// a stop signal rather than ESC; 0 nothing), a byte for the report ceiling in bytes (0: the
// default, else 4 times it), then mutations of three bytes each (the write, the change, its
// argument) up to a byte 0xFF, then the report texts, each ending at "\n~~\n".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const std::uint8_t hangUpKind = input.byte() % 3;
  const int sets = 1 + (input.byte() & 3);
  std::vector<std::uint8_t> kinds;
  for (int s = 0; s < sets; ++s) kinds.push_back(input.byte() & 15);
  const std::uint8_t keyByte = input.byte();
  const std::uint8_t ceilingByte = input.byte();
  std::vector<Mutation> mutations;
  while (!input.empty() && mutations.size() < 8) {
    const std::uint8_t at = input.byte();
    if (at == 0xFF) break;
    Mutation m{at, static_cast<Change>(input.byte() % 9), input.byte(), {}};
    if (m.change == Change::Extend) m.bytes = input.take(m.arg % 24);
    mutations.push_back(m);
  }
  nx::ScriptedService far;
  std::string list;
  for (int s = 0; s < sets; ++s) {
    std::array<std::string, 4> texts;
    list += "K" + std::to_string(100 + s);
    for (int k = 0; k < 4; ++k) {
      const bool asked = (kinds[static_cast<std::size_t>(s)] >> k) & 1;
      list += asked ? ",Y" : ",N";
      if (asked) texts[static_cast<std::size_t>(k)] = input.upTo("\n~~\n") + "\r\n";
    }
    list += "\r\n";
    far.reports.push_back(texts);
  }

  // A reply time-out (item 7) of 30 s, longer than what a hang-up may still take.
  nx::writeFile("NIMBORAX.CFG", "N\r\nATZ\r\nATZ\r\nATZ\r\nCHANNELS.DAT\r\n2400\r\n30\r\nATZ\r\n"
                                "unused\r\n7\r\n9\r\nfree\r\n1\r\n");
  std::string records(64 * 64, '\0');
  records[48] = 1;  // channel 1 on COM1
  nx::writeFile("CHANNELS.DAT", records);
  for (int k = 0; k < 4; ++k)
    nx::writeFile(kHeaders[static_cast<std::size_t>(k)], std::string("\x03" "E") + kStems[static_cast<std::size_t>(k)] + " header\r\n");
  nx::writeFile("NIMBORAX.AIR", list);
  nx::writeFile(nx::kOutcomeFile, kOutcomesBefore);
  for (int s = 1; s <= sets; ++s)
    for (const char* stem : kStems) nx::writeFile(stem + std::to_string(s), kEarlier);

  nx::FakeLine line;
  nx::ScreenModel screen;
  Keys keys;
  nx::FakeClock clock;
  nx::RunContext ctx{line, screen, keys, clock};
  line.clock = &clock;
  clock.now = 1000;
  clock.step = 0.001;  // a loop that only reads the clock still moves on
  if (ceilingByte) ctx.reportCeiling.maxBytes = 4ULL * ceilingByte;
  ctx.reportCeiling.maxSeconds = kCeilingSeconds;
  if (keyByte & 0x7F) {
    if (keyByte & 0x80) keys.stopAt = keyByte & 0x7F;
    else keys.escAt = keyByte & 0x7F;
  }

  std::size_t writes = 0;
  bool gone = false, silent = false;
  int openKind = -1, openSet = 0;  // the report whose question has not come yet
  int captures = 0;
  double goneAt = -1;
  bool goneOnline = false;  // the call had been online when the far end went
  auto hangUp = [&] {
    gone = true;
    goneAt = clock.now;
    goneOnline = ctx.wasOnline;
    if (hangUpKind == 0) line.farEndNow = nx::FarEnd::HungUp;
    if (hangUpKind == 1) line.farEndNow = nx::FarEnd::Closed;
    if (hangUpKind == 2) {
      line.modemLines = true;
      line.carrier = false;
    }
  };
  line.onWrite = [&](nx::FakeLine& l, const std::string& w) {
    const std::size_t n = writes++;
    if (gone || silent) return;
    std::string answer = far.answer(w);
    const int kind = far.askedKind;
    bool paced = false;
    for (const Mutation& m : mutations) {
      if (m.write != n) continue;
      switch (m.change) {
        case Change::None: break;
        case Change::Cut: answer.resize(answer.size() * (m.arg % 8) / 8); break;
        case Change::Extend: answer += m.bytes; break;
        case Change::Pace: paced = true; break;
        case Change::Flip:
          if (!answer.empty()) answer[m.arg % answer.size()] ^= static_cast<char>(1 + (m.arg >> 3));
          break;
        case Change::Insert: answer = kInserts[m.arg % std::size(kInserts)] + answer; break;
        case Change::HangUpAfter: break;
        case Change::HangUpInstead: answer.clear(); hangUp(); break;
        case Change::Silent: answer.clear(); silent = true; break;
      }
    }
    if (kind >= 0) {
      // The capture reads what is still queued and then the answer; it ends at the question
      // (NULs never taken) or the adverse-weather one. Where neither comes, the report is cut.
      ++captures;
      std::string ahead = l.incoming;
      for (const nx::FakeLine::Timed& t : l.timed) ahead += t.bytes;
      ahead += answer;
      std::erase(ahead, '\0');
      const bool ends = ahead.find(kStop) != std::string::npos ||
                        modelUpper(ahead).find(modelUpper(kModelAdverse)) != std::string::npos;
      openKind = ends ? -1 : kind;
      openSet = far.set;
    }
    if (paced) {
      // In pieces of a few bytes, each a little later: slow, but within the waits.
      const std::size_t piece = 1 + (answer.size() / 8);
      double at = clock.now;
      for (std::size_t i = 0; i < answer.size(); i += piece) {
        at += 0.5;
        l.timed.push_back({at, answer.substr(i, piece)});
      }
    } else {
      l.incoming += answer;
    }
    for (const Mutation& m : mutations)
      if (m.write == n && m.change == Change::HangUpAfter) hangUp();
  };

  const double start = clock.now;
  try {
    nx::runCall(ctx, "1");
    finding("runCall returned");
  } catch (const nx::RunEnded&) {
  } catch (const std::exception& e) {
    finding(std::string("an end other than the run's own: ") + e.what());
  }

  // The outcome byte is the end's, and no other byte has changed.
  std::string outcomes = kOutcomesBefore;
  if (const auto code = nx::outcomeOf(ctx.end.kind))
    outcomes[0] = static_cast<char>(*code);
  expectEqual("NIMBORAX.DAT after a " + std::string(nx::endKindName(ctx.end.kind)) + " end (" +
                  ctx.end.reason + ")",
              nx::readFile(nx::kOutcomeFile), outcomes);
  for (const std::string& name : filesHere()) {
    if (name[0] == '~' || name == "TEMP.BAT") finding("left behind: " + name);
  }
  const bool completed = ctx.end.kind == nx::EndKind::Completed;
  for (int s = 1; s <= sets; ++s) {
    for (int k = 0; k < 4; ++k) {
      const std::string name = kStems[static_cast<std::size_t>(k)] + std::to_string(s);
      const bool asked = (kinds[static_cast<std::size_t>(s - 1)] >> k) & 1;
      if (!nx::fileExists(name)) finding(name + " is gone");
      const std::string now = nx::readFile(name);
      if (completed && asked &&
          now.rfind(nx::readFile(kHeaders[static_cast<std::size_t>(k)]), 0) != 0)
        finding("a completed run without the display file " + name, now.substr(0, 40));
      if (!asked) expectEqual(name + ", never asked for", now, kEarlier);
    }
  }
  if (!completed && openKind >= 0 && ctx.end.kind != nx::EndKind::Fatal) {
    const std::string name = kStems[static_cast<std::size_t>(openKind)] + std::to_string(openSet);
    expectEqual(name + ", cut before its question by a " +
                    std::string(nx::endKindName(ctx.end.kind)) + " end",
                nx::readFile(name), "");
  }
  nx::RunLogLine logLine = nx::RunLogLine::of(ctx, clock.now - start);
  logLine.time = "2027-01-05T03:00:00+0000";
  const std::string written = logLine.format();
  const auto read = nx::RunLogLine::parse(written);
  if (!read || read->ranAs() != 1 || read->kind != ctx.end.kind)
    finding("the run-log line does not read back as channel 1 and its end", written);
  const double took = clock.now - start;
  const double most = static_cast<double>(writes + 6) * (120 + 3 + 1 + 0.5 * 16) +
                      static_cast<double>(captures) * kCeilingSeconds;
  if (took > most)
    finding("the call took " + std::to_string(took) + " s of the clock, more than its waits allow");
  if (goneAt >= 0 && (hangUpKind != 2 || goneOnline) && clock.now - goneAt > kAfterHangUp)
    finding("the run went on for " + std::to_string(clock.now - goneAt) +
            " s of the clock after the far end hung up (" + std::string(nx::endKindName(ctx.end.kind)) + ": " +
            ctx.end.reason + ")");
  return 0;
}
