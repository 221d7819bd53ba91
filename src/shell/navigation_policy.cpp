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
  // No inline frame documents: a srcdoc frame shares our origin and could
  // reach the page's host object through its parent.
  if (uri == "about:blank") return true;
  const std::string blob_prefix = "blob:" + std::string(kAppOrigin) + "/";
  return uri.starts_with(blob_prefix);
}

}  // namespace kv
