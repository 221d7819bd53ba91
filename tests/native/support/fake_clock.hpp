#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "voice/clock.hpp"

namespace kv::testing {

// Simulated time. Threads started through the clock sleep until simulated
// time reaches their wake-up; any other thread that sleeps (the test, or a
// command the test runs) moves time forward instead, stopping at each
// wake-up on the way until every woken thread has gone back to sleep or ended.
class FakeClock final : public Clock, public std::enable_shared_from_this<FakeClock> {
 public:
  MonoInstant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  std::chrono::milliseconds elapsed() { return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start_); }

  void sleep_for(std::chrono::milliseconds duration) override {
    if (!participant()) return advance(duration);
    std::unique_lock lock(mutex_);
    MonoInstant wake = now_ + duration;
    auto slot = wakes_.insert(wake);
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= wake; });
    wakes_.erase(slot);
    changed_.notify_all();
  }

  Status spawn(std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    if (refuse_spawn_) return Status::failure("Resource temporarily unavailable");
    ++live_;
    std::thread([self = shared_from_this(), body = std::move(body)] {
      participant() = true;
      body();
      std::lock_guard lock(self->mutex_);
      --self->live_;
      self->changed_.notify_all();
    }).detach();
    return ok_status();
  }

  void refuse_spawn(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_spawn_ = refuse;
  }

  int live_threads() {
    std::lock_guard lock(mutex_);
    return live_;
  }

  // Moves simulated time forward, letting every clock thread run its due steps.
  void advance(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    MonoInstant target = now_ + duration;
    for (;;) {
      settle(lock);
      if (wakes_.empty() || *wakes_.begin() > target) break;
      now_ = *wakes_.begin();
      changed_.notify_all();
    }
    now_ = target;
  }

 private:
  static bool& participant() {
    thread_local bool is_participant = false;
    return is_participant;
  }

  // Waits until every clock thread sleeps past the current time (or has ended).
  void settle(std::unique_lock<std::mutex>& lock) {
    bool settled = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return static_cast<int>(wakes_.size()) == live_ && (wakes_.empty() || *wakes_.begin() > now_);
    });
    if (!settled) {
      ADD_FAILURE() << "a clock thread did not go back to sleep";
      std::abort();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const MonoInstant start_ = MonoInstant{} + std::chrono::hours(1);
  MonoInstant now_ = start_;
  std::multiset<MonoInstant> wakes_;
  int live_ = 0;
  bool refuse_spawn_ = false;
};

}  // namespace kv::testing
