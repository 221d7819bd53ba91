#pragma once

#include <map>
#include <string>

namespace kv {

// The keystore's content: text keys to text values.
using StoreMap = std::map<std::string, std::string>;

}  // namespace kv
