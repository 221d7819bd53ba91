#pragma once

#include <string>
#include <string_view>

namespace kv {

// The file name offered in the save dialog for a name the page suggested: its
// last path component without control characters or surrounding blanks;
// "document" when nothing usable is left or the name is "." or "..".
std::string safe_download_name(std::string_view suggested);

}  // namespace kv
