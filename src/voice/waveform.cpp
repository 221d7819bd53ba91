/*
 * Reduces a recording to bar heights relative to its loudest part: the samples are cut into equal
 * chunks, each chunk's RMS becomes a bar, and the bars are then scaled by their peak.
 */
#include "voice/waveform.hpp"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr float kEmptyBar = 0.15f;

}  // namespace

void normalise_waveform_bars(WaveformBars& bars, float peak) {
  for (float& bar : bars) {
    float scaled = std::min(1.0f, std::max(0.12f, bar / peak)) * 100.0f;
    bar = std::round(scaled) / 100.0f;
  }
}

WaveformBars compute_waveform_bars(std::span<const float> samples) {
  WaveformBars bars;
  bars.fill(kEmptyBar);
  std::size_t k = samples.size();
  if (k == 0) return bars;

  std::size_t chunk = std::max<std::size_t>(1, k / kWaveformBarCount);
  // The floor avoids dividing by zero on silence, which comes out as 0.12 in each bar.
  float peak = 0.01f;
  for (std::size_t i = 0; i < kWaveformBarCount; ++i) {
    std::size_t start = i * chunk;
    std::size_t end = std::min(k, (i + 1) * chunk);
    // With 10 samples, bars 10 to 35 keep their 0.15 and are still scaled by the peak.
    if (end <= start) continue;
    float sum_squares = 0.0f;
    for (std::size_t j = start; j < end; ++j) sum_squares += samples[j] * samples[j];
    bars[i] = std::sqrt(sum_squares / static_cast<float>(end - start));
    if (bars[i] > peak) peak = bars[i];
  }
  normalise_waveform_bars(bars, peak);
  return bars;
}

}  // namespace kv
