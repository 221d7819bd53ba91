#include "bridges/desktop_notification.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <thread>

#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

constexpr const char* kApplicationName = "Kestravale Desktop";

// libnotify keeps process-wide state that is not safe to touch from two
// threads at once.
std::mutex& notify_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string notification_body_markup(const std::string& body) {
  GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
  return escaped.get();
}

void show_desktop_notification(const std::string& title, const std::string& body, const std::string& app_id) {
  std::thread([title, markup = notification_body_markup(body), app_id] {
    std::lock_guard lock(notify_mutex());
    if (!notify_is_initted() && !notify_init(kApplicationName)) return;
    // The installed icon and desktop entry are both named for the application.
    GObjectPtr<NotifyNotification> notification(
        notify_notification_new(title.c_str(), markup.c_str(), app_id.empty() ? nullptr : app_id.c_str()));
    if (!app_id.empty()) notify_notification_set_hint_string(notification.get(), "desktop-entry", app_id.c_str());
    notify_notification_show(notification.get(), nullptr);
  }).detach();
}

}  // namespace kv
