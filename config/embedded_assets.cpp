/*
 * Looks a file up by its exact key and unpacks its Brotli stream into a new buffer, 64 KiB at a
 * time.
 */
#include "embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace kv {

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  for (const auto& file : files) {
    if (file.key != key) continue;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = file.brotli.data();
    std::size_t avail_in = file.brotli.size();
    std::uint8_t chunk[64 * 1024];
    for (;;) {
      std::uint8_t* next_out = chunk;
      std::size_t avail_out = sizeof chunk;
      auto status = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      // Only the part of chunk written in this pass is appended. The one status not handled below
      // asks for more output room, which the next pass provides.
      out.insert(out.end(), chunk, next_out);
      if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
      if (status == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
      // The whole stream was supplied at the start, so a wish for more input means it is cut
      // short.
      if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace kv
