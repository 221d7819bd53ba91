#include "shell/web_view_facilities.hpp"

#include <memory>

#include "common/web_process_environment.hpp"
#include "shell/navigation_policy.hpp"

namespace kv {
namespace {

constexpr std::string_view kWakeLockPermission = "screen-wake-lock";
constexpr const char* kHiddenTimerThrottling = "HiddenPageDOMTimerThrottling";

struct FeatureListDeleter {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};

struct TextDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  std::unique_ptr<gchar, TextDeleter> origin_text(origin != nullptr ? webkit_security_origin_to_string(origin)
                                                                    : nullptr);
  const char* name = webkit_permission_state_query_get_name(query);
  if (name == nullptr || origin_text == nullptr || !grants_permission_query(name, origin_text.get())) return FALSE;
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
  return TRUE;
}

}  // namespace

bool grants_permission_query(std::string_view permission, std::string_view origin) {
  return permission == kWakeLockPermission && origin == kAppOrigin;
}

void enable_call_facilities(WebKitSettings* settings) {
  // WebKitGTK stretches the timers of a hidden page to a second or more,
  // which would starve a call's 240 ms audio exchange while minimised.
  std::unique_ptr<WebKitFeatureList, FeatureListDeleter> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == kHiddenTimerThrottling) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

void prefer_cpu_painting() {
  // Painting the page's tiles with the GPU builds and keeps a shader program
  // for each kind of drawing (gradients, shadows, rounded clips, glyphs): tens
  // of MiB in the web process for panels and text that the CPU paints as
  // fast. The tiles are still composited on the GPU.
  set_for_web_process("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

void install_permission_answers(WebKitWebView* view) {
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
}

void refuse_printing(WebKitWebView* view) {
  g_signal_connect(view, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

}  // namespace kv
