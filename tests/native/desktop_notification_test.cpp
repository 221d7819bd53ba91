/*
 * Puts a fake notification service on the session bus and checks what show_desktop_notification
 * sends to it. The service runs a GLib loop on its own thread; its constructor waits until the bus
 * name is owned or the attempt has failed, and the test then sends and waits for the Notify
 * handler to store its arguments. Both threads share ready_ and shown_ under mutex_ and signal
 * changes through changed_. The destructor stops the loop and joins the thread.
 */
#include "bridges/desktop_notification.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/gobject_ptr.hpp"
#include "support/notifications_interface.hpp"

namespace kv {
namespace {

// Holds copies of the Notify arguments at positions 2, 3 and 4, plus the desktop-entry hint, which
// is left empty when the caller sends none.
struct Shown {
  std::string app_icon;
  std::string summary;
  std::string body;
  std::string desktop_entry;
};

// A notification service on the session bus that records what it is asked
// to show, served from its own thread.
class FakeNotificationService {
 public:
  FakeNotificationService()
      : context_(g_main_context_new(), &g_main_context_unref),
        loop_(g_main_loop_new(context_.get(), FALSE), &g_main_loop_unref) {
    // Started in the body, when all members exist: mutex_ and changed_ are declared after thread_,
    // so a thread started in the initialiser list could use them before they are constructed.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // Waits for either outcome, so a failed registration ends the wait as well. After ten seconds
    // with no answer, ready() reports false.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_.has_value(); });
  }
  ~FakeNotificationService() {
    // Passes the quit to the thread that iterates the context. The join then lets serve give up
    // the name and pop the context before the members go.
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get());
    thread_.join();
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return ready_.value_or(false);
  }

  std::optional<Shown> wait_for_notification() {
    std::unique_lock lock(mutex_);
    // shown_ is not cleared afterwards, so a second wait on the same service would return the
    // first notification at once.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return shown_.has_value(); });
    return shown_;
  }

 private:
  void serve() {
    // Must come before the registration and the name request: GDBus delivers their callbacks to
    // the context that is the thread's default at that moment, and this is the one the loop below
    // runs.
    g_main_context_push_thread_default(context_.get());
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info(
        g_dbus_node_info_new_for_xml(kv::testing::kNotificationsInterfaceXml, nullptr), &g_dbus_node_info_unref);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationService::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that finds the name also
    // finds the object.
    bool registered = bus && info &&
                      g_dbus_connection_register_object(bus.get(), "/org/freedesktop/Notifications",
                                                        info->interfaces[0], &vtable, this, nullptr, nullptr) > 0;
    guint owner = 0;
    if (registered) {
      owner = g_bus_own_name_on_connection(
          bus.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeNotificationService*>(self)->set_ready(true);
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeNotificationService*>(self)->set_ready(false);
          },
          this, nullptr);
    } else {
      // Without this the constructor would sit out its full ten seconds before reporting the
      // failure.
      set_ready(false);
    }
    g_main_loop_run(loop_.get());
    if (owner) g_bus_unown_name(owner);
    g_main_context_pop_thread_default(context_.get());
  }

  void set_ready(bool ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
    changed_.notify_all();
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationService*>(data);
    const std::string name = method;
    if (name == "Notify") {
      const gchar* icon = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      const gchar* entry = nullptr;
      // The & in the format borrows the string from the variant instead of copying it. The strings
      // are therefore copied into Shown before `hints` is released and the call is answered.
      g_variant_get_child(parameters, 2, "&s", &icon);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      GVariant* hints = g_variant_get_child_value(parameters, 6);
      g_variant_lookup(hints, "desktop-entry", "&s", &entry);
      {
        std::lock_guard lock(self->mutex_);
        self->shown_ = Shown{icon, summary, body, entry ? entry : ""};
        self->changed_.notify_all();
      }
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      // Announcing body-markup means the body is read as markup, which is why the test expects it
      // escaped and the summary unchanged.
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "kv", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Empty until the outcome is known, then true once the name is owned or false if it was refused
  // or lost.
  std::optional<bool> ready_;
  std::optional<Shown> shown_;
};

TEST(DesktopNotification, TitleAndBodyReachTheServiceAsDataWithTheBodyMarkupEscaped) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "no session bus: run the tests inside scripts/desktop-session.sh";
  FakeNotificationService service;
  ASSERT_TRUE(service.ready());
  show_desktop_notification("Anna <b>Rossi</b>", "2 nuovi messaggi <i>da</i> \"Bo\" & co\n", "eu.kestravale.test");
  auto shown = service.wait_for_notification();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->summary, "Anna <b>Rossi</b>");
  EXPECT_EQ(shown->body, "2 nuovi messaggi &lt;i&gt;da&lt;/i&gt; &quot;Bo&quot; &amp; co\n");
  EXPECT_EQ(shown->app_icon, "eu.kestravale.test");
  EXPECT_EQ(shown->desktop_entry, "eu.kestravale.test");
}

}  // namespace
}  // namespace kv
