/*
 * Decides from environment variables alone, read through the caller's lookup, which GDK backends
 * to allow and whether to warn.
 */
#include "shell/display_backend.hpp"

namespace kv {
namespace {

constexpr const char* kWaylandOnlyText =
    "Kestravale: only a Wayland display is available; minimising the window will not lock the endpoint "
    "(lock it with Ctrl+L or the lock button)";

// A variable set to an empty string counts as unset, so DISPLAY="" falls through to the
// WAYLAND_DISPLAY check.
bool is_set(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

DisplayBackendChoice choose_display_backend(const std::function<std::optional<std::string>(const char*)>& env) {
  DisplayBackendChoice choice;
  const auto requested = env("GDK_BACKEND");
  if (is_set(requested)) {
    // Only the front is compared: "wayland,x11" warns, "x11,wayland" does not.
    if (requested->starts_with("wayland")) choice.warning = kWaylandOnlyText;
    return choice;
  }
  if (is_set(env("DISPLAY"))) {
    choice.allowed = "x11,wayland";
    return choice;
  }
  if (is_set(env("WAYLAND_DISPLAY"))) choice.warning = kWaylandOnlyText;
  return choice;
}

}  // namespace kv
