#include "shell/window_title.hpp"

#include <glib-object.h>

#include <algorithm>
#include <string>

namespace kv {

namespace {

constexpr const char* kConfiguredTitleKey = "kv-configured-title";

// Counts above this show as "99+", as the chat tab's badge does.
constexpr unsigned kMaxShownCount = 99;
// More digits than any real count: such a prefix is not one.
constexpr std::size_t kMaxCountDigits = 9;

// The "(n) " prefix of a page title as the window shows it; empty when the
// title has none.
std::string count_prefix(std::string_view title) {
  if (title.size() < 4 || title.front() != '(') return {};
  std::size_t end = 1;
  while (end < title.size() && title[end] >= '0' && title[end] <= '9') ++end;
  const std::size_t digits = end - 1;
  if (digits == 0 || digits > kMaxCountDigits || title.substr(end, 2) != ") ") return {};
  const unsigned long count = std::stoul(std::string(title.substr(1, digits)));
  std::string prefix(1, '(');
  prefix.append(std::to_string(std::min<unsigned long>(count, kMaxShownCount)));
  if (count > kMaxShownCount) prefix.push_back('+');
  prefix.append(") ");
  return prefix;
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const auto* configured = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kConfiguredTitleKey));
  const char* page_title = webkit_web_view_get_title(view);
  const std::string title = window_title_for(page_title ? page_title : "", configured ? configured : "");
  gtk_window_set_title(GTK_WINDOW(data), title.c_str());
}

}  // namespace

std::string window_title_for(std::string_view page_title, std::string_view configured) {
  std::string title = count_prefix(page_title);
  title.append(configured);
  return title;
}

void follow_page_title(WebKitWebView* view, GtkWindow* window, const std::string& configured) {
  g_object_set_data_full(G_OBJECT(view), kConfiguredTitleKey, g_strdup(configured.c_str()), g_free);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);
}

}  // namespace kv
