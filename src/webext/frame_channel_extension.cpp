// Web-process side of the command channel: gives each frame a function that
// carries the page's calls to the view, marked with whether the calling frame
// is the top frame. The view serves commands to the top frame only.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "shell/frame_channel.hpp"

namespace {

// Given to the page's callback when the view sends no reply or one that is not a string.
constexpr const char* kNoAnswerReply = R"({"ok":false,"error":"the host did not answer"})";

// One is made for each cleared window object and owned by the JavaScript function. It keeps the
// page's id rather than a pointer, so post looks the page up afresh on each call.
struct FrameChannel {
  WebKitWebExtension* extension;
  guint64 page_id;
  // Set from WebKit's own frame data; the page supplies only the JSON and the callback.
  bool top_frame;
};

void deliver_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Adopts the reference post took on the callback and drops it on every return.
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> callback(JSC_VALUE(data), &g_object_unref);
  // No error is collected: a failed send shows up as a null reply.
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  std::string text = kNoAnswerReply;
  if (reply != nullptr) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      // Copied because the string belongs to the message, which is released below.
      text = g_variant_get_string(parameters, nullptr);
    }
    g_object_unref(reply);
  }
  // The parameter accepts any JavaScript value, so the page may have passed something that cannot
  // be called.
  if (!jsc_value_is_function(callback.get())) return;
  GObject* ignored = G_OBJECT(jsc_value_function_call(callback.get(), G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
  if (ignored) g_object_unref(ignored);
}

void post(const char* json, JSCValue* callback, gpointer data) {
  const auto* channel = static_cast<const FrameChannel*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(channel->extension, channel->page_id);
  if (page == nullptr || json == nullptr) return;
  WebKitUserMessage* message = webkit_user_message_new(
      kv::kCommandMessageName, g_variant_new(kv::kCommandMessageFormat, json, channel->top_frame ? TRUE : FALSE));
  // The extra reference keeps the callback alive until the asynchronous reply arrives.
  webkit_web_page_send_message_to_view(page, message, nullptr, deliver_reply, g_object_ref(callback));
}

// WebKit emits this whenever a frame's window object is cleared, as for a new document, so the
// function is installed again each time.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  auto channel = std::make_unique<FrameChannel>(FrameChannel{WEBKIT_WEB_EXTENSION(data), webkit_web_page_get_id(page),
                                                             webkit_frame_is_main_frame(frame) != FALSE});
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> context(
      webkit_frame_get_js_context_for_script_world(frame, world), &g_object_unref);
  // The two declared parameters become post's first two arguments, and the channel follows as user
  // data. The destroy notify deletes the channel together with the function.
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> function(
      jsc_value_new_function(
          context.get(), kv::kChannelFunctionName, G_CALLBACK(post), channel.release(),
          [](gpointer p) { std::unique_ptr<FrameChannel>(static_cast<FrameChannel*>(p)); }, G_TYPE_NONE, 2,
          G_TYPE_STRING, JSC_TYPE_VALUE),
      &g_object_unref);
  jsc_context_set_value(context.get(), kv::kChannelFunctionName, function.get());
}

}  // namespace

// WebKit finds this entry point by name, hence the C linkage and the export.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   extension);
}
