#pragma once

#include <functional>

#include "bridges/platform_bridges.hpp"
#include "host/command_bodies.hpp"

namespace kv {

// Fills in biometric_authenticate, send_native_notification and
// open_external_url over `bridges`; `on_biometric_pass` runs after a passed
// prompt (it resets the failed PIN attempts).
void add_bridge_commands(CommandBodies& bodies, PlatformBridges bridges,
                         std::function<void(SecurityState&)> on_biometric_pass);

// The reason without its double and single quote characters.
std::string prompt_reason(const std::string& reason);

}  // namespace kv
