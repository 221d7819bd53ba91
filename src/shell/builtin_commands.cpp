/*
 * Answers the shell's own commands straight from their name and the permission table, without a
 * handler object or any state. A name passes three checks in order: prefix, known command,
 * permission. An unknown command is thus reported as not found, and only a known one as not
 * allowed.
 */
#include "shell/builtin_commands.hpp"

namespace kv {

CommandReply command_not_found(std::string_view name) {
  return CommandReply::error("Command " + std::string(name) + " not found");
}

CommandReply command_not_allowed(std::string_view name) {
  return CommandReply::error("Command " + std::string(name) + " not allowed by ACL");
}

std::optional<CommandReply> handle_builtin_command(const PermissionTable& permissions, std::string_view window_label,
                                                   std::string_view name, const ArgPayload& args) {
  if (!name.starts_with(kBuiltinPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kBuiltinPrefix.size());
  // "plugin:event|listen" splits into "event" and "listen". Only the first bar splits; a later one
  // stays in the command and has to match there.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return command_not_found(name);
  std::string_view group = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  if (!is_builtin_command(group, command)) return command_not_found(name);
  if (!permissions.allows(window_label, group, command)) {
    return command_not_allowed(name);
  }
  // Listeners live in the page; the host only grants the subscription and
  // emits to every listener. The page's own handler id is echoed back.
  if (group == "event" && command == "listen") {
    // Without an object or a handler key the reply is null rather than an error.
    const Json* id = args.value.is_object() && args.value.contains("handler") ? &args.value["handler"] : nullptr;
    // Goes through text because the reply uses the ordered JSON type and the arguments do not.
    return CommandReply::value(id ? OrderedJson::parse(id->dump()) : OrderedJson(nullptr));
  }
  // Other permitted commands succeed with null and have no effect here.
  return CommandReply::value(nullptr);
}

}  // namespace kv
