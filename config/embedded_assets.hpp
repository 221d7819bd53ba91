#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kv {

struct EmbeddedAsset {
  std::string_view key;  // absolute path, beginning with "/"
  std::span<const std::uint8_t> brotli;
};

// The web client's files, Brotli-compressed at build time.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> files;
  std::span<const std::string_view> script_hashes;

  // Decodes the file afresh on every call; nothing for an unknown key or a
  // stream that does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
};

// The table compiled into this executable.
EmbeddedAssetTable embedded_asset_table();

}  // namespace kv
