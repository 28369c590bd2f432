#pragma once
#include <atomic>
#include <csignal>
#include <type_traits>

namespace nx {

/// State handed to a signal handler, which may reach only plain statics: written while
/// withdrawn, then published; the handler reads it only while it is published. The handler
/// interrupts this very thread, so signal fences suffice to keep the compiler from moving the
/// state's writes past its publication or the handler's reads before its check.
template <typename T>
class SignalShared {
  static_assert(std::is_trivially_copyable_v<T>, "a signal handler reads plain bytes");

 public:
  /// Withdraws the state, lets `fill` write it (fill(T&)), then publishes it.
  template <typename Fill>
  void publishWith(Fill fill) {
    withdraw();
    fill(value_);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    published_ = 1;
  }
  void publish(const T& value) {
    publishWith([&](T& v) { v = value; });
  }
  /// From now on a handler finds nothing.
  void withdraw() {
    published_ = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  /// Async-signal-safe: the state while it is published, else null.
  const T* get() const {
    if (!published_) return nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return &value_;
  }

 private:
  T value_{};
  volatile std::sig_atomic_t published_ = 0;
};

}  // namespace nx
