#pragma once

namespace kv {

// The scripts osascript runs; each one reads its data from its arguments only.
extern const char* const kBiometricCheckScript;
extern const char* const kBiometricPromptScript;
extern const char* const kNotificationScript;

}  // namespace kv
