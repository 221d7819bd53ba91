#pragma once

#include <cstddef>
#include <functional>

#include "common/result.hpp"

namespace kv {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Runs fn on a new thread with the given stack size and waits for it. An
// error when the thread cannot be created or fn throws.
Status run_on_startup_thread(const std::function<void()>& fn, std::size_t stack_bytes = kStartupStackBytes);

}  // namespace kv
