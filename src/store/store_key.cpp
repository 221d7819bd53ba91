/*
 * Fills keys from OpenSSL's random generator and wipes them on destruction, so each copy of a key
 * clears its own bytes.
 */
#include "store/store_key.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/openssl_error.hpp"

namespace kv {

StoreKey::~StoreKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<StoreKey> StoreKey::random() {
  StoreKey key;
  if (RAND_bytes(key.bytes_.data(), static_cast<int>(key.bytes_.size())) != 1) {
    return Result<StoreKey>::failure(openssl_error_text());
  }
  return key;
}

}  // namespace kv
