#pragma once

#include <array>
#include <span>

namespace kv {

inline constexpr std::size_t kWaveformBarCount = 36;
using WaveformBars = std::array<float, kWaveformBarCount>;

// Scales each raw bar by the peak into [0.12, 1], rounded to two decimals.
void normalise_waveform_bars(WaveformBars& bars, float peak);

// 36 RMS bars left to right over the samples; 36 values of 0.15 when there are none.
WaveformBars compute_waveform_bars(std::span<const float> samples);

}  // namespace kv
