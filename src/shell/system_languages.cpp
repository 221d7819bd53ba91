/*
 * Reduces system locale names to web language tags, keeping first-seen order.
 */
#include "shell/system_languages.hpp"

#include <algorithm>

namespace kv {

std::vector<std::string> web_languages_from_locales(const std::vector<std::string>& locales) {
  std::vector<std::string> out;
  for (std::string name : locales) {
    // Cut before the duplicate check, so "de_DE.UTF-8" and "de_DE@euro" give one "de-DE".
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace kv
