/*
 * Implements Clock with the standard library's time, sleep and detached threads, behind one shared
 * instance created on first use.
 */
#include "voice/clock.hpp"

#include <system_error>
#include <thread>

namespace kv {
namespace {

class SystemClock final : public Clock {
 public:
  MonoInstant now() override { return MonoClock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  Status spawn(std::function<void()> body) override {
    // std::thread reports a failed start by throwing, which becomes a failed Status here.
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
      return Status::failure(e.what());
    }
    return ok_status();
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace kv
