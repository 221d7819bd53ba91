/*
 * Connects three command handlers to the platform's bridges. Each handler prepares the page's
 * text, calls its bridge and passes the outcome back. All three share one set of bridges, kept
 * alive by the handlers themselves.
 */
#include "bridges/bridge_commands.hpp"

#include <algorithm>
#include <memory>

#include "common/unicode_trim.hpp"

namespace kv {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr const char* kNotHttpsText = "Solo URL HTTPS sicuri sono consentiti.";

}  // namespace

// For example, `it's "me"` becomes `its me`.
std::string prompt_reason(const std::string& reason) {
  std::string cleaned = reason;
  std::erase(cleaned, '"');
  std::erase(cleaned, '\'');
  return cleaned;
}

void add_bridge_commands(CommandBodies& bodies, PlatformBridges bridges,
                         std::function<void(SecurityState&)> on_biometric_pass) {
  auto shared = std::make_shared<const PlatformBridges>(std::move(bridges));
  bodies.biometric_authenticate = [shared, on_biometric_pass](SecurityState& security, const std::string& reason) {
    auto passed = shared->biometric_prompt(prompt_reason(reason));
    // Runs only for a prompt that both worked and was passed; failures and refusals are returned
    // untouched.
    if (passed && passed.value()) on_biometric_pass(security);
    return passed;
  };
  bodies.send_native_notification = [shared](const std::string& title, const std::string& body) {
    shared->notify(title, body);
  };
  bodies.open_external_url = [shared](const std::string& url) {
    std::string trimmed(trim_unicode_whitespace(url));
    if (!trimmed.starts_with(kHttpsPrefix)) return Status::failure(kNotHttpsText);
    return shared->open_url(trimmed);
  };
}

}  // namespace kv
