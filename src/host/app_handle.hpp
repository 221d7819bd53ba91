#pragma once

#include <string>

#include "host/command_types.hpp"

namespace kv {

// The application as commands see it: its identifier names the per-user
// configuration directory.
AppHandle make_app_handle(const std::string& identifier);

}  // namespace kv
