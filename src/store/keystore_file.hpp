#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Renames an unreadable file beside itself with the time as a suffix, so a
// write never destroys what could not be read.
Status move_aside(const std::filesystem::path& file);

}  // namespace kv
