/*
 * Provides the GTK side of what the user sees around the page: the About panel, the page's alert
 * and confirm boxes, and the context menu. The two install functions attach a small heap record to
 * a signal of the web view; GLib owns that record and frees it with the handler. The records only
 * borrow the title, language and action, and the handlers ask for the texts each time they run, so
 * a change of language shows at the next dialog or menu.
 */
#include "shell/app_dialogs.hpp"

#include <memory>

#include "common/gobject_ptr.hpp"
#include "product_icon.hpp"

namespace kv {
namespace {

constexpr int kAboutLogoSize = 128;

// The first pixbuf only points into the local pixel buffer, with rows of 128 * 4 = 512 bytes. The
// copy owns its pixels and can outlive this function, which the borrowed one cannot.
GObjectPtr<GdkPixbuf> about_logo() {
  auto pixels = draw_product_icon(kAboutLogoSize);
  GObjectPtr<GdkPixbuf> borrowed(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kAboutLogoSize,
                                                          kAboutLogoSize, kAboutLogoSize * 4, nullptr, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_copy(borrowed.get()));
}

// Borrowed pointers, handed to on_script_dialog as its user data.
struct ScriptDialogs {
  const std::string* title;
  const HostLanguage* language;
};

// Finishes what on_script_dialog started. The answer must be set before the dialog is closed,
// because closing lets the page's script go on. Only OK confirms; Cancel, Escape and closing the
// window all count as no. An alert has no answer to set. The unref matches the reference taken
// when this handler was connected.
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
  // FALSE leaves the other types, such as prompt, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const auto* dialogs = static_cast<const ScriptDialogs*>(data);
  const HostTexts& texts = dialogs->language->texts();
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  // For a view that sits in no window this returns a widget that is not a window, hence the check
  // before the cast.
  GtkWidget* parent = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The page's text goes in as a format argument: shown as it is, never as markup.
  GtkWidget* box =
      gtk_message_dialog_new(GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                             webkit_script_dialog_get_message(dialog));
  if (!alert) gtk_dialog_add_button(GTK_DIALOG(box), texts.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), texts.ok, GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), dialogs->title->c_str());
  // Enter in the box answers OK.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The extra reference keeps the script dialog open after this handler returns. Without it WebKit
  // would finish the dialog at once, before the user has answered.
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_answered), webkit_script_dialog_ref(dialog));
  gtk_widget_show(box);
  return TRUE;
}

struct AppMenu {
  const std::string* product;
  const HostLanguage* language;
  GAction* about;
};

// Looks through the menu as WebKit proposed it, so it has to run before the items are removed.
bool offers(WebKitContextMenu* menu, WebKitContextMenuAction action) {
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) == action) return true;
  }
  return false;
}

// Empties WebKit's menu and builds it anew from what was found in it. With text selected in a text
// field the result is copy, paste, select all, a separator and About; on plain page text without a
// selection it is About alone.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  const auto* app = static_cast<const AppMenu*>(data);
  const HostTexts& texts = app->language->texts();
  const bool editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
  // WebKit offers copy only where something is selected and paste only where
  // one can type; navigation, reload and the like are a web page's, not ours.
  const bool copy = offers(menu, WEBKIT_CONTEXT_MENU_ACTION_COPY);
  const bool paste = editable && offers(menu, WEBKIT_CONTEXT_MENU_ACTION_PASTE);
  webkit_context_menu_remove_all(menu);
  if (copy) {
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action_with_label(WEBKIT_CONTEXT_MENU_ACTION_COPY, texts.copy));
  }
  if (paste) {
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action_with_label(WEBKIT_CONTEXT_MENU_ACTION_PASTE, texts.paste));
  }
  if (editable) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, texts.select_all));
  }
  // The separator is added only when something stands above it, so the menu never starts with a
  // line.
  if (webkit_context_menu_get_n_items(menu) > 0) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  }
  const std::string label = about_label(texts, *app->product);
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(app->about, label.c_str(), nullptr));
  // FALSE lets WebKit show the changed menu; TRUE would suppress it.
  return FALSE;
}

// Wraps at about 48 characters, so a long description grows downwards instead of widening the
// panel.
GtkWidget* centred_label(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), css_class);
  return label;
}

}  // namespace

// Nothing is put between the two parts, so the prefix has to bring its own trailing space.
std::string about_label(const HostTexts& texts, const std::string& product) { return texts.about_prefix + product; }

// Changes GTK's default settings object, which the whole process shares, so it reaches dialogs
// that other code opens too.
void apply_dialog_settings() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, "gtk-recent-files-enabled", FALSE,
               nullptr);
}

void show_about_panel(GtkWindow* parent, const ApplicationContext& context, const HostTexts& texts) {
  // A plain dialog rather than GTK's About box, whose own words follow the
  // system's language instead of the page's.
  const std::string title = about_label(texts, context.package.name);
  // Not modal, unlike the script dialogs: the main window stays usable while the panel is open.
  GtkWidget* about =
      gtk_dialog_new_with_buttons(title.c_str(), parent, static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT),
                                  texts.close, GTK_RESPONSE_CLOSE, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(about), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(about));
  gtk_box_set_spacing(GTK_BOX(content), 8);
  gtk_container_set_border_width(GTK_CONTAINER(content), 18);
  auto logo = about_logo();
  // The image takes its own reference to the pixbuf, so the local one may go at the end of the
  // function.
  gtk_box_pack_start(GTK_BOX(content), gtk_image_new_from_pixbuf(logo.get()), FALSE, FALSE, 0);
  GtkWidget* name = gtk_label_new(nullptr);
  // Escapes the name, so that an ampersand in it cannot break the markup around it.
  GCharPtr markup(
      g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>", context.package.name.c_str()));
  gtk_label_set_markup(GTK_LABEL(name), markup.get());
  gtk_box_pack_start(GTK_BOX(content), name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), centred_label(context.config.version, "dim-label"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), centred_label(context.package.description, "body"), FALSE, FALSE, 0);
  // The signal passes the dialog as its first argument, which is all gtk_widget_destroy needs. Any
  // response closes the panel, the window's own close button included.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(about);
}

// Ownership of the record passes to the signal connection. The last callback takes it back into a
// unique_ptr, which deletes it when the handler is disconnected or the view goes away.
void install_script_dialogs(WebKitWebView* view, const std::string* title, const HostLanguage* language) {
  auto dialogs = std::make_unique<ScriptDialogs>(ScriptDialogs{title, language});
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog), dialogs.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<ScriptDialogs>(static_cast<ScriptDialogs*>(p)); }, GConnectFlags{});
}

// The record is owned by the connection in the same way as in install_script_dialogs; the action
// is borrowed and no reference is taken.
void install_app_context_menu(WebKitWebView* view, const std::string* product, const HostLanguage* language,
                              GAction* about) {
  auto menu = std::make_unique<AppMenu>(AppMenu{product, language, about});
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(on_context_menu), menu.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<AppMenu>(static_cast<AppMenu*>(p)); }, GConnectFlags{});
}

}  // namespace kv
