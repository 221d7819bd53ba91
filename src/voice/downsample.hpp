#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kv {

// Box-filter decimation: the mean of each window of in/out source samples.
// A target rate that is not lower returns a copy; samples behind the last
// window are dropped. The caller owns (and scrubs) the result.
std::vector<float> downsample_mono(std::span<const float> src, std::uint32_t in_rate, std::uint32_t out_rate);

}  // namespace kv
