#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kv {

// The stored form of a PIN: SHA-256 of the salt text, ":Kestravale-Endpoint-Lock:"
// and the PIN, then 100,000 rounds of SHA-256 over the digest and the round
// number (32-bit little-endian), as 64 lower-case hexadecimal digits. The
// rounds make each guess deliberately slow.
Result<std::string> derive_pin_hash(std::string_view pin, std::string_view salt);

// Compares two hash texts without an early exit, so the time does not tell
// how many leading characters match.
bool hash_texts_equal(std::string_view a, std::string_view b);

}  // namespace kv
