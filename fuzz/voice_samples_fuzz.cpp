// Arbitrary bytes as one buffer of the sound server, in each sample format
// and channel count, through the capture callback and on to the WAV, the
// call chunk and the waveform handed to the page.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "host/audio_recorder_state.hpp"
#include "host/replies.hpp"
#include "voice/audio_encoding.hpp"
#include "voice/capture_thread.hpp"
#include "voice/clock.hpp"
#include "voice/downsample.hpp"
#include "voice/waveform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  if (size < 3) return 0;
  static constexpr SampleFormat kFormats[] = {SampleFormat::kFloat32, SampleFormat::kSigned16,
                                              SampleFormat::kUnsigned16};
  static const auto state = AudioRecorderState::create(MonoClock::now());
  state->samples->with_lock([](std::vector<float>& buffer) { buffer.clear(); });
  state->is_recording->store(true);
  CaptureJob job{nullptr,
                 system_clock(),
                 CaptureConfig{static_cast<std::uint16_t>(data[0] % 9), 48000, kFormats[data[1] % 3]},
                 state->is_recording,
                 state->release_requested,
                 state->capture_thread_alive,
                 state->level_milli,
                 state->samples,
                 state->last_audio_at};
  // The sound server hands over buffers aligned for their samples.
  std::vector<float> aligned((size - 2 + sizeof(float) - 1) / sizeof(float));
  std::memcpy(aligned.data(), data + 2, size - 2);
  make_voice_data_callback(job)(std::span(reinterpret_cast<const std::byte*>(aligned.data()), size - 2));

  std::vector<float> samples;
  state->samples->with_lock([&](std::vector<float>& buffer) { samples = buffer; });
  auto voice = downsample_mono(samples, 48000, 12000);
  VoiceRecordStopResponse stop;
  stop.wav_base64 = base64_encode(build_wav(voice, 12000));
  stop.waveform = compute_waveform_bars(voice);
  to_json(stop).dump();
  auto call = downsample_mono(samples, 48000, 8000);
  base64_encode(pcm16_bytes(call));
  return 0;
}
