#pragma once

#include <cstddef>
#include <string_view>

#include "host/command_types.hpp"

namespace kv {

// Commands take flat arguments; anything nested deeper than this is refused
// before it is parsed, since copying or writing out a deep value recurses.
inline constexpr std::size_t kMaxMessageNesting = 16;

inline constexpr const char* kTooDeepText = "invalid command call: the arguments are nested too deeply";

// The JSON value of one message of the page (a discarded value when the text
// is no JSON); fails only when arrays and objects nest beyond the limit.
Result<Json> parse_bridge_message(std::string_view text);

}  // namespace kv
