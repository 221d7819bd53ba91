#include "host/bridge_message.hpp"

namespace kv {
namespace {

// The deepest nesting of arrays and objects in `text`, counted outside
// strings and without parsing; stops counting past `limit`.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_bridge_message(std::string_view text) {
  if (nests_deeper_than(text, kMaxMessageNesting)) return Result<Json>::failure(kTooDeepText);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace kv
