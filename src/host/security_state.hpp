#pragma once

#include <cstdint>

#include "common/guarded.hpp"

namespace kv {

// Count of consecutive failed PIN checks, shared by the PIN commands and the
// biometric prompt.
struct SecurityState {
  Guarded<std::uint32_t> failed_attempts{0};
};

}  // namespace kv
