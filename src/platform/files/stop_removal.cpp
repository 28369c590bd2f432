#include "platform/files/stop_removal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace nx {
namespace {

// The names, for the stop-signal path, which may only read them. A slot is filled before its
// flag is set and freed by clearing the flag first.
constexpr int kSlots = 8;
constexpr std::size_t kNameMax = 4096;
struct Slot {
  volatile sig_atomic_t used = 0;
  char name[kNameMax] = {};
};
std::array<Slot, kSlots> slots;

}  // namespace

void RemovedOnStop::take(const std::string& path) {
  letGo();
  if (path.size() >= kNameMax) return;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[static_cast<std::size_t>(i)];
    if (slot.used) continue;
    std::memcpy(slot.name, path.c_str(), path.size() + 1);
    slot.used = 1;
    slot_ = i;
    return;
  }
  // More names at once than slots: only their owners remove these.
}

void RemovedOnStop::letGo() {
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].used = 0;
  slot_ = -1;
}

void removeNamesForStopSignal() {
  for (Slot& slot : slots)
    if (slot.used) ::unlink(slot.name);
}

}  // namespace nx
