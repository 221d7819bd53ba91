#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace kv {

// The window title for a page title: while the page shows an unread count as "(n) " in front, the window shows the
// same count in front of its configured title, "99+" for a larger count like the chat tab's badge; any other page
// title leaves the configured one.
std::string window_title_for(std::string_view page_title, std::string_view configured);

// Keeps the window's title following the page title of the view by that rule.
void follow_page_title(WebKitWebView* view, GtkWindow* window, const std::string& configured);

}  // namespace kv
