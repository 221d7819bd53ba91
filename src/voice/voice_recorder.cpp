/*
 * Runs a recording from the first command to the encoded reply, over flags and a locked sample
 * buffer shared with a capture thread. start resets that state and, when no capture thread is
 * alive, goes through open_capture to find the microphone and spawn one. pull_chunk drains what
 * has gathered while capture goes on, stop drains the rest and builds a WAV and waveform, and
 * cancel throws the audio away. Drained samples pass through ScrubbedBuffers, each released once
 * the next form exists.
 */
#include "voice/voice_recorder.hpp"

#include <algorithm>
#include <future>
#include <limits>

#include "voice/audio_encoding.hpp"
#include "voice/capture_thread.hpp"
#include "voice/downsample.hpp"
#include "voice/scrubbed.hpp"
#include "voice/waveform.hpp"

namespace kv {
namespace {

// Zero-fills and empties the shared buffer, keeping its one reserved block.
bool reset_samples(Guarded<std::vector<float>>& samples) {
  return samples.with_lock([](std::vector<float>& values) {
    // scrub covers size() elements only, so it has to run before clear sets that to zero.
    scrub(values);
    values.clear();
    if (values.capacity() < kSampleBufferReserve) values.reserve(kSampleBufferReserve);
  });
}

// Takes a copy of everything captured so far and wipes the buffer; false when
// its lock is broken (nothing is drained then).
bool drain_samples(Guarded<std::vector<float>>& samples, ScrubbedBuffer<float>& copy) {
  return samples.with_lock([&](std::vector<float>& values) {
    // Copy and wipe happen under one lock, so no chunk can land between them and be lost, and no
    // sample is drained twice.
    copy.get().assign(values.begin(), values.end());
    scrub(values);
    values.clear();
  });
}

void mark_now(Guarded<MonoInstant>& instant, Clock& clock) {
  instant.with_lock([&](MonoInstant& value) { value = clock.now(); });
}

// Takes back the flags start has raised, so the next start can win the compare-and-swap and try
// again. It is used only where no capture thread was spawned.
Status fail_idle(AudioRecorderState& state, std::string text) {
  state.is_recording->store(false);
  state.capture_thread_alive->store(false);
  return Status::failure(std::move(text));
}

std::uint32_t whole_seconds_since(std::optional<MonoInstant> started, MonoInstant now) {
  if (!started) return 1;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *started).count();
  // Rounds down but never below 1: 0.4 s gives 1 and 2.9 s gives 2.
  return static_cast<std::uint32_t>(std::clamp<long long>(seconds, 1, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

VoiceRecorder::VoiceRecorder(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<Clock> clock,
                             std::chrono::milliseconds start_limit)
    : backend_(std::move(backend)), clock_(std::move(clock)), start_limit_(start_limit) {}

Status VoiceRecorder::start(AudioRecorderState& state) {
  reset_samples(*state.samples);
  state.started_at.with_lock([&](std::optional<MonoInstant>& started) { started = clock_->now(); });
  mark_now(*state.last_audio_at, *clock_);
  state.level_milli->store(kStartLevelMilli);
  // Cleared before is_recording is raised, so the release request of an earlier stop or cancel is
  // not seen together with the new recording.
  state.release_requested->store(false);
  state.is_recording->store(true);

  // The one compare-and-swap that keeps a single capture thread: a live
  // thread's stream (open or being opened) is reused as it is.
  bool idle = false;
  if (!state.capture_thread_alive->compare_exchange_strong(idle, true)) return ok_status();
  return open_capture(state);
}

Status VoiceRecorder::open_capture(AudioRecorderState& state) {
  // Taken before the device search, so the time the search uses is charged against start_limit_ as
  // well.
  const auto began = std::chrono::steady_clock::now();
  std::shared_ptr<CaptureDevice> device = backend_->default_input();
  if (!device) return fail_idle(state, kNoMicrophoneText);
  auto config = device->default_config();
  if (!config) return fail_idle(state, kMicrophoneConfigText + config.error());
  // The same clamped rate goes to the stream and into the state, where stop and pull_chunk read it
  // for downsampling: 96000 becomes 48000 in both.
  config.value().sample_rate = std::clamp(config.value().sample_rate, kMinCaptureRate, kMaxCaptureRate);
  state.sample_rate->store(config.value().sample_rate);

  CaptureJob job{std::move(device),       clock_,
                 config.value(),          state.is_recording,
                 state.release_requested, state.capture_thread_alive,
                 state.level_milli,       state.samples,
                 state.last_audio_at};
  // A promise can only be moved; holding it by shared_ptr keeps it from making the lambda
  // move-only.
  auto opened = std::make_shared<std::promise<Status>>();
  std::future<Status> outcome = opened->get_future();
  auto spawned = clock_->spawn(
      [job = std::move(job), opened]() mutable { voice_capture_thread(std::move(job), std::move(*opened)); });
  if (!spawned) return fail_idle(state, kCaptureStartText + spawned.error());
  // A stream that is slow to open stays with the capture thread, which
  // cleans up on its own if it fails later.
  const auto left = start_limit_ - (std::chrono::steady_clock::now() - began);
  // With the default limit, a search of 3400 ms leaves 100 ms for the stream to open. A search
  // that used up the limit leaves zero, and the outcome is only polled.
  if (outcome.wait_for(std::max(left, std::chrono::steady_clock::duration::zero())) != std::future_status::ready) {
    return ok_status();
  }
  Status status = outcome.get();
  // The flags are left alone here, unlike in fail_idle, because the capture thread holds them by
  // now.
  if (!status) return Status::failure(kCaptureStartText + status.error());
  return ok_status();
}

float VoiceRecorder::level(const AudioRecorderState& state) const {
  return static_cast<float>(state.level_milli->load()) / 1000.0f;
}

Status VoiceRecorder::cancel(AudioRecorderState& state) {
  mark_now(*state.last_audio_at, *clock_);
  state.release_requested->store(true);
  state.is_recording->store(false);
  wipe_samples(*state.samples);
  return ok_status();
}

Result<VoiceRecordStopResponse> VoiceRecorder::stop(AudioRecorderState& state) {
  using Reply = Result<VoiceRecordStopResponse>;
  mark_now(*state.last_audio_at, *clock_);
  state.release_requested->store(true);
  // Buffers already on their way are still appended while we wait.
  clock_->sleep_for(kStopSettle);
  state.is_recording->store(false);

  std::optional<MonoInstant> started;
  state.started_at.with_lock([&](std::optional<MonoInstant>& value) { started = value; });
  VoiceRecordStopResponse reply;
  // Read after the settle sleep, so that time counts: a stop called at 2.96 s reports 3 seconds.
  reply.duration_sec = whole_seconds_since(started, clock_->now());
  // Keeps a rate below 8000 from reaching the downsampler, whatever the state holds.
  std::uint32_t rate = std::max(kMinCaptureRate, state.sample_rate->load());

  ScrubbedBuffer<float> copy;
  if (!drain_samples(*state.samples, copy)) return Reply::failure(kPoisonedLockText);
  if (copy.get().empty()) return Reply::failure(kNoSamplesText);

  ScrubbedBuffer<float> downsampled(downsample_mono(copy.get(), rate, kVoiceNoteRate));
  // Wiped and freed now rather than at the end of the scope: a minute at 48 kHz is 2.88 million
  // floats, about 11.5 MB.
  copy.release();
  reply.waveform = compute_waveform_bars(downsampled.get());
  // The header takes the lower of the two rates: 48000 is labelled 12000, while an 8000 capture
  // keeps 8000.
  ScrubbedBuffer<std::uint8_t> wav(build_wav(downsampled.get(), std::min(rate, kVoiceNoteRate)));
  downsampled.release();
  reply.wav_base64 = base64_encode(wav.get());
  return reply;
}

Result<VoiceCallChunkResponse> VoiceRecorder::pull_chunk(AudioRecorderState& state) {
  using Reply = Result<VoiceCallChunkResponse>;
  VoiceCallChunkResponse reply;
  reply.rms_level = level(state);
  std::uint32_t rate = std::max(kMinCaptureRate, state.sample_rate->load());

  ScrubbedBuffer<float> copy;
  if (!drain_samples(*state.samples, copy)) return Reply::failure(kPoisonedLockText);
  // Finding nothing new is normal for a repeated pull, so the reply carries just the level,
  // whereas stop treats an empty buffer as a failure.
  if (copy.get().empty()) return reply;

  ScrubbedBuffer<float> downsampled(downsample_mono(copy.get(), rate, kCallChunkRate));
  copy.release();
  ScrubbedBuffer<std::uint8_t> pcm(pcm16_bytes(downsampled.get()));
  downsampled.release();
  reply.pcm_base64 = base64_encode(pcm.get());
  return reply;
}

}  // namespace kv
