// Fuzzes the report capture of one set through the fake line: the kinds requested and what
// the service sends after each command come from the input. The bytes sent, every report file,
// the outcome and what stays queued on the line must be what the model of the capture rules
// gives. A service that has nothing more to send hangs up (the carrier drops) or falls silent
// (the reply time-out ends the run), as the input chooses; keys typed meanwhile must change
// nothing, and an ESC typed after some polls must end the run with outcome 2, every report
// before it whole, the one in work empty and those after it untouched.
#include <array>
#include <cstdint>
#include <set>

#include "core/outcome_record.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "fuzz/capture_model.h"
#include "fuzz/fuzz_support.h"
#include "service/report_capture.h"

namespace nx::fuzz {
namespace {

// What a report file held before the fetch: it must never survive one.
const std::string kOldReport(300, 'o');

// The most pieces of a paced service text: 900 of 0.9 reply time-outs (of 2 s) stay well
// within the default ceiling of 1800 seconds.
constexpr std::size_t kMostPieces = 900;

// Keys that may be typed during a capture: letters, a digit, Enter, an arrow and F1.
const std::string kKeys[] = {"x", "Q", "7", "\r", std::string("\0H", 2), std::string("\0;", 2)};


}  // namespace
}  // namespace nx::fuzz

// Input: a byte of flags (bits 0-3 the kinds requested, bit 4 old report files present, bit 5
// the service falls silent instead of hanging up, bit 6 keys are typed, bit 7 ESC follows
// them), a byte for the set number, a byte for the keys (bits 0-3 how many polls pass between
// two keys and before ESC, bits 4-7 which key), a byte for the most bytes the line hands over
// at once (0: all it has), a byte for the pace (0: the service sends each text at once;
// otherwise pieces of that many bytes during a capture, each 0.9 reply time-outs after the
// capture began to wait for it, which must never cut the report off), then the
// service's text for each requested kind in order, each ending at "\n~~\n" (the last runs to
// the end).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const std::uint8_t flags = input.byte();
  const int setNumber = 1 + input.byte();
  const std::uint8_t keyChoice = input.byte();
  const std::uint8_t burst = input.byte();
  const std::uint8_t pace = input.byte();
  std::array<bool, 4> requested{};
  std::array<std::string, 4> service;
  nx::ReportSet set{"KBOS", {}};
  // Paced, a capture reads in pieces what the kinds before it left queued as well as its own
  // text: all of it together, with the questions between, stays within the pieces that keep
  // a report inside its ceiling in seconds (0.9 reply time-outs a piece), which the model
  // leaves to the capture's own tests.
  std::size_t pacedRoom = pace ? kMostPieces * pace - 4 * kReportTypeQuestion.size() : 0;
  for (int k = 0; k < 4; ++k) {
    requested[k] = (flags >> k) & 1;
    set.flags[k] = requested[k] ? "Y" : "N";
    if (requested[k]) service[k] = input.upTo("\n~~\n");
    if (!pace) continue;
    if (service[k].size() > pacedRoom) service[k].resize(pacedRoom);
    pacedRoom -= service[k].size();
  }
  const bool oldFiles = (flags >> 4) & 1;
  const bool silent = (flags >> 5) & 1;
  const bool typing = (flags >> 6) & 1;
  const bool esc = (flags >> 7) & 1;

  std::array<std::string, 4> names;
  for (int k = 0; k < 4; ++k) {
    names[k] = std::string(kKindRules[k].stem) + std::to_string(setNumber);
    if (oldFiles) nx::writeFile(names[k], kOldReport);
  }
  std::set<std::string> allowed(names.begin(), names.end());
  allowed.insert(nx::kOutcomeFile);

  FuzzRun run;
  nx::RunContext& ctx = run.ctx;
  ctx.settings.replyTimeout = 2;
  ctx.channelNumber = 1;
  ctx.linkPhase = nx::LinkPhase::Online;
  ctx.adversePrompt = nx::makeAdversePrompt();
  ctx.anyOtherPrompt = nx::makeAnyOtherPrompt();
  run.line.opened = true;
  run.clock.now = 36000;
  run.line.incoming = "?";
  run.line.burstLimit = burst;
  // Paced, what the service sends waits in `pending`: a capture waiting for more gets the next
  // piece after 0.9 reply time-outs, any other wait gets everything at once.
  std::string pending;
  bool capturing = false;
  run.line.onWrite = [&](nx::FakeLine& line, const std::string& text) {
    std::string& to = pace ? pending : line.incoming;
    capturing = false;
    if (text == "Y\r\n") to += kReportTypeQuestion;
    for (int k = 0; k < 4; ++k) {
      if (text != std::string(kKindRules[k].command) + "\r\n") continue;
      to += service[k];
      capturing = true;
    }
  };
  run.line.onWait = [&](nx::FakeLine& line) {
    if (!capturing) {
      for (const nx::FakeLine::Timed& piece : line.timed) line.incoming += piece.bytes;
      line.timed.clear();
      line.incoming += pending;
      pending.clear();
    } else if (!pending.empty() && line.timed.empty()) {
      line.timed.push_back({run.clock.now + 0.9 * ctx.settings.replyTimeout, pending.substr(0, pace)});
      pending.erase(0, pace);
    }
    if (line.incoming.empty() && line.timed.empty() && !silent) line.carrier = false;
  };
  if (typing) {
    for (int i = 0; i < 64; ++i) {
      for (int gap = 0; gap < (keyChoice & 15); ++gap) run.keys.keys.push_back("");
      run.keys.keys.push_back(kKeys[(keyChoice >> 4) % std::size(kKeys)]);
    }
  }
  if (esc) {
    for (int gap = 0; gap < (keyChoice & 15) * 8; ++gap) run.keys.keys.push_back("");
    run.keys.keys.push_back("\x1b");
  }

  const CaptureOutcome want = modelFetchSet(requested, service);
  bool ended = false;
  try {
    nx::fetchSetReports(ctx, setNumber, set);
  } catch (const nx::RunEnded&) {
    ended = true;
  } catch (const nx::FatalError& e) {
    finding(std::string("fatal end: ") + e.what());
  }

  const std::string outcome = nx::fileExists(nx::kOutcomeFile) ? nx::readFile(nx::kOutcomeFile) : "none";
  for (const std::string& name : filesHere())
    if (!allowed.count(name)) finding("a file left beside the reports: " + name);
  if (esc && outcome == "\2") {
    // The run went as far as the ESC: what it sent is where the whole set begins; the reports
    // before it are whole, the one in work (if its capture began) empty, the rest untouched.
    if (!ended) finding("outcome 2 stored but the run went on");
    if (want.sent.compare(0, run.line.sent.size(), run.line.sent) != 0)
      finding("bytes sent before the ESC are not the start of the set's", run.line.sent, want.sent);
    bool reached = true;
    for (int k = 0; k < 4; ++k) {
      if (!want.files[k]) continue;
      const bool exists = nx::fileExists(names[k]);
      const std::string now = exists ? nx::readFile(names[k]) : "(none)";
      const std::string before = oldFiles ? kOldReport : "(none)";
      if (reached && now == *want.files[k]) continue;
      if (reached && now == "") {
        reached = false;  // the report in work when ESC came
        continue;
      }
      reached = false;
      expectEqual("report " + names[k] + " after the ESC", now, before);
    }
    return 0;
  }
  expectEqual("bytes sent", run.line.sent, want.sent);
  if (ended != want.ended)
    finding(ended ? "the run ended where the rules go on" : "the run went on after the service stopped");
  expectEqual("outcome record", outcome, want.ended && !silent ? std::string(1, '\3') : "none");
  for (int k = 0; k < 4; ++k) {
    const std::string rule = "report file " + names[k];
    if (!want.files[k]) {
      // Not fetched: neither created nor changed.
      const bool exists = nx::fileExists(names[k]);
      if (exists != oldFiles) finding(rule + (exists ? " created" : " removed"));
      if (exists) expectEqual(rule + " changed", nx::readFile(names[k]), kOldReport);
      continue;
    }
    if (!nx::fileExists(names[k])) finding(rule + " missing");
    expectEqual(rule, nx::readFile(names[k]), *want.files[k]);
  }
  if (!want.ended)
    expectEqual("bytes left queued on the line",
                run.line.incoming + (run.line.timed.empty() ? "" : run.line.timed.front().bytes) + pending,
                want.queued);
  return 0;
}
