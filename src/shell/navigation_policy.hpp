#pragma once

#include <string_view>

namespace kv {

inline constexpr std::string_view kAppScheme = "kestravale";
inline constexpr std::string_view kAppOrigin = "kestravale://app";

// The page may only ever show our own origin, blank documents, and blob
// documents of it (the preview frame, which the page sandboxes).
bool is_allowed_navigation(std::string_view uri);

// Commands and events are served only to a page of our origin.
bool is_app_page(std::string_view uri);

}  // namespace kv
