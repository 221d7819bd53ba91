/*
 * Finds a media type in two independent ways: from a file's leading bytes, or from the extension
 * of its path. Sniffing returns nothing when no signature fits, so that the caller can turn to the
 * extension lookup, which always gives an answer.
 */
#include "content_type.hpp"

#include <array>
#include <cstring>

namespace kv {
namespace {

struct Magic {
  std::size_t offset;
  std::string_view bytes;
  const char* type;
};

using namespace std::string_view_literals;

// Binary signatures only: text formats carry no reliable marker and fall
// through to the extension table.
const Magic kMagic[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xff\xd8\xff"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "BM"sv, "image/bmp"},
    {0, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {0, "%PDF"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1f\x8b"sv, "application/gzip"},
    {0,
     "\x00"
     "asm"sv,
     "application/wasm"},
    {0, "wOFF"sv, "application/font-woff"},
    {0, "wOF2"sv, "application/font-woff"},
    {0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    {0, "OTTO"sv, "application/font-sfnt"},
    {0, "ID3"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    {4, "ftyp"sv, "video/mp4"},
};

// The length check comes first, so short or empty input gives false and memcmp never reads past
// the end.
bool starts_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  if (bytes.size() < offset + magic.size()) return false;
  return std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<std::string> sniff_content_type(std::span<const std::uint8_t> bytes) {
  // RIFF files keep their format name at byte 8, after a four-byte size, hence the 12 bytes. Other
  // RIFF kinds go on to the table.
  if (starts_at(bytes, 0, "RIFF") && bytes.size() >= 12) {
    if (starts_at(bytes, 8, "WEBP")) return "image/webp";
    if (starts_at(bytes, 8, "WAVE")) return "audio/x-wav";
  }
  for (const auto& m : kMagic) {
    if (starts_at(bytes, m.offset, m.bytes)) return m.type;
  }
  return std::nullopt;
}

std::string content_type_for_extension(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  // The array size must equal the number of rows. A spare slot would hold an empty name and a null
  // type, and a path without an extension would match it.
  static const std::array<std::pair<std::string_view, const char*>, 16> kTable{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [name, type] : kTable) {
    if (name == ext) return type;
  }
  // Reached by a missing, unlisted or upper-case extension: "about" and "LOGO.SVG" both end here.
  return "text/html";
}

}  // namespace kv
