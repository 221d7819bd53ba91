/*
 * Turns the oldest queued OpenSSL error into text and empties the queue for later calls.
 */
#include "common/openssl_error.hpp"

#include <openssl/err.h>

namespace kv {

std::string openssl_error_text() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "cryptographic library failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace kv
