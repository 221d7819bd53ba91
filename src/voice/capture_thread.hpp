#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "common/guarded.hpp"
#include "host/audio_recorder_state.hpp"
#include "voice/capture_backend.hpp"
#include "voice/clock.hpp"

namespace kv {

// Everything the capture thread needs, held by its own references so the
// thread outlives the command that started it.
struct CaptureJob {
  std::shared_ptr<CaptureDevice> device;
  std::shared_ptr<Clock> clock;
  CaptureConfig config;
  std::shared_ptr<std::atomic<bool>> is_recording;
  std::shared_ptr<std::atomic<bool>> release_requested;
  std::shared_ptr<std::atomic<bool>> capture_thread_alive;
  std::shared_ptr<std::atomic<std::uint32_t>> level_milli;
  std::shared_ptr<Guarded<std::vector<float>>> samples;
  std::shared_ptr<Guarded<MonoInstant>> last_audio_at;
};

inline constexpr std::chrono::milliseconds kKeepAliveCheck{40};
inline constexpr std::chrono::seconds kKeepAliveMinimum{6};

// The stream's data callback: while recording, refreshes last_audio_at,
// converts the buffer to floats and pushes it as one mono chunk.
BufferCallback make_voice_data_callback(const CaptureJob& job);

// Owns the stream: opens it, reports the outcome through `opened`, keeps it
// open until the keep-alive rule lets it go, then clears the recorder's flags.
void voice_capture_thread(CaptureJob job, std::promise<Status> opened);

}  // namespace kv
