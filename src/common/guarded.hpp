#pragma once

#include <mutex>
#include <utility>

namespace kv {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// A mutex-guarded value that remembers when a holder failed (threw) while
// holding it; later holders are told instead of seeing half-done state.
template <typename T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}

  // Runs fn(value&) under the lock; false (fn not run) when the lock is poisoned.
  template <typename Fn>
  bool with_lock(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      fn(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace kv
