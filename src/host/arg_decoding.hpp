#pragma once

#include <string>
#include <string_view>

#include "host/command_types.hpp"

namespace kv {

// Takes the member `key` of the call's argument object, which must be a JSON
// string; the error names the key and the command.
Result<std::string> decode_string_arg(std::string_view command, const ArgPayload& args, std::string_view key);

}  // namespace kv
