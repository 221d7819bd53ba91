#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "store/store_key.hpp"
#include "store/store_map.hpp"

namespace kv {

// The keystore file, protected at rest: AES-256-GCM under a key kept by a
// KeySource, which is asked once per process and then remembered. A file in
// the plain form is still read and is sealed by the next write. One lock
// serialises every access, so commands on other threads (the biometric
// prompt) cannot interleave a read-modify-write; an advisory lock beside the
// file does the same between processes.
class SecureStore {
 public:
  explicit SecureStore(std::unique_ptr<KeySource> keys);

  // Called as each command of the page begins, before its reads and writes.
  void begin_command() { keys_->begin_command(); }

  // Never fails: a missing, unreadable or malformed file, or one whose key
  // cannot be had, reads as empty.
  StoreMap read_map(const std::filesystem::path& file);

  // Reads the map, lets `change` edit it, and writes it back when `change`
  // returns true. A file that could not be read is moved aside first, and
  // nothing is written while the key is out of reach, so no entry is ever
  // dropped unseen.
  Status update(const std::filesystem::path& file, const std::function<bool(StoreMap&)>& change);

 private:
  enum class FileState { absent, readable, unreadable, key_out_of_reach };
  struct Snapshot {
    StoreMap map;
    FileState state = FileState::absent;
    std::string key_error;
  };

  Snapshot load(const std::filesystem::path& file);
  Status save(const std::filesystem::path& file, const StoreMap& map, const Snapshot& before);
  Result<std::optional<StoreKey>> cached_key();
  Result<StoreKey> key_for_writing();

  std::mutex mutex_;
  std::unique_ptr<KeySource> keys_;
  std::optional<StoreKey> key_;
};

}  // namespace kv
