// A stand-in Secret Service on a private bus, holding one locked key item
// whose unlock prompt the "user" answers after a while.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::testing {

inline constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
inline constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/1";
inline constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/1";
// 64 hex digits, sent as text; the length given in GetSecrets has to follow any change here.
inline constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The order of the interfaces matters: serve() picks them by index, 0 for the service, 1 for the
// item and 2 for the prompt. GDBus itself turns away calls to methods not described here, so a new
// branch in on_call also needs its entry in this text.
inline constexpr const char* kInterfaces = R"XML(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)XML";

// A Secret Service holding one locked key item, whose unlock prompt the
// "user" answers after `prompt_open` by unlocking or dismissing it.
class FakeSecretService {
 public:
  // Starts the private bus, puts the environment back, then runs the service on its own thread. It
  // returns only after that thread has registered its objects and asked for the bus name, so a
  // test can connect at once through address().
  FakeSecretService(std::chrono::milliseconds prompt_open, bool dismiss)
      : prompt_open_(prompt_open), dismiss_(dismiss), bus_(g_test_dbus_new(G_TEST_DBUS_NONE), g_object_unref) {
    // GTestDBus points this process's session bus at the private one and
    // unsets the display: the tests of the real keyring must keep their bus,
    // and the real window its display.
    std::vector<std::pair<const char*, std::string>> kept;
    // Copied into strings, since a pointer from g_getenv may go stale once the environment
    // changes.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) {
      if (const char* value = g_getenv(name)) kept.emplace_back(name, value);
    }
    g_test_dbus_up(bus_.get());
    address_ = g_test_dbus_get_bus_address(bus_.get());
    for (const auto& [name, value] : kept) g_setenv(name, value.c_str(), TRUE);
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, &ready] { serve(ready); });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread is joined before the bus goes down, so it closes its own connection while the bus
  // is still running.
  ~FakeSecretService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_test_dbus_down(bus_.get());
  }

  const std::string& address() const { return address_; }
  int prompts() const { return prompts_; }
  int unlocks() const { return unlocks_; }

 private:
  // Body of the service thread. The fresh context is made the thread's default before anything is
  // registered, because GDBus delivers calls in the context that was the default at registration.
  // Thus on_call, on_property and on_answered all run on this thread, one at a time.
  void serve(std::atomic<bool>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // Opens a connection of its own by address instead of taking the process's shared session bus,
    // which may be the real one. Both flags are needed to talk to a bus daemon, not to a single
    // peer.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    connection_ = connection;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    // There is no setter, since the properties described above can only be read.
    static const GDBusInterfaceVTable vtable = {
        &FakeSecretService::on_call, &FakeSecretService::on_property, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/secrets", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(connection, kItemPath, info->interfaces[1], &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(connection, kPromptPath, info->interfaces[2], &vtable, this, nullptr, nullptr);
    // The name is requested after the objects are registered, so a client that finds the name
    // finds the objects too.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // Set last, as it releases the constructor: loop_ and connection_ are filled in by then. The
    // reference is not used after this, since the flag is a local of the constructor.
    ready = true;
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Serves the service and the item alike; the property names do not overlap, so the name alone
  // decides. Attributes is the one left for the end.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const std::string property = name;
    if (property == "Collections") return g_variant_new_objv(nullptr, 0);
    if (property == "Locked") return g_variant_new_boolean(self->locked_);
    if (property == "Label") return g_variant_new_string("key");
    if (property == "Created" || property == "Modified") return g_variant_new_uint64(0);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "purpose", "keystore-key");
    return g_variant_builder_end(&attributes);
  }

  // Handles all three interfaces by method name alone, as no name occurs twice. A client usually
  // opens a session, searches, finds the item locked, calls Unlock, then Prompt, waits for
  // Completed and asks for the secret. Each branch must answer its invocation exactly once, or the
  // caller would wait until its timeout.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const std::string name = method;
    const char* item[] = {kItemPath, nullptr};
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
      // A client that offers an encrypted session first gets NotSupported and can ask again with
      // "plain", which needs no key exchange here.
      if (g_strcmp0(algorithm, "plain") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
    } else if (name == "SearchItems") {
      // Read once so that both lists agree: the item is in the locked list or the unlocked one,
      // never in both.
      const bool locked = self->locked_;
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(locked ? nullptr : item, locked ? 0 : 1),
                                    g_variant_new_objv(locked ? item : nullptr, locked ? 1 : 0)));
    } else if (name == "Unlock") {
      // Unlocks nothing by itself: the empty list and the prompt path tell the client to call
      // Prompt, and locked_ changes only in on_answered.
      ++self->unlocks_;
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), kPromptPath));
    } else if (name == "Prompt") {
      // Replies at once; the outcome follows later as a signal. A timer instead of a sleep keeps
      // the loop serving other calls while the prompt is open.
      ++self->prompts_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // The user types for a while, then answers.
      GSource* answer = g_timeout_source_new(static_cast<guint>(self->prompt_open_.count()));
      g_source_set_callback(answer, &FakeSecretService::on_answered, self, nullptr);
      // Attached to this thread's own context, the one its loop runs; the global default context
      // would not be served here. The context keeps its own reference, so ours can be dropped.
      g_source_attach(answer, g_main_context_get_thread_default());
      g_source_unref(answer);
    } else if (name == "GetSecrets") {
      // The fields are session, parameters, value and content type. A plain session has no
      // parameters, so that array has length 0; 64 is the number of digits in kKeyHex without the
      // closing zero byte.
      GVariant* secret =
          g_variant_new("(o@ay@ays)", kSessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyHex, 64, 1), "text/plain");
      GVariantBuilder secrets;
      g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
      g_variant_builder_add(&secrets, "{o@(oayays)}", kItemPath, secret);
      GVariant* all = g_variant_builder_end(&secrets);
      // A reply must be a tuple of the out arguments, so the dictionary is wrapped as its only
      // member.
      g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&all, 1));
    } else {
      // Dismiss ends up here, as it is described in the XML but has no branch.
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // The user's answer. The lock is opened before the signal goes out, so a client that searches
  // again on Completed finds the item unlocked. A dismissal leaves the item locked and sends true
  // with an empty list.
  static gboolean on_answered(gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const char* item[] = {kItemPath, nullptr};
    if (!self->dismiss_) self->locked_ = false;
    GVariant* result =
        g_variant_new_variant(g_variant_new_objv(self->dismiss_ ? nullptr : item, self->dismiss_ ? 0 : 1));
    g_dbus_connection_emit_signal(self->connection_, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(b@v)", self->dismiss_, result), nullptr);
    // One answer for each Prompt call: removing the source keeps the timer from firing again.
    return G_SOURCE_REMOVE;
  }

  std::chrono::milliseconds prompt_open_;
  bool dismiss_;
  std::unique_ptr<GTestDBus, decltype(&g_object_unref)> bus_;
  std::string address_;
  std::thread thread_;
  // Set on the service thread before `ready`; the destructor needs the loop to stop it, and
  // on_answered needs the connection to send its signal.
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::atomic<bool> locked_{true};
  // Counted on the service thread while a test may read them from its own, hence atomic.
  std::atomic<int> prompts_{0};
  std::atomic<int> unlocks_{0};
};

}  // namespace kv::testing
