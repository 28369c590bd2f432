#pragma once
#include <deque>
#include <string>

#include "platform/keyboard.h"

namespace nx {

/// Queued key presses, one per call; `calls` counts the reads; `stop` a stop signal received
/// ("SIGTERM").
struct FakeKeyboard : Keyboard {
  std::deque<std::string> keys;
  int calls = 0;
  std::string stop;

  std::string stopRequest() override { return stop; }

  std::string pendingKey() override {
    ++calls;
    if (keys.empty()) return "";
    std::string k = keys.front();
    keys.pop_front();
    return k;
  }
};

}  // namespace nx
