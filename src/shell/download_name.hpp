#pragma once

#include <string>
#include <string_view>

namespace kv {

// The file name offered in the save dialog for a name the page suggested: its
// last path component without control characters, direction controls,
// invisible characters or surrounding blanks, at most 255 bytes long (the part before the extension
// is shortened, never cutting a character); "document" when nothing usable
// is left or the name is "." or "..".
std::string safe_download_name(std::string_view suggested);

}  // namespace kv
