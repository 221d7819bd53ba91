/*
 * Builds the handle whose config_dir looks up the user's configuration directory on each call and
 * appends the identifier.
 */
#include "host/app_handle.hpp"

#include <glib.h>

namespace kv {

AppHandle make_app_handle(const std::string& identifier) {
  AppHandle app;
  app.identifier = identifier;
  // Captures a copy of the identifier, since the callback outlives this call.
  app.config_dir = [identifier]() -> Result<std::filesystem::path> {
    const gchar* base = g_get_user_config_dir();
    if (base == nullptr || *base == '\0') {
      return Result<std::filesystem::path>::failure("Cannot resolve app config dir: no user configuration directory");
    }
    return std::filesystem::path(base) / identifier;
  };
  return app;
}

}  // namespace kv
