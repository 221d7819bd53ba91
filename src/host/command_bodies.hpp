#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/audio_recorder_state.hpp"
#include "host/command_types.hpp"
#include "host/replies.hpp"
#include "host/security_state.hpp"

namespace kv {

// The bodies the router runs, one per native command. The subsystems that own
// them fill this in; the router only decodes, dispatches and replies.
struct CommandBodies {
  std::function<Status(const AppHandle&, const std::string& key, const std::string& value)> secure_store_set;
  std::function<Result<std::optional<std::string>>(const AppHandle&, const std::string& key)> secure_store_get;
  std::function<Status(const AppHandle&, const std::string& key)> secure_store_delete;
  std::function<Result<PinStatusResponse>(const AppHandle&, SecurityState&)> vault_pin_status;
  std::function<Status(const AppHandle&, SecurityState&, const std::string& pin)> vault_pin_set;
  std::function<Result<PinVerifyResponse>(const AppHandle&, SecurityState&, const std::string& pin)> vault_pin_verify;
  // Runs on a worker; blocks while the system prompt is open.
  std::function<Result<bool>(SecurityState&, const std::string& reason)> biometric_authenticate;
  std::function<Status(const std::string& url)> open_external_url;
  std::function<void(const std::string& title, const std::string& body)> send_native_notification;
  std::function<Status(AudioRecorderState&)> voice_record_start;
  std::function<Result<float>(AudioRecorderState&)> voice_record_level;
  std::function<Result<VoiceRecordStopResponse>(AudioRecorderState&)> voice_record_stop;
  std::function<Status(AudioRecorderState&)> voice_record_cancel;
  std::function<Result<VoiceCallChunkResponse>(AudioRecorderState&)> voice_call_pull_chunk;
  // A lock or the end of a session: the page's downloads and an open save dialog are cancelled.
  std::function<void()> exports_cancel;
};

// Bodies that are not part of this build answer with this text.
CommandBodies unavailable_bodies();

}  // namespace kv
