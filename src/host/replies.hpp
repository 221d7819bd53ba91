/*
 * Defines the results that command bodies return and their conversion to JSON. Each to_json writes
 * the fields in declaration order under their own names, and OrderedJson keeps that order in the
 * text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/command_types.hpp"

namespace kv {

struct PinStatusResponse {
  bool has_pin = false;
  bool biometric_available = false;
  std::uint32_t failed_attempts = 0;
};

struct PinVerifyResponse {
  bool valid = false;
  std::uint32_t remaining_attempts = 0;
  bool wiped = false;
};

struct VoiceRecordStopResponse {
  std::string wav_base64;
  std::uint32_t duration_sec = 0;
  // The length is fixed, so the page gets 36 numbers even when no bar was filled in.
  std::array<float, 36> waveform{};
};

struct VoiceCallChunkResponse {
  std::string pcm_base64;
  float rms_level = 0.0f;
};

// A 32-bit float as a JSON number in its shortest form (0.15, not 0.15000000596046448).
OrderedJson json_float(float value);

OrderedJson to_json(const PinStatusResponse& r);
OrderedJson to_json(const PinVerifyResponse& r);
OrderedJson to_json(const VoiceRecordStopResponse& r);
OrderedJson to_json(const VoiceCallChunkResponse& r);

}  // namespace kv
