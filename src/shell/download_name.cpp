#include "shell/download_name.hpp"

#include <utility>

namespace kv {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
// A longer tail after the last dot is no extension worth keeping.
constexpr std::size_t kMaxExtensionBytes = 32;

// What the page drops from names too (web/foundation/visibleText.ts), so the
// name saved is the name shown: C0 and C1 controls, soft hyphen, direction
// marks, embeddings, overrides and isolates, zero-width characters, line and
// paragraph separators, invisible operators, the byte order mark,
// interlinear annotation marks and tag characters.
bool is_hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A byte that starts no well-formed character: kept as it is, hidden by nothing.
constexpr char32_t kMalformed = 0xFFFD;

// The character that starts at `at` and its length in bytes.
std::pair<char32_t, std::size_t> character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {kMalformed, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(text[at + i])) return {kMalformed, 1};
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {c, length};
}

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
    const auto [c, length] = character_at(suggested, i);
    if (!is_hidden(c)) name.append(suggested.substr(i, length));
    i += length;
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
