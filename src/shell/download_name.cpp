#include "shell/download_name.hpp"

namespace kv {

std::string safe_download_name(std::string_view suggested) {
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) name.push_back(c);
  }
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "document";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "document";
  return name;
}

}  // namespace kv
