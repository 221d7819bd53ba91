/*
 * Trims Unicode white space from both ends of a UTF-8 text. The front loop decodes forwards, one
 * code point at a time; the back loop steps back to a lead byte and decodes from there. Either
 * stops at the first code point that is not white space or does not decode.
 */
#include "common/unicode_trim.hpp"

#include <cstdint>
#include <optional>

namespace kv {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The code point that starts at `pos`, when the bytes there are valid UTF-8.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return std::nullopt;
  // The mask keeps the lead byte's payload bits. For C2 A0 the length is 2, the mask 0x1F and c
  // starts as 2; the next byte makes it (2 << 6) | 0x20 = 0xA0.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  return Decoded{c, length};
}

// Where the code point that ends just before `end` starts.
std::optional<std::size_t> start_of_last(std::string_view text, std::size_t end) {
  std::size_t pos = end;
  for (int back = 0; back < 4 && pos > 0; ++back) {
    --pos;
    if ((static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80) {
      auto decoded = decode_at(text, pos);
      // The sequence must end exactly at `end`: from a stray 0x80 after "A" the search reaches
      // "A", whose length 1 falls short.
      if (decoded && pos + decoded->length == end) return pos;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto start = start_of_last(text, end);
    if (!start || *start < begin) break;
    // start_of_last has already decoded this position, so the result holds a value.
    auto decoded = decode_at(text, *start);
    if (!is_white_space(decoded->code_point)) break;
    end = *start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kv
