#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_config.hpp"
#include "host/command_types.hpp"

namespace kv {

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// Answers a built-in shell command ("plugin:<group>|<command>") from the page
// of a window: the permission table decides, and only the event
// subscription pair does anything. nullopt when the name is not built-in.
std::optional<CommandReply> handle_builtin_command(const PermissionTable& permissions, std::string_view window_label,
                                                   std::string_view name, const ArgPayload& args);

// The reply to a call the page may not make (a refused built-in command, a
// call from a frame other than the app's top frame).
CommandReply command_not_allowed(std::string_view name);

// The reply the shell gives to a name that no handler claimed.
CommandReply command_not_found(std::string_view name);

}  // namespace kv
