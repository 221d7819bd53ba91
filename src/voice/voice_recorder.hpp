#pragma once

#include <chrono>
#include <memory>

#include "host/audio_recorder_state.hpp"
#include "host/replies.hpp"
#include "voice/capture_backend.hpp"
#include "voice/clock.hpp"

namespace kv {

inline constexpr const char* kNoMicrophoneText = "Nessun microfono rilevato sul sistema.";
inline constexpr const char* kMicrophoneConfigText = "Impossibile leggere la configurazione del microfono: ";
inline constexpr const char* kCaptureStartText = "Impossibile avviare l'acquisizione dal microfono: ";
inline constexpr const char* kNoSamplesText = "Nessun campione audio registrato dal microfono.";

inline constexpr std::uint32_t kMinCaptureRate = 8000;
inline constexpr std::uint32_t kMaxCaptureRate = 48000;
inline constexpr std::uint32_t kVoiceNoteRate = 12000;
inline constexpr std::uint32_t kCallChunkRate = 8000;
inline constexpr std::uint32_t kStartLevelMilli = 150;
inline constexpr std::chrono::milliseconds kStopSettle{45};
// The longest a start holds the window's thread: the microphone settle wait.
inline constexpr std::chrono::milliseconds kStartLimit{3500};

// The five voice commands over the shared recorder state. Commands run on the
// main thread; the stream lives on the capture thread this starts.
class VoiceRecorder {
 public:
  // A start waits for the device search and then for the stream to open, in
  // all at most `start_limit`; a stream still opening then stays with the
  // capture thread.
  VoiceRecorder(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<Clock> clock,
                std::chrono::milliseconds start_limit = kStartLimit);

  Status start(AudioRecorderState& state);
  float level(const AudioRecorderState& state) const;
  Status cancel(AudioRecorderState& state);
  Result<VoiceRecordStopResponse> stop(AudioRecorderState& state);
  Result<VoiceCallChunkResponse> pull_chunk(AudioRecorderState& state);

 private:
  Status open_capture(AudioRecorderState& state);

  std::shared_ptr<CaptureBackend> backend_;
  std::shared_ptr<Clock> clock_;
  std::chrono::milliseconds start_limit_;
};

}  // namespace kv
