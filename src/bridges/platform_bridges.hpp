#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace kv {

// The window waits for the biometric availability check (it runs with the
// PIN status), so a check that does not answer soon counts as unavailable.
inline constexpr std::chrono::milliseconds kAvailabilityTimeLimit{2000};

// A fingerprint prompt nobody answers is ended after this, so it does not
// hold the sensor for later prompts; it counts as not passed.
inline constexpr std::chrono::milliseconds kVerifyTimeLimit{60000};

// What the host asks of the operating system, in one platform's form.
struct PlatformBridges {
  // Whether a biometric prompt could be shown; false whenever that cannot be told.
  std::function<bool()> biometric_available;
  // Shows the prompt and waits for the user; true when they passed it. Fails
  // only when the system program cannot be started.
  std::function<Result<bool>(const std::string& reason)> biometric_prompt;
  // Shows a desktop notification; failures stay silent.
  std::function<void(const std::string& title, const std::string& body)> notify;
  // Opens an address in the default browser without waiting for it.
  std::function<Status(const std::string& url)> open_url;
};

// fprintd for the biometric prompt, the desktop notification service, xdg-open.
PlatformBridges linux_bridges(std::chrono::milliseconds verify_limit = kVerifyTimeLimit);

// osascript with LocalAuthentication and an AppleScript notification, open.
PlatformBridges macos_bridges();

// The form for the system this host was built for.
PlatformBridges host_platform_bridges();

}  // namespace kv
