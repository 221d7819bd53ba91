#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kv {

struct DisplayBackendChoice {
  // The GDK backends to allow, in order of preference; none leaves GDK's
  // own choice (the user named one in GDK_BACKEND).
  std::optional<std::string> allowed;
  // Said on standard error at start-up when minimising cannot lock.
  std::optional<std::string> warning;
};

// GTK 3 on Wayland never reports a minimised window, so the lock signal
// needs X11 (XWayland) wherever an X display is available.
DisplayBackendChoice choose_display_backend(const std::function<std::optional<std::string>(const char*)>& env);

}  // namespace kv
