/*
 * Ends a window's exports in two steps: its visible save dialogs are answered as cancelled, then
 * the context's downloads are cancelled.
 */
#include "shell/page_exports.hpp"

#include <vector>

#include "common/gobject_ptr.hpp"
#include "shell/download_handler.hpp"

namespace kv {

void cancel_page_exports(WebKitWebContext* context, GtkWindow* window) {
  // The dialogs are collected first: answering one hides and later destroys it.
  std::vector<GObjectPtr<GtkWidget>> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* candidate = GTK_WINDOW(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(candidate) && gtk_window_get_transient_for(candidate) == window &&
        gtk_widget_get_visible(GTK_WIDGET(candidate))) {
      // The list holds no references to its windows, so this one keeps the dialog alive until it
      // has been answered.
      dialogs.emplace_back(GTK_WIDGET(g_object_ref(candidate)));
    }
  }
  g_list_free(toplevels);
  for (const auto& dialog : dialogs) gtk_dialog_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_CANCEL);
  cancel_downloads(context);
}

}  // namespace kv
