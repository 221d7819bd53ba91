// Arbitrary bytes as the address the web view asks the embedded origin for.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "serve_embedded_file.hpp"

namespace {

std::vector<std::uint8_t> compressed(std::string_view text) {
  // The buffer starts at the encoder's upper bound for this input. The call replaces `size` with
  // the bytes really written, and the resize below cuts off the unused tail.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    std::abort();
  }
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  // The assets are compressed once, on the first call, and serve all later inputs.
  static const std::vector<std::uint8_t> page = compressed("<!doctype html><script src=\"/assets/app.js\"></script>");
  static const std::vector<std::uint8_t> script = compressed("console.log(1)");
  static const std::vector<std::uint8_t> style = compressed("body{}");
  static const EmbeddedAsset files[] = {{"/index.html", page}, {"/assets/app.js", script}, {"/assets/app.css", style}};
  static const EmbeddedAssetTable table{files, {}};

  // The view covers exactly `size` bytes with no terminator, and zero bytes may occur inside it.
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  // The result is dropped: this call feeds the raw bytes straight to the decoder, whatever serving
  // does with them.
  percent_decode_lossy(uri);
  auto served = serve_embedded_file(table, uri, "kestravale://app");
  if (!served) std::abort();  // unknown paths get the page, which is there
  return 0;
}
