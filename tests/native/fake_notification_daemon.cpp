// A stand-in desktop notification service for the window tests: it owns org.freedesktop.Notifications on the
// session bus and appends the summary and body of every notification it is sent, one JSON object a line, to the
// file named by its argument. It prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/notifications_interface.hpp"

namespace {

// Handed to on_call as its user data. Ids start at 1 because the notification protocol does not
// allow 0 as an id.
struct Daemon {
  std::string log_path;
  guint32 next_id = 1;
};

// Handles every method of the registered interface. Each branch answers the invocation exactly
// once; a call left unanswered would keep its sender waiting until it timed out.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* daemon = static_cast<Daemon*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // Children 3 and 4 of Notify's arguments are the summary and the body. With &s the pointers
    // borrow from `parameters`, so they are not freed and must not be kept after the call.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // The stream is opened and closed for each notification, so the line is in the file before the
    // sender gets its reply. dump() escapes newlines, which keeps one object to one line.
    std::ofstream(daemon->log_path, std::ios::app) << nlohmann::json{{"title", summary}, {"body", body}}.dump() << "\n";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", daemon->next_id++));
  } else if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "kv-fake", "kv", "1", "1.2"));
  } else {
    // A null value sends an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOG_FILE\n", argv[0]);
    return 2;
  }
  Daemon daemon{argv[1]};
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info(
      g_dbus_node_info_new_for_xml(kv::testing::kNotificationsInterfaceXml, nullptr), g_dbus_node_info_unref);
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // The bus callbacks share one user data pointer, so what they need is bundled here. It can live
  // on main's stack because main stays in the loop while they run.
  struct Setup {
    Daemon* daemon;
    GDBusNodeInfo* info;
    GMainLoop* loop;
  } setup{&daemon, info.get(), loop.get()};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* connection, const gchar*, gpointer data) {
        auto* s = static_cast<Setup*>(data);
        // Done when the bus is connected, before the name is requested, so a client that sees the
        // name also finds the object.
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", s->info->interfaces[0], &vtable,
                                          s->daemon, nullptr, nullptr);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::puts("ready");
        // Stdout is usually block buffered when it is a pipe, so without the flush a waiting
        // parent would not see the line.
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) { g_main_loop_quit(static_cast<Setup*>(data)->loop); }, &setup,
      nullptr);
  // Returns only after the name is lost or could not be had, hence the failure status below.
  g_main_loop_run(loop.get());
  return 1;
}
