#pragma once

#include <string_view>

namespace kv {

// The text without the Unicode white-space characters (the White_Space
// property) at either end. Invalid UTF-8 at an end is kept as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kv
