/*
 * Answers WebKit's requests for the app's own URI scheme from the application context's assets.
 * Registration hands WebKit a callback with a raw pointer to that context; the callback looks up
 * the requested URI and finishes the request once, with an error or with a stream over the file's
 * bytes.
 */
#include "shell/embedded_scheme.hpp"

#include <string>

#include "common/gobject_ptr.hpp"
#include "serve_embedded_file.hpp"
#include "shell/navigation_policy.hpp"

namespace kv {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* app = static_cast<const ApplicationContext*>(user_data);
  auto served = serve_embedded_file(app->assets, webkit_uri_scheme_request_get_uri(request), kAppOrigin);
  if (!served) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto& file = served.value();
  // The body moves into GBytes without a copy.
  GBytesPtr body = bytes_from_vector(std::move(file.body));
  // The stream takes its own reference to the bytes, so they stay valid for WebKit's reads after
  // `body` is released on return.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  const gsize size = g_bytes_get_size(body.get());
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), file.content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_embedded_scheme(WebKitWebContext* context, const ApplicationContext& app) {
  const std::string scheme(kAppScheme);
  // With no destroy notify, WebKit neither owns nor frees `app`; it must outlive every request the
  // context can still deliver.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         const_cast<ApplicationContext*>(&app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kv
