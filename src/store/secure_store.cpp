/*
 * Keeps a string map in a file that is sealed on every write with a key from the key source. An
 * update loads the file into a snapshot, changes a copy of the map and saves it, with the
 * snapshot's state deciding whether writing is allowed and whether the old file is moved aside
 * first. One mutex guards the cached key and serialises the calls within the process; updates also
 * hold the lock between processes.
 */
#include "store/secure_store.hpp"

#include "store/keystore_file.hpp"
#include "store/plain_form.hpp"
#include "store/sealed_form.hpp"

namespace kv {
namespace {

constexpr const char* kKeyringPrefix = "System keyring unavailable, the keystore was not written: ";

}  // namespace

SecureStore::SecureStore(std::unique_ptr<KeySource> keys) : keys_(std::move(keys)) {}

StoreMap SecureStore::read_map(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // The state is dropped here: an unreadable file or a key out of reach gives an empty map.
  return load(file).map;
}

Status SecureStore::update(const std::filesystem::path& file, const std::function<bool(StoreMap&)>& change) {
  std::lock_guard lock(mutex_);
  // Taken before the load and held until the save returns, so the map being changed cannot go
  // stale.
  auto across_processes = KeystoreLock::acquire(file);
  if (!across_processes) return Status::failure(across_processes.error());
  Snapshot before = load(file);
  StoreMap map = before.map;
  // When `change` returns false nothing is written, even if it altered its copy.
  if (!change(map)) return ok_status();
  return save(file, map, before);
}

SecureStore::Snapshot SecureStore::load(const std::filesystem::path& file) {
  Snapshot snapshot;
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    snapshot.state = FileState::unreadable;
    return snapshot;
  }
  if (!bytes.value()) return snapshot;
  std::optional<std::string> plain;
  if (is_sealed_form(*bytes.value())) {
    auto key = cached_key();
    if (!key) {
      snapshot.state = FileState::key_out_of_reach;
      snapshot.key_error = key.error();
      return snapshot;
    }
    // With no key in the keyring, or one that does not fit, `plain` stays empty and the file
    // counts as unreadable, unlike a failed lookup, which blocks writing.
    if (key.value()) plain = unseal(*key.value(), *bytes.value());
  } else {
    // Plain JSON is accepted as it stands; since save seals everything, the next change converts
    // the file.
    plain = std::move(*bytes.value());
  }
  auto map = plain ? from_plain_form(*plain) : std::nullopt;
  if (!map) {
    snapshot.state = FileState::unreadable;
    return snapshot;
  }
  snapshot.map = std::move(*map);
  snapshot.state = FileState::readable;
  return snapshot;
}

Status SecureStore::save(const std::filesystem::path& file, const StoreMap& map, const Snapshot& before) {
  // The file may be intact behind a key that cannot be fetched now, so it must not be replaced.
  if (before.state == FileState::key_out_of_reach) return Status::failure(kKeyringPrefix + before.key_error);
  auto plain = to_plain_form(map);
  if (!plain) return Status::failure(plain.error());
  auto key = key_for_writing();
  if (!key) return Status::failure(kKeyringPrefix + key.error());
  auto sealed = seal(key.value(), plain.value());
  if (!sealed) return Status::failure(sealed.error());
  // Done only once the new content is sealed, so a key or sealing failure leaves the old file
  // under its name.
  if (before.state == FileState::unreadable) {
    if (auto moved = move_aside(file); !moved) return moved;
  }
  return replace_file_atomically(file, sealed.value());
}

Result<std::optional<StoreKey>> SecureStore::cached_key() {
  if (key_) return key_;
  auto found = keys_->find();
  // Only a real key is cached; a failure or an absent key is asked for again next time.
  if (found && found.value()) key_ = found.value();
  return found;
}

Result<StoreKey> SecureStore::key_for_writing() {
  auto found = cached_key();
  if (!found) return Result<StoreKey>::failure(found.error());
  if (found.value()) return *found.value();
  auto fresh = StoreKey::random();
  if (!fresh) return fresh;
  // The key must be in the keyring before anything is sealed with it, or the file could not be
  // opened after a restart.
  if (auto saved = keys_->save(fresh.value()); !saved) return Result<StoreKey>::failure(saved.error());
  key_ = fresh.value();
  return fresh;
}

}  // namespace kv
