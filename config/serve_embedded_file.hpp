#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "embedded_assets.hpp"

namespace kv {

struct ServedFile {
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Answers one request of the web view to the embedded origin. Unknown paths
// get the page; only a missing page is an error.
Result<ServedFile> serve_embedded_file(const EmbeddedAssetTable& table, std::string_view request_uri,
                                       std::string_view origin);

// Percent-decodes a path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace kv
