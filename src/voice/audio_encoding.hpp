#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv {

inline constexpr std::size_t kWavHeaderSize = 44;

// A mono 16-bit PCM RIFF/WAVE file, built in one buffer of exactly 44 + 2n
// bytes. The caller owns (and scrubs) the result.
std::vector<std::uint8_t> build_wav(std::span<const float> samples, std::uint32_t sample_rate);

// The samples as signed 16-bit little-endian bytes, nothing else.
std::vector<std::uint8_t> pcm16_bytes(std::span<const float> samples);

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace kv
