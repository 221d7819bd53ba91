#include <glib.h>

#include <sstream>

#include "bridges/desktop_notification.hpp"
#include "bridges/platform_bridges.hpp"
#include "bridges/program_runner.hpp"

namespace kv {
namespace {

// fprintd-list prints one " - #N: finger" line per enrolled finger.
bool has_enrolled_finger(const std::string& listing) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(" - #", 0) == 0 || line.rfind("- #", 0) == 0) return true;
  }
  return false;
}

bool fingerprint_available() {
  auto listing = run_and_wait("fprintd-list", {g_get_user_name()}, kAvailabilityTimeLimit);
  return listing && has_enrolled_finger(listing.value());
}

}  // namespace

PlatformBridges linux_bridges(std::chrono::milliseconds verify_limit) {
  PlatformBridges bridges;
  bridges.biometric_available = fingerprint_available;
  // fprintd-verify shows no reason text; it asks for a finger on the sensor.
  bridges.biometric_prompt = [verify_limit](const std::string&) -> Result<bool> {
    if (!fingerprint_available()) return false;
    constexpr const char* kVerify = "fprintd-verify";
    auto out = run_and_wait(kVerify, {}, verify_limit);
    if (!out && out.error() == timed_out_text(kVerify)) return false;
    if (!out) return Result<bool>::failure(out.error());
    return out.value().find("Verify result: verify-match") != std::string::npos;
  };
  bridges.notify = [](const std::string& title, const std::string& body) {
    // The shell names the program after the application identifier.
    const char* app_id = g_get_prgname();
    show_desktop_notification(title, body, app_id ? app_id : "");
  };
  bridges.open_url = [](const std::string& url) { return start_and_forget("xdg-open", {url}); };
  return bridges;
}

PlatformBridges host_platform_bridges() {
#if defined(__APPLE__)
  return macos_bridges();
#else
  return linux_bridges();
#endif
}

}  // namespace kv
