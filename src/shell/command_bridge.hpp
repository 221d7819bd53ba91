#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app_config.hpp"
#include "shell/shell.hpp"

namespace kv {

struct BridgeTarget {
  const PermissionTable* permissions = nullptr;
  std::string window_label;
  CommandHandler commands;
  WebKitWebView* view = nullptr;
};

// Carries command calls from the page's host object to the handler and
// their single reply back; calls from any other frame are refused.
void install_command_bridge(BridgeTarget& target);

// The call a message of the page's host object carries ({"cmd", "args",
// "bytes"}), its reply channel still unset; an error text when it is none.
Result<CommandCall> command_call_from_message(const Json& message);

// The text the page's host object expects for one reply.
std::string encode_bridge_reply(const CommandReply& reply);

}  // namespace kv
