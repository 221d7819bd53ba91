#include "shell/command_bridge.hpp"

#include <cstdio>
#include <memory>

#include "shell/builtin_commands.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/host_object_script.hpp"
#include "shell/navigation_policy.hpp"

namespace kv {
namespace {

constexpr const char* kNoCommandNameText = "invalid command call: a command name is required";

// The reply's JSON text as a page string. Made from bytes of known length:
// jsc_value_new_string on a 2 MB voice note took about 200 ms, this about 6.
JSCValue* reply_string(JSCContext* context, const std::string& text) {
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(text.data(), text.size()), &g_bytes_unref);
  return jsc_value_new_string_from_bytes(context, bytes.get());
}

// One pending reply of the page; answered exactly once, on the main thread.
// A call dropped without an answer still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_) send(CommandReply::error("the command ended without a reply"));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const CommandReply& reply) {
    if (!reply_) return;
    const std::string text = encode_bridge_reply(reply);
    GObjectPtr<JSCValue> value(reply_string(context_.get(), text));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
#ifdef KV_BENCH_PROBE
  static bool reported = false;
  if (!reported) {
    reported = true;
    std::fputs("kv-probe first-message\n", stderr);
    std::fflush(stderr);
  }
#endif
  auto& target = *static_cast<BridgeTarget*>(user_data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  const char* page = webkit_web_view_get_uri(target.view);
  if (page == nullptr || !is_app_page(page)) {
    pending->send(CommandReply::error("Commands are served only to the application's own page"));
    return TRUE;
  }

  GCharPtr json_text(jsc_value_to_json(value, 0));
  auto decoded = command_call_from_message(json_text ? Json::parse(json_text.get(), nullptr, false) : Json());
  if (!decoded) {
    pending->send(CommandReply::error(decoded.error()));
    return TRUE;
  }
  CommandCall call = std::move(decoded.value());
  call.reply = [pending](CommandReply r) { pending->send(r); };

  if (auto builtin = handle_builtin_command(*target.permissions, target.window_label, call.name, call.args)) {
    pending->send(*builtin);
    return TRUE;
  }
  const std::string name = call.name;
  if (!target.commands(std::move(call))) pending->send(command_not_found(name));
  return TRUE;
}

}  // namespace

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

std::string encode_bridge_reply(const CommandReply& reply) {
  if (reply.ok) return "{\"ok\":true,\"value\":" + reply.text + "}";
  OrderedJson error = OrderedJson::object();
  error["ok"] = false;
  error["error"] = reply.text;
  return error.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void install_command_bridge(WebKitUserContentManager* manager, BridgeTarget& target) {
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(kHostObjectScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(manager, script.get());
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &target);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
}

}  // namespace kv
