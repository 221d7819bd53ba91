/*
 * Turns float samples into 16-bit little-endian bytes, bare or behind a WAV header, and turns
 * bytes into base64 text. The put helpers share one convention: each writes at the cursor and
 * returns the position just past its output. They check no bounds, so the caller sizes the buffer
 * first.
 */
#include "voice/audio_encoding.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "voice/sample_conversion.hpp"

namespace kv {
namespace {

std::uint8_t* put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::uint8_t* put_u16(std::uint8_t* out, std::uint16_t value) {
  *out++ = static_cast<std::uint8_t>(value);
  *out++ = static_cast<std::uint8_t>(value >> 8);
  return out;
}

// A four-letter literal is a char[5]; its terminating zero is not copied.
std::uint8_t* put_tag(std::uint8_t* out, const char (&tag)[5]) { return std::copy(tag, tag + 4, out); }

std::uint8_t* put_samples(std::uint8_t* out, std::span<const float> samples) {
  for (float sample : samples) out = put_u16(out, static_cast<std::uint16_t>(sample_to_signed16(sample)));
  return out;
}

}  // namespace

std::vector<std::uint8_t> build_wav(std::span<const float> samples, std::uint32_t sample_rate) {
  auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> wav(kWavHeaderSize + samples.size() * 2);
  std::uint8_t* out = wav.data();
  out = put_tag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 3 samples give
  // 6 data bytes and a size of 42.
  out = put_u32(out, data_size + 36);
  out = put_tag(out, "WAVE");
  out = put_tag(out, "fmt ");
  out = put_u32(out, 16);
  out = put_u16(out, 1);
  out = put_u16(out, 1);
  out = put_u32(out, sample_rate);
  out = put_u32(out, sample_rate * 2);
  out = put_u16(out, 2);
  out = put_u16(out, 16);
  out = put_tag(out, "data");
  out = put_u32(out, data_size);
  put_samples(out, samples);
  return wav;
}

std::vector<std::uint8_t> pcm16_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  put_samples(bytes.data(), samples);
  return bytes;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Each started group of 3 bytes takes 4 characters: 4 bytes give 4 * (6 / 3) = 8.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length: encode in slices of whole 3-byte groups.
  constexpr std::size_t kSlice = 3 * (1 << 28);
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kSlice) {
    std::size_t length = std::min(kSlice, bytes.size() - offset);
    // EVP_EncodeBlock also writes a zero byte that it does not count; the next slice overwrites
    // it, and the last one falls on the string's own terminator.
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                        bytes.data() + offset, static_cast<int>(length)));
  }
  text.resize(written);
  return text;
}

}  // namespace kv
