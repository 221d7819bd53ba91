#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/store_map.hpp"

namespace kv {

// The map as one indented JSON object of string members ("{}" when empty, no
// final line break); fails with the JSON writer's text.
Result<std::string> to_plain_form(const StoreMap& map);

// One JSON object whose members are all strings, white space around it
// allowed, the later of two equal keys winning; nothing otherwise.
std::optional<StoreMap> from_plain_form(std::string_view text);

}  // namespace kv
