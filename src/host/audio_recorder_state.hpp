#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/guarded.hpp"

namespace kv {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// Shared recorder state. Every field but started_at is its own reference-counted
// cell so the capture thread, the audio callbacks and the window-event handler
// keep the cells they use alive on their own.
struct AudioRecorderState {
  std::shared_ptr<std::atomic<bool>> is_recording;
  std::shared_ptr<std::atomic<bool>> release_requested;
  std::shared_ptr<std::atomic<bool>> capture_thread_alive;
  std::shared_ptr<std::atomic<std::uint32_t>> level_milli;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  std::shared_ptr<Guarded<std::vector<float>>> samples;
  std::shared_ptr<Guarded<MonoInstant>> last_audio_at;
  Guarded<std::optional<MonoInstant>> started_at;

  static std::shared_ptr<AudioRecorderState> create(MonoInstant now) {
    auto state = std::make_shared<AudioRecorderState>();
    state->is_recording = std::make_shared<std::atomic<bool>>(false);
    state->release_requested = std::make_shared<std::atomic<bool>>(false);
    state->capture_thread_alive = std::make_shared<std::atomic<bool>>(false);
    state->level_milli = std::make_shared<std::atomic<std::uint32_t>>(150);
    state->sample_rate = std::make_shared<std::atomic<std::uint32_t>>(44100);
    state->samples = std::make_shared<Guarded<std::vector<float>>>();
    state->last_audio_at = std::make_shared<Guarded<MonoInstant>>(now);
    return state;
  }
};

// Overwrites every sample with zero, then empties the array. False when the
// lock is broken (the samples are then left untouched).
inline bool wipe_samples(Guarded<std::vector<float>>& samples) {
  return samples.with_lock([](std::vector<float>& values) {
    std::fill(values.begin(), values.end(), 0.0f);
    values.clear();
  });
}

}  // namespace kv
