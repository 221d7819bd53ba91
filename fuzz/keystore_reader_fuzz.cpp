// Arbitrary bytes as the keystore file, in its plain and its sealed form, and
// as content sealed and read back (which must give the same map).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/plain_form.hpp"
#include "store/sealed_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  // A test key: the reader must cope with any bytes under any key.
  static const StoreKey key([] {
    std::array<unsigned char, StoreKey::kSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
  }());
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto plain_map = from_plain_form(bytes);
  if (auto opened = unseal(key, bytes)) from_plain_form(*opened);

  auto sealed = seal(key, bytes);
  if (!sealed) std::abort();
  auto opened = unseal(key, sealed.value());
  if (!opened || *opened != bytes) std::abort();

  if (plain_map) {
    auto written = to_plain_form(*plain_map);
    if (written && from_plain_form(written.value()) != plain_map) std::abort();
  }
  return 0;
}
