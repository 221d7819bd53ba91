#pragma once

#include <string_view>

namespace kv {

// Entries the host keeps for the PIN lock. The page's store commands may not
// touch them: reading the salt and hash would allow an offline guess of the
// PIN, and deleting them, or the count of failed attempts, would undo the lock.
inline constexpr std::string_view kPinSaltKey = "vault_pin_salt";
inline constexpr std::string_view kPinHashKey = "vault_pin_hash";
inline constexpr std::string_view kFailedAttemptsKey = "vault_pin_failed_attempts";

inline constexpr const char* kReservedKeyText = "Chiave riservata al blocco PIN.";

inline bool is_reserved_key(std::string_view key) {
  return key == kPinSaltKey || key == kPinHashKey || key == kFailedAttemptsKey;
}

}  // namespace kv
