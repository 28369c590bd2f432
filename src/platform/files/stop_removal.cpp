#include "platform/files/stop_removal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/files/owner_rights.h"
#include "platform/system/signal_shared.h"

namespace nx {
namespace {

// The names, for the stop-signal path, which may only read them.
constexpr int kSlots = 8;
constexpr std::size_t kNameMax = 4096;
struct Name {
  char path[kNameMax];
};
std::array<SignalShared<Name>, kSlots> slots;

}  // namespace

void RemovedOnStop::take(const std::string& path) {
  letGo();
  if (path.size() >= kNameMax) return;
  for (int i = 0; i < kSlots; ++i) {
    SignalShared<Name>& slot = slots[static_cast<std::size_t>(i)];
    if (slot.get()) continue;
    slot.publishWith([&](Name& name) { std::memcpy(name.path, path.c_str(), path.size() + 1); });
    slot_ = i;
    return;
  }
  // More names at once than slots: only their owners remove these.
}

void RemovedOnStop::letGo() {
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].withdraw();
  slot_ = -1;
}

void removeNamesForStopSignal() {
  // The names are the directory's: removed with its owner's rights, whatever scope the
  // signal interrupted, and the run's own identity back afterwards.
  takeOwnerIdentityForSignal();
  for (const SignalShared<Name>& slot : slots)
    if (const Name* name = slot.get()) ::unlink(name->path);
  takeRunIdentityForSignal();
}

}  // namespace nx
