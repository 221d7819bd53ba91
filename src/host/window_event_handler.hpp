#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/guarded.hpp"

namespace kv {

enum class WindowEventKind { FocusGained, FocusLost, Resized, Moved, CloseRequested, Other };

// What the handler may ask of the window; nullopt when the question fails.
struct WindowQuery {
  virtual ~WindowQuery() = default;
  virtual std::optional<bool> is_minimized() const = 0;
  virtual std::optional<bool> is_visible() const = 0;
};

inline constexpr const char* kLockVaultEvent = "kv://lock-vault";
inline constexpr const char* kLockVaultPayload = "minimized";

// Stops capture, wipes the captured samples and tells the page to lock when
// the window loses the focus while minimised or hidden.
class WindowEventHandler {
 public:
  using Emit = std::function<void(const std::string& event, const std::string& payload)>;

  WindowEventHandler(std::shared_ptr<std::atomic<bool>> release_requested,
                     std::shared_ptr<std::atomic<bool>> is_recording,
                     std::shared_ptr<Guarded<std::vector<float>>> samples, Emit emit);

  void on_event(const WindowQuery& window, WindowEventKind event) const;

 private:
  std::shared_ptr<std::atomic<bool>> release_requested_;
  std::shared_ptr<std::atomic<bool>> is_recording_;
  std::shared_ptr<Guarded<std::vector<float>>> samples_;
  Emit emit_;
};

}  // namespace kv
