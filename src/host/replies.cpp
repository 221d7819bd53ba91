#include "host/replies.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kv {

OrderedJson json_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest text that reads back as this float, widened to the double
  // with that same text, so the JSON writer prints the short form.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

OrderedJson to_json(const PinStatusResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["has_pin"] = r.has_pin;
  j["biometric_available"] = r.biometric_available;
  j["failed_attempts"] = r.failed_attempts;
  return j;
}

OrderedJson to_json(const PinVerifyResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["valid"] = r.valid;
  j["remaining_attempts"] = r.remaining_attempts;
  j["wiped"] = r.wiped;
  return j;
}

OrderedJson to_json(const VoiceRecordStopResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["wav_base64"] = r.wav_base64;
  j["duration_sec"] = r.duration_sec;
  OrderedJson bars = OrderedJson::array();
  for (float bar : r.waveform) bars.push_back(json_float(bar));
  j["waveform"] = std::move(bars);
  return j;
}

OrderedJson to_json(const VoiceCallChunkResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["pcm_base64"] = r.pcm_base64;
  j["rms_level"] = json_float(r.rms_level);
  return j;
}

}  // namespace kv
