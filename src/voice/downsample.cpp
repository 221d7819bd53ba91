/*
 * Lowers a sample rate by averaging windows whose edges are rounded multiples of the rate ratio.
 * Neighbouring windows share an edge, so no sample between them is skipped or counted twice.
 */
#include "voice/downsample.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace kv {
namespace {

// Rounds halves away from zero, saturating at 0 and at the largest size.
std::size_t round_to_size(double value) {
  double rounded = std::round(value);
  // The negated test also catches NaN, which must not reach the cast.
  if (!(rounded > 0.0)) return 0;
  if (rounded >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(rounded);
}

}  // namespace

std::vector<float> downsample_mono(std::span<const float> src, std::uint32_t in_rate, std::uint32_t out_rate) {
  std::size_t n = src.size();
  if (n == 0) return {};
  if (out_rate >= in_rate) return std::vector<float>(src.begin(), src.end());

  double ratio = static_cast<double>(in_rate) / static_cast<double>(out_rate);
  std::size_t m = round_to_size(static_cast<double>(n) / ratio);
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    std::size_t start = round_to_size(static_cast<double>(j) * ratio);
    // With 5 samples and a ratio of 3, two windows result: [0, 3) and [3, 6), the second cut to
    // [3, 5) and averaged over 2 samples.
    std::size_t end = std::min(n, round_to_size(static_cast<double>(j + 1) * ratio));
    if (end > start) {
      float sum = 0.0f;
      for (std::size_t i = start; i < end; ++i) sum += src[i];
      out.push_back(sum / static_cast<float>(end - start));
    } else if (start < n) {
      out.push_back(src[start]);
    }
  }
  return out;
}

}  // namespace kv
