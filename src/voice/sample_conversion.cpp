/*
 * Converts between 16-bit and float samples, mixes captured buffers to mono and feeds the shared
 * sample buffer. A captured buffer enters through push_mono_chunk, which mixes it into a scratch
 * vector, stores its level and then appends under the buffer's lock. Vector storage given up on
 * that path is zero-filled before it is freed.
 */
#include "voice/sample_conversion.hpp"

#include <algorithm>
#include <cmath>

#include "voice/scrubbed.hpp"

namespace kv {

float sample_from_signed16(std::int16_t value) { return static_cast<float>(value) / 32768.0f; }

float sample_from_unsigned16(std::uint16_t value) {
  // Widening to 32 bits first lets the subtraction go negative: 0 gives -1.0, 32768 gives 0.0.
  return static_cast<float>(static_cast<std::int32_t>(value) - 32768) / 32768.0f;
}

std::int16_t sample_to_signed16(float sample) {
  if (!std::isfinite(sample)) return 0;
  float clamped = std::clamp(sample, -1.0f, 1.0f);
  // The 16-bit range is lopsided, hence two scales: -1.0 gives -32768, 1.0 gives 32767.
  float scaled = clamped < 0.0f ? clamped * 32768.0f : clamped * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::uint32_t mix_to_mono(std::span<const float> values, std::uint16_t channels, std::vector<float>& mono) {
  mono.clear();
  if (values.empty() || channels == 0) return 0;
  float sum_squares = 0.0f;
  for (std::size_t i = 0; i < values.size(); i += channels) {
    std::size_t end = std::min(values.size(), i + channels);
    float sum = 0.0f;
    // A value that is no number (a broken source) is silence, never a cast of NaN.
    for (std::size_t j = i; j < end; ++j) sum += std::isfinite(values[j]) ? values[j] : 0.0f;
    float sample = sum / static_cast<float>(channels);
    sum_squares += sample * sample;
    mono.push_back(sample);
  }
  float rms = std::sqrt(sum_squares / static_cast<float>(std::max<std::size_t>(1, mono.size())));
  // Silence still returns 120; an RMS of 0.125 gives 0.8125 and returns 812.
  float level = std::clamp(rms * 6.5f, 0.12f, 1.0f);
  return static_cast<std::uint32_t>(level * 1000.0f);
}

void append_samples(std::vector<float>& buffer, std::span<const float> chunk) {
  std::size_t needed = buffer.size() + chunk.size();
  if (needed > buffer.capacity()) {
    std::vector<float> grown;
    grown.reserve(std::max(needed, buffer.capacity() * 2));
    grown.assign(buffer.begin(), buffer.end());
    // Must come before the swap, while `buffer` still names the old block.
    scrub_bytes(buffer.data(), buffer.capacity() * sizeof(float));
    buffer.swap(grown);
  }
  buffer.insert(buffer.end(), chunk.begin(), chunk.end());
}

void push_mono_chunk(std::span<const float> values, std::uint16_t channels, Guarded<std::vector<float>>& samples,
                     std::atomic<std::uint32_t>& level_milli) {
  if (values.empty() || channels == 0) return;
  ScrubbedBuffer<float> mono;
  // Rounds up to the number of groups (5 values in 2 channels give 3), so push_back never
  // reallocates and leaves an unwiped copy behind.
  mono.get().reserve((values.size() + channels - 1) / channels);
  level_milli.store(mix_to_mono(values, channels, mono.get()), std::memory_order_relaxed);
  samples.with_lock([&](std::vector<float>& buffer) {
    // Checked before the append, so the last chunk goes in whole even when it crosses the limit.
    if (buffer.size() <= kSampleBufferAppendLimit) append_samples(buffer, mono.get());
  });
}

}  // namespace kv
