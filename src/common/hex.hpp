#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// Two lower-case hexadecimal digits per byte, in order.
inline std::string bytes_to_hex(const unsigned char* bytes, std::size_t size) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// The value of one lower-case hexadecimal digit; nullopt for anything else.
inline std::optional<unsigned char> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return std::nullopt;
}

// Reads exactly `out.size()` bytes written by `bytes_to_hex` into `out`;
// false (with `out` zero-filled) when the text is of another length or holds
// anything but lower-case hexadecimal digits.
inline bool hex_to_bytes(std::string_view hex, std::span<unsigned char> out) {
  bool valid = hex.size() == out.size() * 2;
  for (std::size_t i = 0; valid && i < out.size(); ++i) {
    auto high = hex_digit_value(hex[2 * i]);
    auto low = hex_digit_value(hex[2 * i + 1]);
    valid = high && low;
    if (valid) out[i] = static_cast<unsigned char>(*high * 16 + *low);
  }
  if (!valid) std::fill(out.begin(), out.end(), static_cast<unsigned char>(0));
  return valid;
}

}  // namespace kv
