/*
 * Turns a PIN and a salt into the text that is stored, and compares two such texts. One digest
 * buffer is fed back into SHA-256 round after round, so the rounds cannot be skipped or run side
 * by side. The salt, the domain text, the round count and the byte order all shape the result:
 * changing one makes every stored PIN hash stop matching.
 */
#include "pin/pin_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/hex.hpp"
#include "common/openssl_error.hpp"

namespace kv {
namespace {

constexpr std::string_view kDomain = ":Kestravale-Endpoint-Lock:";
constexpr std::uint32_t kRounds = 100'000;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Digest = std::array<unsigned char, 32>;

}  // namespace

Result<std::string> derive_pin_hash(std::string_view pin, std::string_view salt) {
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  const EVP_MD* sha256 = EVP_sha256();
  Digest digest{};
  // Called right after a failed OpenSSL call, so the text describes that failure.
  auto fail = [] { return Result<std::string>::failure(openssl_error_text()); };
  if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), kDomain.data(), kDomain.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), pin.data(), pin.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr) != 1) {
    return fail();
  }
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    // Written out byte by byte so that the result does not depend on the machine's byte order.
    // Round 258 gives the bytes 2, 1, 0, 0.
    const unsigned char counter[4] = {static_cast<unsigned char>(round), static_cast<unsigned char>(round >> 8),
                                      static_cast<unsigned char>(round >> 16), static_cast<unsigned char>(round >> 24)};
    // Initialising again resets the one context, which spares an allocation in each round.
    if (EVP_DigestInit_ex(ctx.get(), sha256, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), digest.data(), digest.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), counter, sizeof counter) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr) != 1) {
      return fail();
    }
  }
  return bytes_to_hex(digest.data(), digest.size());
}

bool hash_texts_equal(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early; hashes from derive_pin_hash are all 64
  // characters long.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace kv
