// Fuzzes the reply wait through the fake line against a small model of its rules: one byte per
// turn, the whole received text searched after each, success before failure before "BUSY"
// (watched only while Offline), a time-out when nothing more comes in time, its reason naming
// the last line received. Bytes arrive in bursts of any size, at once or paced past the
// time-out, with keys typed meanwhile, which change nothing. The matcher alone is fed the
// same bytes and must find the same, at the same byte, while what it holds stays within
// its texts and two lines' worth, however much it is given.
#include <algorithm>
#include <cstdint>

#include "core/outcome_record.h"
#include "fuzz/fuzz_support.h"
#include "line/reply_match.h"
#include "line/reply_wait.h"

namespace nx::fuzz {
namespace {

constexpr double kTimeout = 5;
constexpr double kPieceEvery = 0.7;  // paced: piece j arrives 0.7 (j + 1) s after the start

enum class End { Success, Failure, Busy, TimeOut, Aborted };

struct Expected {
  End end = End::TimeOut;
  std::size_t taken = 0;  // bytes of the stream the wait consumed
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The rules, one turn per byte over the bytes that arrive in time (`visible`); `firstTurn` is
// whether a byte is already there on the first turn.
Expected model(const std::string& success, const std::string& failure, bool offline,
               const std::string& visible, bool firstTurn) {
  const std::string s = upper(success), f = upper(failure);
  std::string received;
  auto ended = [&](std::size_t taken, Expected& e) {
    e.taken = taken;
    if (s.empty() || received.find(s) != std::string::npos) e.end = End::Success;
    else if (f.empty() || received.find(f) != std::string::npos) e.end = End::Failure;
    else if (offline && received.find("BUSY") != std::string::npos) e.end = End::Busy;
    else return false;
    return true;
  };
  Expected e;
  if ((s.empty() || f.empty()) && !firstTurn) {
    ended(0, e);
    return e;
  }
  for (std::size_t i = 0; i < visible.size(); ++i) {
    received += upper(visible.substr(i, 1));
    if (ended(i + 1, e)) return e;
  }
  e.end = End::TimeOut;
  e.taken = visible.size();
  return e;
}

// The last line of `received` that holds more than blanks, as a time-out names it.
std::string modelLastLine(const std::string& received) {
  std::size_t end = received.size();
  for (;;) {
    const std::size_t before = end == 0 ? std::string::npos : received.find_last_of("\r\n", end - 1);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    std::string line = received.substr(start, end - start);
    const std::size_t last = line.find_last_not_of(' ');
    if (last != std::string::npos) {
      line.resize(last + 1);
      if (line.size() > ReplyMatch::kLineKept) {
        line = line.substr(line.size() - ReplyMatch::kLineKept);
        return "..." + line.substr(line.find_first_not_of(' '));
      }
      return line.substr(line.find_first_not_of(' '));
    }
    if (before == std::string::npos) return "";
    end = before;
  }
}

}  // namespace
}  // namespace nx::fuzz

// Input: a byte of flags (bit 0 Offline, bit 1 keys are typed, bit 2 the bytes come paced), a
// byte for the most bytes the line hands over at once (0: all it has), a byte for the pace
// (the size of each piece, 1 to 256), then the success text and the failure text, each ending
// at "\n~~\n" (at most 24 bytes each are used), then the bytes the line receives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const std::uint8_t flags = input.byte();
  const std::uint8_t burst = input.byte();
  const std::size_t pieceSize = 1 + input.byte();
  const std::string success = input.upTo("\n~~\n").substr(0, 24);
  const std::string failure = input.upTo("\n~~\n").substr(0, 24);
  const std::string stream = input.rest();
  const bool offline = flags & 1;
  const bool typing = flags & 2;
  const bool paced = flags & 4;

  FuzzRun run;
  nx::RunContext& ctx = run.ctx;
  ctx.channelNumber = 1;
  ctx.linkPhase = offline ? nx::LinkPhase::Offline : nx::LinkPhase::Online;
  run.line.opened = true;
  run.line.burstLimit = burst;
  run.clock.now = 36000;
  std::string visible = stream;
  if (paced) {
    std::size_t shown = 0;
    for (std::size_t j = 0; j * pieceSize < stream.size(); ++j) {
      const double at = kPieceEvery * static_cast<double>(j + 1);
      run.line.timed.push_back({run.clock.now + at, stream.substr(j * pieceSize, pieceSize)});
      if (at <= kTimeout) shown = std::min(stream.size(), (j + 1) * pieceSize);
    }
    visible = stream.substr(0, shown);
  } else {
    run.line.incoming = stream;
  }
  if (typing)
    for (int i = 0; i < 200; ++i) run.keys.keys.push_back(i % 3 ? "" : (i % 2 ? "x" : std::string("\0H", 2)));

  const Expected want = model(success, failure, offline, visible, !paced && !stream.empty());
  End got = End::Aborted;
  try {
    got = nx::awaitReply(ctx, success, failure, kTimeout) ? End::Success : End::Failure;
  } catch (const nx::RunEnded&) {
    got = ctx.end.kind == nx::EndKind::Busy      ? End::Busy
          : ctx.end.kind == nx::EndKind::TimeOut ? End::TimeOut
                                                 : End::Aborted;
  } catch (const nx::FatalError& e) {
    finding(std::string("fatal end: ") + e.what());
  }
  const char* names[] = {"success", "failure", "busy", "time-out", "other end"};
  if (got != want.end)
    finding("how the wait ended", names[static_cast<int>(got)], names[static_cast<int>(want.end)]);

  std::string left = run.line.incoming;
  for (const nx::FakeLine::Timed& piece : run.line.timed) left += piece.bytes;
  expectEqual("bytes left queued on the line", left, stream.substr(want.taken));
  const std::string outcome = nx::fileExists(nx::kOutcomeFile) ? nx::readFile(nx::kOutcomeFile) : "none";
  expectEqual("outcome record", outcome, want.end == End::Busy ? std::string(1, '\1') : "none");
  if (want.end == End::TimeOut)
    expectEqual("time-out reason", ctx.end.reason,
                nx::timeOutReason(success, nx::Answerer::Service, kTimeout,
                                  modelLastLine(visible)));

  // The matcher alone over the same bytes, in the same bursts: the same byte ends it, and what
  // it holds stays bounded.
  nx::ReplyMatch match(success, failure, offline);
  const std::size_t bound = success.size() + failure.size() + (offline ? 4 : 0) +
                            3 * nx::ReplyMatch::kLineKept + 3;
  std::size_t taken = 0;
  const std::size_t step = burst ? burst : std::max<std::size_t>(visible.size(), 1);
  for (std::size_t at = 0; at < visible.size() && match.found() == nx::ReplyMatch::Found::None;
       at += step) {
    const std::string piece = visible.substr(at, step);
    const std::size_t n = match.take(piece);
    taken += n;
    if (n < piece.size() && match.found() == nx::ReplyMatch::Found::None)
      finding("the matcher stopped short with nothing found");
    if (match.held() > bound)
      finding("the matcher holds " + std::to_string(match.held()) + " bytes, more than " +
              std::to_string(bound));
  }
  // (An empty text is found before any byte: the wait's first turn still takes one.)
  if (want.end != End::TimeOut && !success.empty() && !failure.empty()) {
    if (taken != want.taken)
      finding("the matcher stopped at byte " + std::to_string(taken) + ", the rules at " +
              std::to_string(want.taken));
  }
  if (want.end == End::TimeOut)
    expectEqual("the matcher's last line", match.lastLine(), modelLastLine(visible));
  return 0;
}
