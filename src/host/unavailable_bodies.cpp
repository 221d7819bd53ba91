/*
 * Builds a set of command bodies that do no work, so that a caller can start from callable
 * defaults and replace them. native_command_bodies takes this set first and then lets the store,
 * PIN, bridge and voice subsystems put their own bodies over it. Most bodies go through one
 * helper, which gives the same failure text for whatever type the command returns.
 */
#include "host/command_bodies.hpp"

namespace kv {
namespace {

constexpr const char* kUnavailable = "Funzione non disponibile in questa versione.";

template <typename T>
Result<T> unavailable() {
  return Result<T>::failure(kUnavailable);
}

}  // namespace

CommandBodies unavailable_bodies() {
  CommandBodies b;
  b.secure_store_set = [](const AppHandle&, const std::string&, const std::string&) { return unavailable<Unit>(); };
  b.secure_store_get = [](const AppHandle&, const std::string&) { return unavailable<std::optional<std::string>>(); };
  b.secure_store_delete = [](const AppHandle&, const std::string&) { return unavailable<Unit>(); };
  b.vault_pin_status = [](const AppHandle&, SecurityState&) { return unavailable<PinStatusResponse>(); };
  b.vault_pin_set = [](const AppHandle&, SecurityState&, const std::string&) { return unavailable<Unit>(); };
  b.vault_pin_verify = [](const AppHandle&, SecurityState&, const std::string&) {
    return unavailable<PinVerifyResponse>();
  };
  // A successful answer of false, not a failure: the caller reads it as a prompt that was not
  // passed.
  b.biometric_authenticate = [](SecurityState&, const std::string&) { return Result<bool>(false); };
  b.open_external_url = [](const std::string&) { return unavailable<Unit>(); };
  // Returns nothing, so the request is dropped without an error.
  b.send_native_notification = [](const std::string&, const std::string&) {};
  b.voice_record_start = [](AudioRecorderState&) { return unavailable<Unit>(); };
  b.voice_record_level = [](AudioRecorderState&) { return unavailable<float>(); };
  b.voice_record_stop = [](AudioRecorderState&) { return unavailable<VoiceRecordStopResponse>(); };
  b.voice_record_cancel = [](AudioRecorderState&) { return unavailable<Unit>(); };
  b.voice_call_pull_chunk = [](AudioRecorderState&) { return unavailable<VoiceCallChunkResponse>(); };
  // Without a window there is nothing to cancel.
  b.exports_cancel = [] {};
  return b;
}

}  // namespace kv
