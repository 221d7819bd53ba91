/*
 * Extracts one string argument from a call's payload, or explains why it cannot. The checks run in
 * order: a bytes payload, an absent key, then a value of the wrong type, and each failure starts
 * with the same prefix.
 */
#include "host/arg_decoding.hpp"

namespace kv {
namespace {

// Scalars are shown with their value and containers only by kind: 5 gives "integer `5`", [5] gives
// "sequence".
std::string describe_type(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

Result<std::string> decode_string_arg(std::string_view command, const ArgPayload& args, std::string_view key) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (args.is_bytes) {
    return Result<std::string>::failure(prefix + "command " + std::string(command) + " expected a value for key " +
                                        std::string(key) + " but the call carried a bytes payload");
  }
  const Json* member = nullptr;
  if (args.value.is_object()) {
    auto it = args.value.find(key);
    if (it != args.value.end()) member = &*it;
  }
  // An argument value that is not an object ends up here too, as a missing key.
  if (member == nullptr) {
    return Result<std::string>::failure(prefix + "command " + std::string(command) + " missing required key " +
                                        std::string(key));
  }
  // A key that is present but null fails here, with "invalid type: null, expected a string".
  if (!member->is_string()) {
    return Result<std::string>::failure(prefix + "invalid type: " + describe_type(*member) + ", expected a string");
  }
  return member->get<std::string>();
}

}  // namespace kv
