#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// The media type that a file's leading bytes announce, if any.
std::optional<std::string> sniff_content_type(std::span<const std::uint8_t> bytes);

// The media type of a path's extension (the text after its last ".").
std::string content_type_for_extension(std::string_view path);

}  // namespace kv
