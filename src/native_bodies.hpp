#pragma once

#include "host/command_bodies.hpp"

namespace kv {

// The command bodies of this build, gathered from their subsystems.
CommandBodies native_command_bodies(const AppHandle& app);

}  // namespace kv
