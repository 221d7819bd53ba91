#pragma once

#include <string>

namespace kv {

// Hands a notification to the desktop notification service (libnotify) on
// a worker, so a slow service never holds the window. The title is plain
// text to the service; the body may carry markup, so it is escaped and shows
// as written. It carries the application's icon and desktop entry, both named
// `app_id` (the application identifier). Failures stay silent.
void show_desktop_notification(const std::string& title, const std::string& body, const std::string& app_id);

// The body as the service receives it.
std::string notification_body_markup(const std::string& body);

}  // namespace kv
