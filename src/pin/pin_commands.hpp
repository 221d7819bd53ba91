#pragma once

#include <functional>
#include <memory>

#include "host/command_bodies.hpp"
#include "store/secure_store.hpp"

namespace kv {

// Fills in vault_pin_set, vault_pin_status and vault_pin_verify. The count of
// failed attempts lives in the protected store (so a restart gives no fresh
// attempts); SecurityState mirrors it in memory and the larger of the two
// counts, so a count that could not be written still counts in this process.
void add_pin_commands(CommandBodies& bodies, std::shared_ptr<SecureStore> store,
                      std::function<bool()> biometric_available);

// After a passed biometric prompt: the count goes back to 0, in memory and in
// the store. A broken SecurityState lock is left as it is.
void reset_failed_attempts(SecureStore& store, const AppHandle& app, SecurityState& security);

}  // namespace kv
