#pragma once

#include <memory>

#include "host/command_bodies.hpp"
#include "store/secure_store.hpp"

namespace kv {

// Fills in the bodies of secure_store_set, secure_store_get and
// secure_store_delete over `store`.
void add_store_commands(CommandBodies& bodies, std::shared_ptr<SecureStore> store);

}  // namespace kv
