/*
 * Runs a single-window GTK application around a WebKitGTK view. Shell::build prepares what needs
 * no window and connects the application's "activate" signal; once run() starts the main loop,
 * that signal leads to open_main_window, which makes the web context, the view and the window in
 * that order. Signal handlers share one Impl, passed as a bare pointer, so it has to outlive the
 * widgets and the loop. Its window and view pointers turn null when the window is destroyed, and
 * code that may run later tests them. Events from the hub reach the page through emit_to_page
 * until run() detaches the hub.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/gobject_ptr.hpp"
#include "shell/app_dialogs.hpp"
#include "shell/command_bridge.hpp"
#include "shell/display_backend.hpp"
#include "shell/download_handler.hpp"
#include "shell/embedded_scheme.hpp"
#include "shell/host_object_script.hpp"
#include "shell/host_texts.hpp"
#include "shell/instance_id.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_habits_script.hpp"
#include "shell/system_languages.hpp"
#include "shell/web_extension_dir.hpp"
#include "shell/web_view_facilities.hpp"
#include "shell/window_title.hpp"

namespace kv {

// Lives on the heap, so its address stays the same when its owner moves from build into the Shell;
// handlers and callbacks hold that address.
struct Shell::Impl {
  ApplicationContext context;
  CommandHandler commands;
  WindowEventCallback window_events;
  // Borrowed from the caller of build: the hub must still exist when run() ends, because run()
  // detaches from it.
  EventHub* events = nullptr;
  ShellOptions options;
  // Points into `context.windows` above, so that list must not change once this is set.
  const WindowSettings* settings = nullptr;
  BridgeTarget bridge;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<GdkPixbuf> icon;
  GObjectPtr<GtkApplication> app;
  GObjectPtr<GSimpleAction> about;
  // A starting value; create_web_context replaces it with the system's language, and the page's
  // own choice may replace that later.
  HostLanguage language{"it"};
  // Neither pointer owns anything: GTK keeps the toplevel window, and the window keeps the view it
  // contains. The "destroy" handler in open_main_window clears both.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

// Answers questions about the window's state at the moment they are asked. A window that is not
// realized has no GdkWindow yet, and the answer is then empty rather than a guess.
class GtkWindowQuery final : public WindowQuery {
 public:
  explicit GtkWindowQuery(GtkWidget* window) : window_(window) {}
  std::optional<bool> is_minimized() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return std::nullopt;
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  std::optional<bool> is_visible() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return std::nullopt;
    // Both tests are needed: the first is GTK's own flag on the widget, the second tells whether
    // the window is mapped on the display.
    return gtk_widget_get_visible(window_) && gdk_window_is_visible(gdk);
  }

 private:
  GtkWidget* window_;
};

// The query lives on this stack frame, so the callback may use it during the call but must not
// keep it.
void report_window_event(Shell::Impl* impl, WindowEventKind kind) {
  if (!impl->window_events) return;
  GtkWindowQuery query(impl->window);
  impl->window_events(query, kind);
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  report_window_event(static_cast<Shell::Impl*>(data), WindowEventKind::FocusLost);
  // FALSE here and in the next two handlers lets GTK go on with its own handling of the event.
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  report_window_event(static_cast<Shell::Impl*>(data), WindowEventKind::FocusGained);
  return FALSE;
}

// GTK sends this event for a move as well as for a new size, so Resized can be reported with the
// size unchanged.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  report_window_event(static_cast<Shell::Impl*>(data), WindowEventKind::Resized);
  return FALSE;
}

// Sends an event and does not wait: with no completion callback, the result of the script is not
// looked at. An event that comes before the view exists or after it is gone is dropped. Both
// strings must be valid UTF-8, as g_variant_new_string requires.
void emit_to_page(Shell::Impl* impl, const std::string& event, const std::string& payload) {
  if (impl->view == nullptr) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  // The first null after the arguments is the script world: it selects the page's default one,
  // where kHostObjectScript defines the object this script looks up.
  webkit_web_view_call_async_javascript_function(impl->view, kDispatchEventScript, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Connected to the window, so it runs before the focused widget sees the key. FALSE passes the key
// on; TRUE for F1 keeps it from the page.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    // The view still gets the key: the page hears it itself unless a frame has the focus.
    emit_to_page(impl, kEscapeKeyEvent, "");
    return FALSE;
  }
  if (event->keyval != GDK_KEY_F1) return FALSE;
  // Goes through the action rather than straight to the panel, so F1 and the context menu, which
  // is given the same action, end in one handler.
  g_action_activate(G_ACTION(impl->about.get()), nullptr);
  return TRUE;
}

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to the default handling.
// Requests for a new window are refused whatever their address, and a navigation with no address
// is refused too.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_allowed_navigation(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The host captures the microphone itself; the page gets no device,
  // location or notification access of its own.
  webkit_permission_request_deny(request);
  return TRUE;
}

void reset_page_state(Shell::Impl* impl) {
  if (impl->options.on_page_reset) impl->options.on_page_reset();
}

// Runs for the first load and for reloads alike. After a crash of the web process the reset
// therefore happens twice, once from the termination and once from the reload it starts, so the
// callback must bear repeated calls.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) reset_page_state(static_cast<Shell::Impl*>(data));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  reset_page_state(static_cast<Shell::Impl*>(data));
  // Ended by the host itself only when the window closes.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

// Closes the window and with it the application. The page's work (its polls
// and the requests they start) ends first, with its process, so nothing of it
// reaches the engine's network session after the view and the session are
// gone.
void close_main_window(Shell::Impl* impl) {
  // A second close finds the pointer already cleared by the "destroy" handler and does nothing.
  if (impl->window == nullptr) return;
  if (impl->view) webkit_web_view_terminate_web_process(impl->view);
  gtk_widget_destroy(impl->window);
}

// A close of the view (the automation session ending it, or the page closing
// itself).
void on_view_close(WebKitWebView*, gpointer data) { close_main_window(static_cast<Shell::Impl*>(data)); }

// The user closes the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  close_main_window(static_cast<Shell::Impl*>(data));
  // The window is already destroyed at this point; TRUE stops GTK's default handler, which would
  // destroy it again.
  return TRUE;
}

// Gives the session the view that is already open instead of a new one. WebKit requires such a
// view to be marked as controlled by automation, which create_web_view does when it constructs it.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<Shell::Impl*>(data)->view);
}

// The name and version are what the driver compares with the browser its client asked for. They
// have to be set within this signal, because WebKit ignores them once the session is fully
// created.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.package.name.c_str());
  webkit_application_info_set_version(info, impl->context.package.version.major, impl->context.package.version.minor,
                                      impl->context.package.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

// Values that are not strings are dropped here, and HostLanguage::set drops unknown codes, so a
// message can do no more than switch between the existing tables.
void on_language_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr code(jsc_value_to_string(value));
  static_cast<Shell::Impl*>(data)->language.set(code.get());
}

void add_user_script(WebKitUserContentManager* manager, const char* source) {
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr),
      &webkit_user_script_unref);
  // The manager takes its own reference, so the one held here can be released on return.
  webkit_user_content_manager_add_script(manager, script.get());
}

// GLib owns the array, so the names are copied. They come in order of preference, and that order
// matters because the first web language decides the dialogs' language.
std::vector<std::string> system_locale_names() {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  return names;
}

// Has to run before create_web_view, since a view gets its context at construction. The folders,
// languages, extension directory and scheme are all set up here, before anything is loaded.
GObjectPtr<WebKitWebContext> create_web_context(Shell::Impl* impl) {
  const std::string& id = impl->context.config.identifier;
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                                               "base-cache-directory", cache_dir.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));

  auto languages = web_languages_from_locales(system_locale_names());
  impl->language = HostLanguage(host_language_from_locales(languages));
  // These pointers borrow from `languages`, which must stay unchanged until the call below has
  // read them. The list ends with a null, as WebKit expects; with no languages the call is skipped
  // and the engine keeps its default.
  std::vector<const gchar*> list;
  for (const auto& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  if (!languages.empty()) webkit_web_context_set_preferred_languages(context.get(), list.data());

  const std::string extensions = web_extension_dir();
  // WebKit ignores this directory once something has been loaded in the context. The extension
  // found there provides the command channel that kHostObjectScript needs to define the host
  // object.
  webkit_web_context_set_web_extensions_directory(context.get(), extensions.c_str());
  register_embedded_scheme(context.get(), impl->context);
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), impl);
  }
  return context;
}

// Builds the view with its scripts, settings and handlers, but loads nothing. The result is a
// floating reference, which the window takes over when the view is added to it.
WebKitWebView* create_web_view(Shell::Impl* impl) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  impl->bridge.permissions = &impl->context.permissions;
  impl->bridge.window_label = impl->settings->label;
  impl->bridge.commands = impl->commands;
  add_user_script(content.get(), kHostObjectScript);
  add_user_script(content.get(), kPageHabitsScript);
  // The part after "::" limits the signal to this one handler name. It is connected before the
  // name is registered, so no message can arrive unheard.
  const std::string language_signal = std::string("script-message-received::") + kLanguageMessageHandler;
  g_signal_connect(content.get(), language_signal.c_str(), G_CALLBACK(on_language_message), impl);
  webkit_user_content_manager_register_script_message_handler(content.get(), kLanguageMessageHandler);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), impl->settings->devtools);
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  // The page only ever writes to the clipboard, from a click, which needs no
  // script access to it.
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  enable_call_facilities(settings.get());

  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  // The context, content manager, policies and automation flag can be given only at construction,
  // so they must be complete by now.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context.get(), "user-content-manager",
                                   content.get(), "settings", settings.get(), "website-policies", policies.get(),
                                   "is-controlled-by-automation", impl->options.automation ? TRUE : FALSE, nullptr));
  // The view is filled in before the bridge is installed, as the target is passed on at the next
  // line.
  impl->bridge.view = view;
  install_command_bridge(impl->bridge);
  // The address of the language is passed, not its texts, so a later change by the page is visible
  // through the same pointer.
  install_script_dialogs(view, &impl->context.config.product_name, &impl->language);
  install_app_context_menu(view, &impl->context.package.name, &impl->language, G_ACTION(impl->about.get()));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), impl);
  install_permission_answers(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), impl);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), impl);
  refuse_printing(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl);
  return view;
}

// The first pixbuf merely points at the icon's bytes; the copy has pixels of its own and does not
// depend on them. A pixel takes four bytes (RGB and alpha), hence a row length of four times the
// width.
GObjectPtr<GdkPixbuf> icon_pixbuf(const WindowIcon& icon) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                                        kIconSize * 4, nullptr, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_copy(pixbuf.get()));
}

// Called from "activate" while no window exists. The address is loaded last, when the handlers for
// policy, downloads, keys and closing are all in place.
void open_main_window(Shell::Impl* impl) {
  impl->web_context = create_web_context(impl);
  impl->view = create_web_view(impl);

  const WindowSettings& s = *impl->settings;
  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_application(window, impl->app.get());
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_role(window, s.label.c_str());
  gtk_window_set_default_size(window, s.width, s.height);
  GdkGeometry hints{};
  hints.min_width = s.min_width;
  hints.min_height = s.min_height;
  // The mask makes GTK read the minimum size alone; the other fields of the hints stay zero and
  // are ignored.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_position(window, s.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl->view));
  follow_page_title(impl->view, window, s.title);
  GCharPtr export_records(
      g_build_filename(g_get_user_data_dir(), impl->context.config.identifier.c_str(), "exports", nullptr));
  install_download_handler(impl->web_context.get(), window, &impl->language, impl->options.automation,
                           export_records.get(),
                           [impl](const std::string& reason) { emit_to_page(impl, kExportFailedEvent, reason); });
  if (impl->options.exports) {
    // This callback can be called after the window has closed, hence the test inside it.
    impl->options.exports->attach([impl] {
      if (impl->window) cancel_page_exports(impl->web_context.get(), GTK_WINDOW(impl->window));
    });
  }

  // The one place that clears the two pointers, whichever way the window ends. The unary plus
  // turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     impl->window = nullptr;
                     impl->view = nullptr;
                   }),
                   impl);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), impl);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), impl);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), impl);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), impl);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), impl);

  gtk_widget_show_all(impl->window);
  const std::string start = std::string(kAppOrigin) + "/" + s.url;
  webkit_web_view_load_uri(impl->view, start.c_str());
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
Shell::~Shell() = default;

// Prepares the application without opening a window; it fails when no window is configured or the
// display cannot be opened. The order counts: GDK heeds the allowed backends only before the
// display is opened, so they are chosen ahead of gtk_init_check.
Result<std::unique_ptr<Shell>> Shell::build(const ApplicationContext& context, CommandHandler commands,
                                            WindowEventCallback window_events, EventHub& events, ShellOptions options) {
  using R = Result<std::unique_ptr<Shell>>;
  if (context.windows.empty()) return R::failure("no window is configured");
  const auto backend = choose_display_backend([](const char* name) -> std::optional<std::string> {
    const char* value = g_getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (backend.allowed) gdk_set_allowed_backends(backend.allowed->c_str());
  if (backend.warning) std::fprintf(stderr, "%s\n", backend.warning->c_str());
  prefer_cpu_painting();
  g_set_prgname(context.config.identifier.c_str());
  g_set_application_name(context.package.name.c_str());
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller can
  // report the error.
  if (!gtk_init_check(nullptr, nullptr)) return R::failure("failed to open the display");

  auto impl = std::make_unique<Impl>();
  impl->context = context;
  impl->commands = std::move(commands);
  impl->window_events = std::move(window_events);
  impl->events = &events;
  impl->options = options;
  // Taken from the copy inside Impl, not from the caller's context, which may be gone by the time
  // the window opens. The check for an empty list above makes front() valid.
  impl->settings = &impl->context.windows.front();
  impl->icon = icon_pixbuf(impl->context.icon);
  gtk_window_set_default_icon(impl->icon.get());
  apply_dialog_settings();

  // One instance per user session: a second launch only activates this one.
  const char* instance = g_getenv("KV_TEST_INSTANCE");
  const std::string bus_id = application_bus_id(impl->context.config.identifier, options.automation,
                                                instance ? std::optional<std::string>(instance) : std::nullopt);
  impl->app.reset(gtk_application_new(bus_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  impl->about.reset(g_simple_action_new("about", nullptr));
  // Taken before the unique_ptr is moved into the Shell; the move leaves the object where it is,
  // so the handlers' pointer stays good.
  Impl* raw = impl.get();
  g_signal_connect(impl->about.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     if (impl->window)
                       show_about_panel(GTK_WINDOW(impl->window), impl->context, impl->language.texts());
                   }),
                   raw);
  g_action_map_add_action(G_ACTION_MAP(impl->app.get()), G_ACTION(impl->about.get()));
  // The first activation opens the window. A later launch with the same bus name activates this
  // process instead, and the existing window is brought to the front.
  g_signal_connect(impl->app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     if (impl->window) {
                       gtk_window_present(GTK_WINDOW(impl->window));
                       return;
                     }
                     open_main_window(impl);
                   }),
                   raw);
  // Attached before the window exists; until then emit_to_page finds no view and drops the events.
  events.attach([raw](const std::string& event, const std::string& payload) { emit_to_page(raw, event, payload); });

  return R(std::make_unique<Shell>(std::move(impl)));
}

int Shell::run() {
  // No command-line arguments are passed, so GApplication simply activates. The call blocks until
  // the application ends.
  const int status = g_application_run(G_APPLICATION(impl_->app.get()), 0, nullptr);
  // The attached function holds a bare pointer to Impl, so it is removed before the Shell can be
  // destroyed.
  impl_->events->attach(nullptr);
  return status;
}

}  // namespace kv
