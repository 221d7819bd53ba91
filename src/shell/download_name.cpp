#include "shell/download_name.hpp"

#include <array>

namespace kv {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
// A longer tail after the last dot is no extension worth keeping.
constexpr std::size_t kMaxExtensionBytes = 32;

// The direction controls (embeddings, overrides, isolates and marks) in
// UTF-8: they could make "txt.exe" read as something else.
constexpr std::array<std::string_view, 12> kBidiControls = {
    "\xD8\x9C",                                      // U+061C arabic letter mark
    "\xE2\x80\x8E", "\xE2\x80\x8F",                  // U+200E, U+200F
    "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",  // U+202A..U+202C
    "\xE2\x80\xAD", "\xE2\x80\xAE",                  // U+202D, U+202E
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8",  // U+2066..U+2068
    "\xE2\x81\xA9",                                  // U+2069
};

std::size_t bidi_control_at(std::string_view text, std::size_t at) {
  for (std::string_view control : kBidiControls) {
    if (text.substr(at).starts_with(control)) return control.size();
  }
  return 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `limit` bytes of `text`, never cutting a character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && is_continuation(text[limit])) --limit;
  return text.substr(0, limit);
}

// Keeps the extension and shortens the part before it.
std::string capped(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.find_last_of('.');
  const std::size_t extension = dot == std::string::npos || dot == 0 ? 0 : name.size() - dot;
  if (extension == 0 || extension > kMaxExtensionBytes) return std::string(utf8_prefix(name, kMaxNameBytes));
  std::string stem(utf8_prefix(std::string_view(name).substr(0, dot), kMaxNameBytes - extension));
  return stem + name.substr(dot);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    if (std::size_t skip = bidi_control_at(suggested, i)) {
      i += skip;
      continue;
    }
    const auto byte = static_cast<unsigned char>(suggested[i]);
    if (byte >= 0x20 && byte != 0x7f) name.push_back(suggested[i]);
    ++i;
  }
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "document";
  name = capped(name.substr(first, name.find_last_not_of(' ') - first + 1));
  const auto last = name.find_last_not_of(' ');
  name.resize(last + 1);
  if (name == "." || name == "..") return "document";
  return name;
}

}  // namespace kv
