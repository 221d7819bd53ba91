// Reference for the start-up benchmark: the least a WebKitGTK window needs to
// show a page whose script talks to the host. Same window size, same engine.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"background:#020817\"><div id=\"root\">bare</div>"
    "<script>window.webkit.messageHandlers.probe.postMessage(1);</script></body></html>";

void on_message(WebKitUserContentManager*, JSCValue*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fputs("kv-probe first-message\n", stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "https://bare.invalid/");
  gtk_main();
  return 0;
}
