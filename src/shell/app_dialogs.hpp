#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app_config.hpp"

namespace kv {

// The About panel: product icon, name, version and description.
void show_about_panel(GtkWindow* parent, const ApplicationContext& context);

// The page's alert and confirm shown in the host's own dialog, titled with
// `title` (which must outlive the view) rather than the page's address.
void install_script_dialogs(WebKitWebView* view, const std::string* title);

// Adds `label` (which must outlive the view) to the end of the view's
// context menu, running the application's `about` action.
void install_about_entry(WebKitWebView* view, const std::string* label, GAction* about);

}  // namespace kv
