#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "common/result.hpp"
#include "host/audio_recorder_state.hpp"

namespace kv {

// Time as the recorder sees it. Threads that sleep on a clock are started
// through it, so a simulated clock knows every thread that waits on it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoInstant now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Runs `body` on a new detached thread; the system's text when none can be made.
  virtual Status spawn(std::function<void()> body) = 0;
};

// The steady clock and real threads.
std::shared_ptr<Clock> system_clock();

}  // namespace kv
