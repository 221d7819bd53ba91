#include "voice/capture_thread.hpp"

#include <cstring>

#include "voice/scrubbed.hpp"

namespace kv {
namespace {

template <typename Integer, typename Convert>
void push_converted(std::span<const std::byte> data, std::uint16_t channels, const CaptureJob& job, Convert convert) {
  ScrubbedBuffer<float> floats;
  floats.get().resize(data.size() / sizeof(Integer));
  for (std::size_t i = 0; i < floats.get().size(); ++i) {
    Integer value;
    std::memcpy(&value, data.data() + i * sizeof(Integer), sizeof(Integer));
    floats.get()[i] = convert(value);
  }
  push_mono_chunk(floats.get(), channels, *job.samples, *job.level_milli);
}

// True once the stream may be closed: release asked, recording off, the
// stream at least 6 s old and at least 6 whole seconds since the last audio.
bool may_close(const CaptureJob& job, MonoInstant opened_at) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  if (!job.release_requested->load()) return false;
  if (job.is_recording->load()) return false;
  if (duration_cast<seconds>(job.clock->now() - opened_at) < kKeepAliveMinimum) return false;
  // A lock broken by a failed holder counts as quiet.
  bool quiet = true;
  job.last_audio_at->with_lock(
      [&](MonoInstant& last) { quiet = duration_cast<seconds>(job.clock->now() - last) >= kKeepAliveMinimum; });
  return quiet;
}

}  // namespace

BufferCallback make_voice_data_callback(const CaptureJob& job) {
  // The callback keeps the cells alive but not the device: the connection to
  // the audio layer is let go on the capture thread, never on the audio thread.
  CaptureJob cells = job;
  cells.device.reset();
  return [job = std::move(cells)](std::span<const std::byte> data) {
    if (!job.is_recording->load()) return;
    job.last_audio_at->with_lock([&](MonoInstant& last) { last = job.clock->now(); });
    std::uint16_t channels = job.config.channels;
    switch (job.config.format) {
      case SampleFormat::kFloat32:
        push_mono_chunk(std::span(reinterpret_cast<const float*>(data.data()), data.size() / sizeof(float)), channels,
                        *job.samples, *job.level_milli);
        break;
      case SampleFormat::kSigned16:
        push_converted<std::int16_t>(data, channels, job, sample_from_signed16);
        break;
      case SampleFormat::kUnsigned16:
        push_converted<std::uint16_t>(data, channels, job, sample_from_unsigned16);
        break;
    }
  };
}

void voice_capture_thread(CaptureJob job, std::promise<Status> opened) {
  bool reported = false;
  for (;;) {
    MonoInstant opened_at = job.clock->now();
    // Errors on a running stream are ignored: it then delivers nothing more,
    // and the keep-alive rule closes it once recording has stopped.
    auto stream = job.device->open(job.config, make_voice_data_callback(job), [](const std::string&) {});
    if (!stream) {
      job.is_recording->store(false);
      job.capture_thread_alive->store(false);
      if (!reported) opened.set_value(Status::failure(stream.error()));
      return;
    }
    if (!reported) opened.set_value(ok_status());
    reported = true;

    do {
      job.clock->sleep_for(kKeepAliveCheck);
    } while (!may_close(job, opened_at));
    stream.value().reset();

    // A start that came after the close decision found this thread alive and
    // left the microphone to it: take it back and open the stream again, unless
    // a newer start already owns the capture.
    job.capture_thread_alive->store(false);
    if (!job.is_recording->load()) return;
    bool idle = false;
    if (!job.capture_thread_alive->compare_exchange_strong(idle, true)) return;
  }
}

}  // namespace kv
