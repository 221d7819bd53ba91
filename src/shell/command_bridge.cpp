/*
 * Carries calls from the page to the command handlers and their replies back. A message is checked
 * for its name and shape, parsed, decoded into a CommandCall and tested for its origin; only then
 * is it offered to the built-in commands and after them to the application's. Each path out of
 * these steps answers through a PendingReply, which the call's reply function shares, so a handler
 * may answer long after the signal handler has returned.
 */
#include "shell/command_bridge.hpp"

#include <cstdio>

#include "common/gobject_ptr.hpp"
#include "host/bridge_message.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/frame_channel.hpp"
#include "shell/navigation_policy.hpp"

namespace kv {
namespace {

constexpr const char* kNoCommandNameText = "invalid command call: a command name is required";

// One pending reply of the page; answered exactly once, on the main thread.
// A call dropped without an answer still settles the page's promise.
class PendingReply {
 public:
  // Takes its own reference, since the message must outlive the signal handler when the reply
  // comes later.
  explicit PendingReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  // Runs when the last holder of the shared reply lets go, for example when a task is dropped
  // together with its call.
  ~PendingReply() {
    if (message_) send(CommandReply::error("the command ended without a reply"));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const CommandReply& reply) {
    if (!message_) return;
    const std::string text = encode_bridge_reply(reply);
    webkit_user_message_send_reply(message_.get(),
                                   webkit_user_message_new(kReplyMessageName, g_variant_new_string(text.c_str())));
    // Dropping the message marks the call as answered: a second send, or the destructor, then does
    // nothing.
    message_.reset();
  }

 private:
  GObjectPtr<WebKitUserMessage> message_;
};

// FALSE passes messages with another name on. TRUE means the message is taken, even if its reply
// is still to come.
gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer user_data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCommandMessageName) != 0) return FALSE;
#ifdef KV_BENCH_PROBE
  static bool reported = false;
  if (!reported) {
    reported = true;
    std::fputs("kv-probe first-message\n", stderr);
    std::fflush(stderr);
  }
#endif
  auto& target = *static_cast<BridgeTarget*>(user_data);
  auto pending = std::make_shared<PendingReply>(message);

  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Must come before g_variant_get, which requires the value to match its format string.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCommandMessageFormat))) {
    pending->send(CommandReply::error(kNoCommandNameText));
    return TRUE;
  }
  const gchar* json_text = nullptr;
  gboolean top_frame = FALSE;
  // "&s" borrows the text from the message instead of copying it.
  g_variant_get(parameters, "(&sb)", &json_text, &top_frame);
  auto parsed = parse_bridge_message(json_text);
  if (!parsed) {
    pending->send(CommandReply::error(parsed.error()));
    return TRUE;
  }
  auto decoded = command_call_from_message(parsed.value());
  if (!decoded) {
    pending->send(CommandReply::error(decoded.error()));
    return TRUE;
  }

  // The address comes from the view itself, not from the message, so the page cannot claim another
  // one. The check follows the decoding because the refusal names the command.
  const char* page = webkit_web_view_get_uri(target.view);
  if (!top_frame || page == nullptr || !is_app_page(page)) {
    pending->send(command_not_allowed(decoded.value().name));
    return TRUE;
  }
  CommandCall call = std::move(decoded.value());
  call.reply = [pending](CommandReply r) { pending->send(r); };

  // Runs before the application's handlers. It answers every name with the built-in prefix, so
  // such names never reach them.
  if (auto builtin = handle_builtin_command(*target.permissions, target.window_label, call.name, call.args)) {
    pending->send(*builtin);
    return TRUE;
  }
  // Kept because the call is moved away on the next line. The local pending reply is still held
  // here, so an unclaimed call gets "not found" and not the destructor's text.
  const std::string name = call.name;
  if (!target.commands(std::move(call))) pending->send(command_not_found(name));
  return TRUE;
}

}  // namespace

// Requires an object with a text "cmd". Missing "args" leave the call's default value in place,
// and a missing "bytes" means an ordinary JSON payload.
Result<CommandCall> command_call_from_message(const Json& message) {
  if (!message.is_object()) return Result<CommandCall>::failure(kNoCommandNameText);
  auto name = message.find("cmd");
  if (name == message.end() || !name->is_string()) return Result<CommandCall>::failure(kNoCommandNameText);
  CommandCall call;
  call.name = name->get<std::string>();
  // Only a true flag marks a bytes payload; a flag of another type must not
  // throw out of the signal handler.
  auto bytes = message.find("bytes");
  call.args.is_bytes = bytes != message.end() && *bytes == true;
  if (auto args = message.find("args"); args != message.end()) call.args.value = *args;
  return call;
}

// On success the text is inserted as it is and must already be valid JSON: the text 5 gives
// {"ok":true,"value":5}. An error is plain text and is quoted by the JSON library, which replaces
// broken UTF-8 instead of throwing.
std::string encode_bridge_reply(const CommandReply& reply) {
  if (reply.ok) return "{\"ok\":true,\"value\":" + reply.text + "}";
  OrderedJson error = OrderedJson::object();
  error["ok"] = false;
  error["error"] = reply.text;
  return error.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Only the address of the target is stored and nothing frees it, so the target must outlive the
// view's signals.
void install_command_bridge(BridgeTarget& target) {
  g_signal_connect(target.view, "user-message-received", G_CALLBACK(on_message), &target);
}

}  // namespace kv
