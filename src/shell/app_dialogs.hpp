#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app_config.hpp"
#include "shell/host_texts.hpp"

namespace kv {

// GTK's own dialogs follow the app's dark look, and its file dialogs (the
// save dialog, the page's file picker) leave no trace of the files chosen or
// exported in the desktop's recently-used list. Needs GTK initialised.
void apply_dialog_settings();

// The About panel in the page's language: the product's shield icon, name,
// version and description, and a close button.
void show_about_panel(GtkWindow* parent, const ApplicationContext& context, const HostTexts& texts);

// The page's alert and confirm shown in the host's own dialog, titled with
// `title` rather than the page's address, with buttons in the page's
// language. Both pointers must outlive the view.
void install_script_dialogs(WebKitWebView* view, const std::string* title, const HostLanguage* language);

// The view's context menu holds only what an app offers: copy where there is
// a selection, paste and select all inside a text field, then About (the
// application's `about` action, labelled with `product` after the page
// language's prefix). The pointers must outlive the view.
void install_app_context_menu(WebKitWebView* view, const std::string* product, const HostLanguage* language,
                              GAction* about);

// The label of the About entry: "About Kestravale" in the page's language.
std::string about_label(const HostTexts& texts, const std::string& product);

}  // namespace kv
