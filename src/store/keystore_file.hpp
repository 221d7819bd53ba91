#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "host/command_types.hpp"

namespace kv {

// The per-user configuration directory joined with "kv_keystore.json". The
// directory is created with its missing parents, owner-only (0700).
Result<std::filesystem::path> vault_store_path(const AppHandle& app);

// The file's bytes; nothing when it is missing. Other read failures give the
// system's text.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& file);

// Replaces `file` with `bytes` in one move: a 0600 temporary file in the same
// directory is written, synced and renamed over it, then the directory is
// synced. On failure the old file is untouched and the system's text returned.
Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// An exclusive advisory lock on a file beside the keystore ("<file>.lock",
// created 0600), held while it lives. Every process that changes the
// keystore takes it around its whole read-modify-write, so two processes
// never lose each other's updates; readers need none, since a write replaces
// the file in one rename.
class KeystoreLock {
 public:
  static Result<KeystoreLock> acquire(const std::filesystem::path& file);
  KeystoreLock(KeystoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  KeystoreLock& operator=(KeystoreLock&&) = delete;
  KeystoreLock(const KeystoreLock&) = delete;
  KeystoreLock& operator=(const KeystoreLock&) = delete;
  ~KeystoreLock();

 private:
  explicit KeystoreLock(int fd) : fd_(fd) {}
  int fd_;
};

// Renames an unreadable file beside itself with the time as a suffix, so a
// write never destroys what could not be read.
Status move_aside(const std::filesystem::path& file);

}  // namespace kv
