#pragma once

#include <string>

namespace kv {

// The text of OpenSSL's latest error on this thread (and clears the queue).
std::string openssl_error_text();

}  // namespace kv
