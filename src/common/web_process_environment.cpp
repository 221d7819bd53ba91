/*
 * Sets variables for the web process, remembers their names in one static list, and filters those
 * names out of the environment built for other programs.
 */
#include "common/web_process_environment.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kv {
namespace {

std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_for_web_process(const char* name, const char* value) {
  // A variable the user set to an empty text also counts as set, and stays visible to programs.
  if (std::getenv(name) != nullptr) return;
  ::setenv(name, value, 1);
  names_set().emplace_back(name);
}

std::vector<std::string> environment_for_programs() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool ours = false;
    for (const auto& set : names_set()) ours = ours || name == set;
    if (!ours) entries.emplace_back(text);
  }
  return entries;
}

}  // namespace kv
