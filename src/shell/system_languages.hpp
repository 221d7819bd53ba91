#pragma once

#include <string>
#include <vector>

namespace kv {

// Locale names ("de_AT.UTF-8", "C") as web languages ("de-AT"), in order,
// without duplicates or the C locale.
std::vector<std::string> web_languages_from_locales(const std::vector<std::string>& locales);

}  // namespace kv
