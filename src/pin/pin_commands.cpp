/*
 * Sets, checks and reports the PIN, and limits how often it may be guessed. The salt, the hash and
 * the count of failures are entries of one store map; SecurityState holds a second count in
 * memory. A check derives the hash first, then compares and updates both counts while holding the
 * SecurityState lock, so that two checks cannot count as one. The fifth failure in a row erases
 * the session and the credentials but leaves the PIN itself in place.
 */
#include "pin/pin_commands.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>

#include "common/hex.hpp"
#include "common/openssl_error.hpp"
#include "common/unicode_trim.hpp"
#include "pin/pin_hash.hpp"
#include "store/keystore_file.hpp"
#include "store/reserved_keys.hpp"

namespace kv {
namespace {

constexpr std::uint32_t kAttemptLimit = 5;
constexpr std::size_t kMinimumDigits = 6;
constexpr std::size_t kSaltBytes = 16;
constexpr const char* kBadPinText = "Il PIN deve contenere almeno 6 cifre numeriche.";
constexpr const char* kNoPinText = "PIN non configurato.";
constexpr const char* kSessionKey = "session";
constexpr const char* kCredentialsKey = "credentials";

// Expects text that is already trimmed. Only ASCII digits pass, so digits of other scripts are
// refused, and the length in bytes equals the number of digits.
bool is_acceptable_pin(std::string_view pin) {
  return pin.size() >= kMinimumDigits &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stored count of failed attempts. One that is not a count this host
// writes (1 to the limit, in plain digits) was tampered with or damaged: it
// fails closed, one failure short of the wipe, instead of wrapping to 0.
std::uint32_t stored_count(const StoreMap& map) {
  auto it = map.find(std::string(kFailedAttemptsKey));
  if (it == map.end()) return 0;
  const std::string& text = it->second;
  std::uint32_t count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole text must be consumed. "3" gives 3, while "3x", "-1" and "9" all give 4, so that one
  // more wrong PIN reaches the limit of 5.
  bool well_formed = ec == std::errc() && end == text.data() + text.size() && count <= kAttemptLimit;
  return well_formed ? count : kAttemptLimit - 1;
}

// Writes the count into the map; true when that changed the map.
bool put_count(StoreMap& map, std::uint32_t count) {
  const std::string key(kFailedAttemptsKey);
  // Zero is stored as a missing entry, which stored_count reads back as 0.
  if (count == 0) return map.erase(key) > 0;
  auto text = std::to_string(count);
  auto it = map.find(key);
  if (it != map.end() && it->second == text) return false;
  map.insert_or_assign(key, std::move(text));
  return true;
}

// The salt is kept and hashed as hexadecimal text: 16 random bytes become 32 digits.
Result<std::string> random_salt() {
  unsigned char bytes[kSaltBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Result<std::string>::failure(openssl_error_text());
  return bytes_to_hex(bytes, sizeof bytes);
}

// Everything that can fail without the store comes first, so a refused PIN or a failed hash leaves
// the old PIN untouched. Salt, hash and the cleared count go into the map in a single update, as a
// new salt with an old hash would match no PIN.
Status pin_set(SecureStore& store, const AppHandle& app, SecurityState& security, const std::string& pin) {
  std::string_view trimmed = trim_unicode_whitespace(pin);
  if (!is_acceptable_pin(trimmed)) return Status::failure(kBadPinText);
  auto salt = random_salt();
  if (!salt) return Status::failure(salt.error());
  auto hash = derive_pin_hash(trimmed, salt.value());
  if (!hash) return Status::failure(hash.error());
  auto path = vault_store_path(app);
  if (!path) return Status::failure(path.error());
  auto written = store.update(path.value(), [&](StoreMap& map) {
    map.insert_or_assign(std::string(kPinSaltKey), salt.value());
    map.insert_or_assign(std::string(kPinHashKey), hash.value());
    put_count(map, 0);
    return true;
  });
  if (!written) return written;
  // Cleared only after the write succeeded; a failed write returns above with the count in memory
  // unchanged.
  security.failed_attempts.with_lock([](std::uint32_t& count) { count = 0; });
  return ok_status();
}

// A PIN counts as set only when both its hash and its salt are present. Asking for the status also
// raises the count in memory to the stored one, which is how a fresh process takes over earlier
// failures.
Result<PinStatusResponse> pin_status(SecureStore& store, const AppHandle& app, SecurityState& security,
                                     const std::function<bool()>& biometric_available) {
  using Reply = Result<PinStatusResponse>;
  auto path = vault_store_path(app);
  if (!path) return Reply::failure(path.error());
  StoreMap map = store.read_map(path.value());
  PinStatusResponse status;
  status.has_pin = map.count(std::string(kPinHashKey)) && map.count(std::string(kPinSaltKey));
  bool intact = security.failed_attempts.with_lock([&](std::uint32_t& count) {
    count = std::max(count, stored_count(map));
    status.failed_attempts = count;
  });
  if (!intact) return Reply::failure(kPoisonedLockText);
  status.biometric_available = biometric_available();
  return status;
}

// The reply is a success even for a wrong PIN, with valid set to false; failures are kept for a
// missing PIN, a hash or path error and a broken lock. The input is trimmed as in pin_set, or a
// PIN set with surrounding spaces would never match.
Result<PinVerifyResponse> pin_verify(SecureStore& store, const AppHandle& app, SecurityState& security,
                                     const std::string& pin) {
  using Reply = Result<PinVerifyResponse>;
  auto path = vault_store_path(app);
  if (!path) return Reply::failure(path.error());
  StoreMap map = store.read_map(path.value());
  auto salt = map.find(std::string(kPinSaltKey));
  auto stored_hash = map.find(std::string(kPinHashKey));
  if (salt == map.end() || stored_hash == map.end()) return Reply::failure(kNoPinText);
  // The slow derivation runs before the lock is taken, so it does not hold up other users of the
  // count.
  auto computed = derive_pin_hash(trim_unicode_whitespace(pin), salt->second);
  if (!computed) return Reply::failure(computed.error());

  PinVerifyResponse reply;
  bool intact = security.failed_attempts.with_lock([&](std::uint32_t& mirror) {
    const bool matched = hash_texts_equal(computed.value(), stored_hash->second);
    std::uint32_t count = 0;
    bool wipe = false;
    auto written = store.update(path.value(), [&](StoreMap& current) {
      // With 2 failures recorded, a wrong PIN gives 3 and leaves 2 attempts. With 4 it gives 5,
      // which wipes and leaves 0. A match gives 0 and the full 5.
      count = matched ? 0 : std::max(mirror, stored_count(current)) + 1;
      wipe = count >= kAttemptLimit;
      if (!wipe) return put_count(current, count);
      current.erase(kSessionKey);
      current.erase(kCredentialsKey);
      put_count(current, 0);
      return true;
    });
    // A wipe that could not be written keeps the count, so the next failure
    // wipes again.
    mirror = wipe && written ? 0 : count;
    reply.valid = matched;
    reply.remaining_attempts = wipe ? 0 : kAttemptLimit - count;
    reply.wiped = wipe;
  });
  if (!intact) return Reply::failure(kPoisonedLockText);
  return reply;
}

}  // namespace

// Each body holds its own shared pointer to the store, which therefore lives as long as any of
// them. The store is told that a command begins before it is read.
void add_pin_commands(CommandBodies& bodies, std::shared_ptr<SecureStore> store,
                      std::function<bool()> biometric_available) {
  bodies.vault_pin_set = [store](const AppHandle& app, SecurityState& security, const std::string& pin) {
    store->begin_command();
    return pin_set(*store, app, security, pin);
  };
  bodies.vault_pin_status = [store, biometric_available](const AppHandle& app, SecurityState& security) {
    store->begin_command();
    return pin_status(*store, app, security, biometric_available);
  };
  bodies.vault_pin_verify = [store](const AppHandle& app, SecurityState& security, const std::string& pin) {
    store->begin_command();
    return pin_verify(*store, app, security, pin);
  };
}

// Memory is cleared even when no store path is found. A count still in the store would then apply
// again at the next status or check, where the larger one wins.
void reset_failed_attempts(SecureStore& store, const AppHandle& app, SecurityState& security) {
  security.failed_attempts.with_lock([&](std::uint32_t& count) {
    count = 0;
    auto path = vault_store_path(app);
    if (path) store.update(path.value(), [](StoreMap& map) { return put_count(map, 0); });
  });
}

}  // namespace kv
