#pragma once

#include <webkit2/webkit2.h>

#include "app_config.hpp"

namespace kv {

// Serves the embedded client under kestravale://app/, a secure,
// CORS-enabled origin.
void register_embedded_scheme(WebKitWebContext* context, const ApplicationContext& app);

}  // namespace kv
