#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/store_key.hpp"

namespace kv {

// The protected file layout: "KVKS", a version byte, a 12-byte nonce, then
// the AES-256-GCM ciphertext of the plain form with its 16-byte tag. The
// header is authenticated too. A plain JSON file never starts with "KVKS".
bool is_sealed_form(std::string_view bytes);

Result<std::string> seal(const StoreKey& key, std::string_view plain);

// Nothing when the header, the key or the tag does not fit.
std::optional<std::string> unseal(const StoreKey& key, std::string_view sealed);

}  // namespace kv
