/*
 * Encrypts the keystore text with AES-256-GCM into a self-describing byte string and opens it
 * again. Sealing builds the whole layout in one buffer, with the header written first because it
 * is authenticated along with the text. Opening checks the layout before it computes any offset,
 * and hands out text only after the tag has matched. Nothing is kept between calls; each one makes
 * its own cipher context.
 */
#include "store/sealed_form.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "common/openssl_error.hpp"

namespace kv {
namespace {

constexpr std::string_view kMagic = "KVKS";
constexpr char kVersion = 1;
constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

bool is_sealed_form(std::string_view bytes) {
  // The version is left out of this test, so a file with an unknown version still counts as sealed
  // and is refused by unseal instead of being parsed as JSON.
  return bytes.size() >= kHeaderSize && bytes.substr(0, kMagic.size()) == kMagic;
}

Result<std::string> seal(const StoreKey& key, std::string_view plain) {
  // GCM adds no padding, so the size is known beforehand: the text "{}" takes 5 + 12 + 2 + 16 = 35
  // bytes.
  std::string out(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
  out.replace(0, kMagic.size(), kMagic);
  out[kMagic.size()] = kVersion;
  unsigned char* nonce = bytes_of(out) + kHeaderSize;
  unsigned char* body = nonce + kNonceSize;
  auto fail = [] { return Result<std::string>::failure(openssl_error_text()); };
  // Each call needs a new nonce, since repeating one under the same key breaks GCM's secrecy and
  // its authentication.
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail();
  auto ctx = new_context();
  int written = 0;
  int final_written = 0;
  // The update with a null output feeds the header in as authenticated data and must come before
  // the text. The tag can be read only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &written, bytes_of(out), kHeaderSize) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &written, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) != 1) {
    return fail();
  }
  return out;
}

std::optional<std::string> unseal(const StoreKey& key, std::string_view sealed) {
  // The order matters: is_sealed_form guarantees at least 5 bytes, which makes reading the version
  // at index 4 valid. The size test then keeps the subtraction for `body_size` from wrapping; 33
  // bytes mean an empty body.
  if (!is_sealed_form(sealed) || sealed[kMagic.size()] != kVersion ||
      sealed.size() < kHeaderSize + kNonceSize + kTagSize) {
    return std::nullopt;
  }
  const unsigned char* nonce = bytes_of(sealed) + kHeaderSize;
  const unsigned char* body = nonce + kNonceSize;
  const std::size_t body_size = sealed.size() - kHeaderSize - kNonceSize - kTagSize;
  // Copied because the control call below takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string plain(body_size, '\0');
  auto ctx = new_context();
  int written = 0;
  int final_written = 0;
  // The final step compares the tag, so it must follow the call that sets it; until it succeeds,
  // `plain` holds unverified bytes.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &written, bytes_of(sealed), kHeaderSize) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes_of(plain), &written, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes_of(plain) + written, &final_written) != 1) {
    // The failure is reported as no value, so its entries must not linger in OpenSSL's per-thread
    // error queue and surface in a later, unrelated error.
    ERR_clear_error();
    return std::nullopt;
  }
  return plain;
}

}  // namespace kv
