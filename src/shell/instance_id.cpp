/*
 * Joins identifier and instance name with a dot, and keeps the plain identifier where GLib rejects
 * the result as an application ID.
 */
#include "shell/instance_id.hpp"

#include <gio/gio.h>

namespace kv {

std::string application_bus_id(const std::string& identifier, bool automation,
                               const std::optional<std::string>& instance) {
  if (!automation || !instance || instance->empty()) return identifier;
  std::string named = identifier + "." + *instance;
  return g_application_id_is_valid(named.c_str()) ? named : identifier;
}

}  // namespace kv
