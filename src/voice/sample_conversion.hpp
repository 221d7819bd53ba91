#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/guarded.hpp"

namespace kv {

// The sample formats a capture stream can deliver.
enum class SampleFormat { kSigned16, kUnsigned16, kFloat32 };

// The buffer appends while it holds at most this many samples (65 s at 48 kHz
// with the last chunk), the bound on memory while a recording or a call runs.
inline constexpr std::size_t kSampleBufferAppendLimit = 3'119'999;
// Reserved once so appends do not reallocate (and so leave no stale copies):
// the bound plus room for one generous chunk.
inline constexpr std::size_t kSampleBufferReserve = kSampleBufferAppendLimit + 1 + 48'000;

float sample_from_signed16(std::int16_t value);
float sample_from_unsigned16(std::uint16_t value);
// NaN and infinities give 0; otherwise clamps to [-1, 1], scales negative values by 32768 and others by 32767 and
// truncates toward zero.
std::int16_t sample_to_signed16(float sample);

// Mixes interleaved values to mono (each group of `channels` values, a short
// last group included, summed and divided by `channels`; NaN and infinities
// count as 0) into `mono`, and
// returns the buffer's level in thousandths: RMS x 6.5 clamped to [0.12, 1].
std::uint32_t mix_to_mono(std::span<const float> values, std::uint16_t channels, std::vector<float>& mono);

// Appends without ever letting the vector reallocate behind our back: when the
// reserve is exhausted the old storage is zero-filled before it is freed.
void append_samples(std::vector<float>& buffer, std::span<const float> chunk);

// One captured buffer: mono mix, level (stored even when the chunk is dropped),
// then the append while the buffer is under its bound.
void push_mono_chunk(std::span<const float> values, std::uint16_t channels, Guarded<std::vector<float>>& samples,
                     std::atomic<std::uint32_t>& level_milli);

}  // namespace kv
