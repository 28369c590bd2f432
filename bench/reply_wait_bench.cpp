// The reply wait over a long stream: N bytes of service text before the awaited prompt.
// Each turn must cost the same however long the wait has run, so 1 MB takes about ten
// times as long as 100 KB, never a hundred times.
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/fake_clock.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_line.h"
#include "line/reply_wait.h"
#include "platform/terminal/screen_model.h"
#include "core/run_context.h"

namespace {

// FakeLine with the remote's bytes read from an offset, so that taking a byte costs the same
// at any point of a long stream (the plain fake shortens its queue from the front).
struct StreamLine : nx::FakeLine {
  std::string stream;
  size_t pos = 0;
  // A burst at a time, as a serial device's reads of up to 64 KB hand them over.
  std::string_view receivedBytes() override {
    return std::string_view(stream).substr(pos, 64 * 1024);
  }
  void takeReceived(size_t count) override { pos += count; }
};

// Report-like text without the awaited prompt in it: 70-character lines ended by CR LF.
std::string serviceText(size_t bytes) {
  static const std::string kLine =
      "0001234 AREA FORECAST ISSUED 1200Z VALID UNTIL 0600Z WINDS NW 15 KNOTS\r\n";
  std::string s;
  s.reserve(bytes + kLine.size());
  while (s.size() < bytes) s += kLine;
  s.resize(bytes);
  return s;
}

void BM_AwaitReplyAfter(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string text = serviceText(bytes) + "(Y/N)...?";
  for (auto _ : state) {
    StreamLine line;
    line.opened = true;
    line.stream = text;
    nx::ScreenModel screen;
    nx::FakeKeyboard keys;
    nx::FakeClock clock;
    nx::RunContext ctx(line, screen, keys, clock);
    ctx.linkPhase = nx::LinkPhase::Online;
    bool ok = nx::awaitReply(ctx, "(Y/N)...?", "NO CARRIER", 1e6);
    if (!ok || line.pos != text.size()) state.SkipWithError("the wait did not stop at the prompt");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AwaitReplyAfter)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
