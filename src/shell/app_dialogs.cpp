#include "shell/app_dialogs.hpp"

#include <memory>

#include "product_icon.hpp"
#include "shell/gobject_ptr.hpp"

namespace kv {
namespace {

constexpr int kAboutLogoSize = 128;

GObjectPtr<GdkPixbuf> about_logo() {
  auto pixels = draw_product_icon(kAboutLogoSize);
  GObjectPtr<GdkPixbuf> borrowed(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kAboutLogoSize,
                                                          kAboutLogoSize, kAboutLogoSize * 4, nullptr, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_copy(borrowed.get()));
}

void on_script_dialog_answered(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* parent = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The page's text goes in as a format argument: shown as it is, never as markup.
  GtkWidget* box = gtk_message_dialog_new(
      GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), static_cast<const std::string*>(data)->c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_answered), webkit_script_dialog_ref(dialog));
  gtk_widget_show(box);
  return TRUE;
}

struct AboutEntry {
  const std::string* label;
  GAction* action;
};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  const auto* entry = static_cast<const AboutEntry*>(data);
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu,
                             webkit_context_menu_item_new_from_gaction(entry->action, entry->label->c_str(), nullptr));
  return FALSE;
}

}  // namespace

void show_about_panel(GtkWindow* parent, const ApplicationContext& context) {
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  auto logo = about_logo();
  gtk_about_dialog_set_program_name(dialog, context.package.name.c_str());
  gtk_about_dialog_set_version(dialog, context.config.version.c_str());
  gtk_about_dialog_set_comments(dialog, context.package.description.c_str());
  gtk_about_dialog_set_logo(dialog, logo.get());
  gtk_window_set_transient_for(GTK_WINDOW(about), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(about);
}

void install_script_dialogs(WebKitWebView* view, const std::string* title) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), const_cast<std::string*>(title));
}

void install_about_entry(WebKitWebView* view, const std::string* label, GAction* about) {
  auto entry = std::make_unique<AboutEntry>(AboutEntry{label, about});
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(on_context_menu), entry.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<AboutEntry>(static_cast<AboutEntry*>(p)); }, GConnectFlags{});
}

}  // namespace kv
