#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/screen_model.h"
#include "platform/serial_device.h"
#include "run/run_context.h"

// Placeholder platform until the terminal is built: a silent screen, no keys.
namespace nx {
namespace {

struct NoKeys : Keyboard {
  std::string pendingKey() override { return ""; }
};

struct SystemClock : Clock {
  double secondsSinceMidnight() override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  }
  void pause(double seconds) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

}  // namespace

Platform makePlatform() {
  Platform p;
  p.line = std::make_unique<SerialDevice>();
  p.console = std::make_unique<ScreenModel>();
  p.keyboard = std::make_unique<NoKeys>();
  p.clock = std::make_unique<SystemClock>();
  return p;
}

void finishPlatform(Platform& p) {
  if (p.line) p.line->closeLine();
}

}  // namespace nx
