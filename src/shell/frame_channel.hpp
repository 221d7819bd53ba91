#pragma once

namespace kv {

// The page's command channel runs through a small web-process extension,
// because only there does WebKitGTK say which frame a script runs in. Every
// frame gets a global function of this name, `(json, callback)`; the
// extension sends the text to the view with the frame's rank, and the
// callback receives the reply text.
inline constexpr const char* kChannelFunctionName = "__kestravaleChannel";
inline constexpr const char* kCommandMessageName = "kestravale.command";
inline constexpr const char* kReplyMessageName = "kestravale.reply";
// The parameters of a command message: the call's JSON text and whether it
// came from the top frame.
inline constexpr const char* kCommandMessageFormat = "(sb)";

}  // namespace kv
