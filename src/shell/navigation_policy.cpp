#include "shell/navigation_policy.hpp"

#include <string>

namespace kv {

bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_allowed_navigation(std::string_view uri) {
  if (is_app_page(uri)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  const std::string blob_prefix = "blob:" + std::string(kAppOrigin) + "/";
  return uri.starts_with(blob_prefix);
}

}  // namespace kv
