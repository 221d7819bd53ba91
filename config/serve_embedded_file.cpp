/*
 * Turns a request address into an embedded file and its media type. The address loses its query,
 * fragment, origin and one trailing slash before it is percent-decoded, and the resulting path is
 * tried against the table under several keys. The type comes from the content first and from the
 * path's extension otherwise. Failure is reported only when even the index page cannot be loaded.
 */
#include "serve_embedded_file.hpp"

#include <optional>

#include "content_type.hpp"

namespace kv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t len;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above U+10FFFF: E0 80 80 decodes to 0, which is
  // below 0x800.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace

// Works in two passes because one character may span several escapes: "%C3%A9" must become two
// bytes before they can be checked as one letter. A "%" without two hex digits after it stays as
// it is.
std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t len = utf8_sequence_length(raw, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Steps over a single byte, so a valid character right after a bad byte is kept.
      ++i;
    } else {
      out.append(raw, i, len);
      i += len;
    }
  }
  return out;
}

Result<ServedFile> serve_embedded_file(const EmbeddedAssetTable& table, std::string_view request_uri,
                                       std::string_view origin) {
  // Cut before decoding, so an escaped "%3F" stays part of the path and does not start a query.
  std::string_view address = request_uri.substr(0, request_uri.find_first_of("?#"));
  if (address.starts_with(origin)) address.remove_prefix(origin.size());
  if (address.ends_with('/')) address.remove_suffix(1);
  std::string path = percent_decode_lossy(address);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::string key = "/" + path;
  std::optional<std::vector<std::uint8_t>> bytes;
  // "/about" tries "/about", "/about.html", "/about/index.html" and then "/index.html"; the first
  // that decodes wins.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    bytes = table.get(candidate);
    if (bytes) break;
  }
  if (!bytes) return Result<ServedFile>::failure("failed to load the page: index.html is missing");

  std::optional<std::string> type;
  if (!path.ends_with(".svg")) type = sniff_content_type(*bytes);
  if (!type || *type == "text/plain") type = content_type_for_extension(path);
  return ServedFile{std::move(*type), std::move(*bytes)};
}

}  // namespace kv
