/*
 * Supplies the fixed facts the application starts with and answers two separate questions about
 * built-in commands. generated_context fills one ApplicationContext from build-time macros,
 * literals, the drawn icon and the caller's asset table. is_builtin_command tells whether a group
 * has a command at all, while PermissionTable::allows tells whether a given window was granted it.
 * Neither consults the other, so a caller that needs both answers must ask both.
 */
#include "app_config.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "product_icon.hpp"

#ifndef KV_APP_IDENTIFIER
// Used only when the build does not define the macro itself; the same holds for the two below.
#define KV_APP_IDENTIFIER "eu.kestravale.desktop"
#endif
#ifndef KV_PRODUCT_NAME
#define KV_PRODUCT_NAME "Kestravale"
#endif
#ifndef KV_PRODUCT_DESCRIPTION
#define KV_PRODUCT_DESCRIPTION "Kestravale Post-Quantum Desktop Client (macOS, Windows, Linux)"
#endif

namespace kv {
namespace {

struct BuiltinGroup {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// Command names repeat between groups, as "new" does in image, menu and tray, so a name means
// something only together with its group.
const BuiltinGroup kBuiltinGroups[] = {
    {"app", {"version", "name", "identifier", "show", "hide", "default_window_icon", "set_app_theme"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "set_as_app_menu",
      "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked",
      "set_checked", "set_icon"}},
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"webview",
     {"get_all_webviews", "create_webview", "create_webview_window", "webview_position", "webview_size", "print",
      "reparent", "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "clear_all_browsing_data", "internal_toggle_devtools"}},
    {"window",
     {"create",
      "get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_visible",
      "title",
      "current_monitor",
      "primary_monitor",
      "available_monitors",
      "theme",
      "center",
      "request_user_attention",
      "set_resizable",
      "set_title",
      "maximize",
      "unmaximize",
      "minimize",
      "unminimize",
      "show",
      "hide",
      "close",
      "destroy",
      "set_decorations",
      "set_shadow",
      "set_always_on_top",
      "set_size",
      "set_min_size",
      "set_max_size",
      "set_position",
      "set_fullscreen",
      "set_focus",
      "set_icon",
      "set_skip_taskbar",
      "set_cursor_grab",
      "set_cursor_visible",
      "set_cursor_icon",
      "set_cursor_position",
      "set_ignore_cursor_events",
      "start_dragging",
      "set_progress_bar",
      "toggle_maximize",
      "internal_toggle_maximize"}},
};

}  // namespace

// Exact, case-sensitive match: "window" with "show" is found, "event" with "show" is not, and an
// unknown group gives false.
bool is_builtin_command(std::string_view group, std::string_view command) {
  for (const auto& g : kBuiltinGroups) {
    if (g.name == group) return std::find(g.commands.begin(), g.commands.end(), command) != g.commands.end();
  }
  return false;
}

// Joins the request into the stored form, so "event" and "listen" become "event:allow-listen", and
// compares whole strings. There are no wildcards, and an empty table refuses everything.
bool PermissionTable::allows(std::string_view window_label, std::string_view group, std::string_view command) const {
  std::string wanted = std::string(group) + ":allow-" + std::string(command);
  return std::any_of(grants.begin(), grants.end(), [&](const PermissionGrant& g) {
    return g.window_label == window_label && g.permission == wanted;
  });
}

WindowIcon default_window_icon() {
  WindowIcon icon{};
  const auto drawn = draw_product_icon(kIconSize);
  // std::copy does not check the target's size. Both sides hold 32 * 32 * 4 = 4,096 bytes because
  // the icon is drawn at kIconSize, the constant that also sizes WindowIcon.
  std::copy(drawn.begin(), drawn.end(), icon.begin());
  return icon;
}

ApplicationContext generated_context(EmbeddedAssetTable assets) {
  ApplicationContext ctx;
  // The version appears here as text and again as numbers in ctx.package; change both together.
  ctx.config = ApplicationConfig{KV_PRODUCT_NAME, "1.2.0", KV_APP_IDENTIFIER, KV_PRODUCT_DESCRIPTION};
  // Copies only spans, so the files and hashes behind them must outlive the context.
  ctx.assets = assets;
  ctx.icon = default_window_icon();
  ctx.package = PackageInfo{ctx.config.product_name, SemanticVersion{1, 2, 0}, ctx.config.description};
  WindowSettings main_window;
  // The grants below name this label; if the two differ, allows refuses the window every command.
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = "Kestravale \u00b7 Quantum-Safe Endpoint";
  main_window.width = 1240;
  main_window.height = 820;
  main_window.min_width = 960;
  main_window.min_height = 640;
  ctx.windows.push_back(std::move(main_window));
  // The page gets these two commands and no others: allows("main", "event", "emit") is false.
  ctx.permissions.grants = {{"main", "event:allow-listen"}, {"main", "event:allow-unlisten"}};
  ctx.dev_server_url = "http://localhost:1420/";
  return ctx;
}

}  // namespace kv
