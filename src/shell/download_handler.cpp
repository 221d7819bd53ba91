#include "shell/download_handler.hpp"

#include <glib/gstdio.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "shell/download_name.hpp"
#include "shell/gobject_ptr.hpp"

namespace kv {
namespace {

struct DownloadHandler {
  GtkWindow* parent;
  bool automation;
};

void save_to(WebKitDownload* download, const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  // Replacing was either confirmed by the user or there is nothing to replace.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
}

// The test build's stand-in for the dialog; nullopt when no answer file is set.
std::optional<std::optional<std::string>> scripted_answer() {
  const char* answers = g_getenv("KV_TEST_SAVE_ANSWERS");
  if (answers == nullptr) return std::nullopt;
  std::string path;
  std::string replace;
  {
    std::ifstream file(answers);
    std::getline(file, path);
    std::getline(file, replace);
  }
  // Each answer serves one download.
  g_remove(answers);
  if (path.empty() || path == "cancel") return std::optional<std::string>();
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && replace != "replace") return std::optional<std::string>();
  return std::optional<std::string>(path);
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  GObjectPtr<WebKitDownload> download(static_cast<WebKitDownload*>(data));
  GCharPtr path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
  if (path)
    save_to(download.get(), path.get());
  else
    webkit_download_cancel(download.get());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* handler = static_cast<const DownloadHandler*>(data);
  if (handler->automation) {
    if (auto answer = scripted_answer()) {
      if (*answer)
        save_to(download, **answer);
      else
        webkit_download_cancel(download);
      return TRUE;
    }
  }
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Salva file", handler->parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Annulla",
                                  GTK_RESPONSE_CANCEL, "_Salva", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, safe_download_name(suggested ? suggested : "").c_str());
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, downloads ? downloads : g_get_home_dir());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The download waits, holding its transfer, until the dialog answers.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download));
  gtk_widget_show(dialog);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void install_download_handler(WebKitWebContext* context, GtkWindow* parent, bool automation) {
  // The context owns the handler and frees it with itself.
  auto handler = std::make_unique<DownloadHandler>(DownloadHandler{parent, automation});
  auto* raw = handler.get();
  g_object_set_data_full(G_OBJECT(context), "kv-download-handler", handler.release(),
                         [](gpointer p) { std::unique_ptr<DownloadHandler>(static_cast<DownloadHandler*>(p)); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), raw);
}

}  // namespace kv
