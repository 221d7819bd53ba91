#include "shell/download_handler.hpp"

#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/gobject_ptr.hpp"
#include "shell/download_name.hpp"
#include "shell/export_file.hpp"
#include "shell/export_records.hpp"
#include "shell/export_refusal_text.hpp"

namespace kv {
namespace {

// How long a closed window waits for the engine to let go of its cancelled
// downloads before the app may end anyway; what is left then is swept at the
// next start.
constexpr guint kLetGoSeconds = 3;

struct DownloadHandler {
  // Null once the window is destroyed.
  GtkWindow* parent = nullptr;
  const HostLanguage* language = nullptr;
  bool automation = false;
  // Where export folders in progress are noted (export_records).
  std::string records;
  ExportFailed failed;
  // Kept running while a closed window's downloads are being cancelled.
  GObjectPtr<GApplication> app;
  bool holding = false;
  guint let_go_timer = 0;
  // Every download from its start until it finished, so that none outlives the window.
  std::vector<GObjectPtr<WebKitDownload>> running;

  ~DownloadHandler() {
    if (let_go_timer != 0) g_source_remove(let_go_timer);
  }
};

// What one download writes to, kept on the download until it ends.
struct ActiveExport {
  DownloadHandler* handler;
  std::optional<ExportFile> file;
  std::optional<std::string> failure;
  // Cancelled because the window went: it is given no file any more.
  bool closed = false;
};

constexpr const char* kActiveExportKey = "kv-active-export";

ActiveExport* active_export(WebKitDownload* download) {
  return static_cast<ActiveExport*>(g_object_get_data(G_OBJECT(download), kActiveExportKey));
}

void report_failure(const DownloadHandler& handler, const std::string& reason) {
  if (handler.failed) handler.failed(reason);
}

// WebKit reports a write that failed as a cancelled load; a folder without
// room for the file is told as what it is.
std::string failure_reason(WebKitDownload* download, const ActiveExport& active, const GError* error) {
  std::string reason = error && error->message ? error->message : "";
  if (!active.file) return reason;
  GCharPtr folder(g_path_get_dirname(active.file->target().c_str()));
  struct statvfs disk {};
  if (statvfs(folder.get(), &disk) != 0) return reason;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 expected = std::max<guint64>(webkit_download_get_received_data_length(download),
                                             response ? webkit_uri_response_get_content_length(response) : 0);
  const guint64 room = static_cast<guint64>(disk.f_bavail) * disk.f_frsize;
  return expected > room ? g_strerror(ENOSPC) : reason;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  ActiveExport* active = active_export(download);
  if (active == nullptr) return;
  // The user's own cancel (of the dialog or the transfer) is no failure.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    active->failure = std::string();
  } else {
    active->failure = failure_reason(download, *active, error);
  }
}

void let_app_end(DownloadHandler& handler) {
  if (handler.let_go_timer != 0) g_source_remove(std::exchange(handler.let_go_timer, 0));
  if (!handler.holding) return;
  handler.holding = false;
  g_application_release(handler.app.get());
}

void forget(DownloadHandler& handler, WebKitDownload* download) {
  std::erase_if(handler.running, [download](const auto& held) { return held.get() == download; });
  if (handler.running.empty()) let_app_end(handler);
}

// Emitted after a failure too; only a download that never failed is moved into place.
void on_finished(WebKitDownload* download, gpointer) {
  ActiveExport* active = active_export(download);
  if (active == nullptr) return;
  // Keeps the download alive to the end of this handler, whatever `forget` drops.
  GObjectPtr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)));
  forget(*active->handler, download);
  if (!active->file) return;
  if (active->failure) {
    active->file->abandon();
    if (!active->failure->empty()) report_failure(*active->handler, *active->failure);
    return;
  }
  Status moved = active->file->commit();
  if (!moved) report_failure(*active->handler, moved.error());
}

void save_to(WebKitDownload* download, const std::string& path) {
  ActiveExport* active = active_export(download);
  if (active->closed) return;
  const DownloadHandler& handler = *active->handler;
  // What a crash or a lost engine left behind goes before anything new is written.
  sweep_export_records(handler.records);
  auto file = ExportFile::begin(path, handler.records);
  if (!file) {
    webkit_download_cancel(download);
    report_failure(handler, export_refusal_text(file.error(), handler.language->texts()));
    return;
  }
  GCharPtr uri(g_filename_to_uri(file.value().temp_path().c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  active->file.emplace(std::move(file.value()));
  // The private folder is ours and empty; the chosen file is only replaced by
  // the finished download.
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
  GObjectPtr<WebKitDownload> download(WEBKIT_DOWNLOAD(g_object_ref(data)));
  GCharPtr path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
  // Hidden first, destroyed once the response has been handled: destroying
  // the chooser inside its own response makes GTK complain about the event
  // that is still being delivered to it.
  gtk_widget_hide(GTK_WIDGET(dialog));
  if (path)
    save_to(download.get(), path.get());
  else
    webkit_download_cancel(download.get());
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(dialog), g_object_unref);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* handler = static_cast<const DownloadHandler*>(data);
  if (handler->parent == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (handler->automation) {
    if (auto answer = scripted_answer()) {
      if (*answer)
        save_to(download, **answer);
      else
        webkit_download_cancel(download);
      return TRUE;
    }
  }
  const HostTexts& texts = handler->language->texts();
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(texts.save_title, handler->parent, GTK_FILE_CHOOSER_ACTION_SAVE, texts.cancel,
                                  GTK_RESPONSE_CANCEL, texts.save, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, safe_download_name(suggested ? suggested : "").c_str());
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, downloads ? downloads : g_get_home_dir());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Gone with the window, whose destruction cancels the download.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The download waits, holding its transfer, until the dialog answers.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download),
      [](gpointer held, GClosure*) { g_object_unref(held); }, GConnectFlags(0));
  gtk_widget_show(dialog);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* handler = static_cast<DownloadHandler*>(data);
  // With the window gone there is no one to ask where it goes.
  if (handler->parent == nullptr) {
    webkit_download_cancel(download);
    return;
  }
  handler->running.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  auto active = std::make_unique<ActiveExport>(ActiveExport{handler, {}, {}});
  g_object_set_data_full(G_OBJECT(download), kActiveExportKey, active.release(),
                         [](gpointer p) { std::unique_ptr<ActiveExport>(static_cast<ActiveExport*>(p)); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// Cancels every running download; each one's private folder goes when the
// engine reports it cancelled, since until then its network process may
// still create files there. With `writing_only`, a download still waiting on
// its dialog is left to that dialog's answer: the engine does not survive a
// download cancelled twice.
void cancel_running(DownloadHandler& handler, bool writing_only = false) {
  std::vector<GObjectPtr<WebKitDownload>> downloads;
  for (const auto& held : handler.running) {
    const ActiveExport* active = active_export(held.get());
    if (!writing_only || (active != nullptr && active->file))
      downloads.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(held.get())));
  }
  for (const auto& download : downloads) {
    if (ActiveExport* active = active_export(download.get())) active->closed = true;
    webkit_download_cancel(download.get());
  }
}

// Keeps the app from ending while the engine lets go of the cancelled
// downloads, for a bounded time.
void hold_app_until_let_go(DownloadHandler& handler) {
  if (handler.running.empty() || !handler.app || handler.holding) return;
  handler.holding = true;
  g_application_hold(handler.app.get());
  handler.let_go_timer = g_timeout_add_seconds(
      kLetGoSeconds,
      [](gpointer data) -> gboolean {
        auto* handler = static_cast<DownloadHandler*>(data);
        handler->let_go_timer = 0;
        let_app_end(*handler);
        return G_SOURCE_REMOVE;
      },
      &handler);
}

// The window is going (closed, or the app quits): it is forgotten, and every
// export still running is cancelled.
void on_parent_destroyed(GtkWidget*, gpointer data) {
  auto* handler = static_cast<DownloadHandler*>(data);
  handler->parent = nullptr;
  hold_app_until_let_go(*handler);
  cancel_running(*handler);
}

constexpr const char* kHandlerKey = "kv-download-handler";

}  // namespace

void cancel_downloads(WebKitWebContext* context) {
  if (auto* handler = static_cast<DownloadHandler*>(g_object_get_data(G_OBJECT(context), kHandlerKey)))
    cancel_running(*handler, true);
}

void install_download_handler(WebKitWebContext* context, GtkWindow* parent, const HostLanguage* language,
                              bool automation, const std::string& records, ExportFailed failed) {
  sweep_export_records(records);
  GtkApplication* app = gtk_window_get_application(parent);
  // The context owns the handler and frees it with itself.
  auto handler = std::make_unique<DownloadHandler>();
  handler->parent = parent;
  handler->language = language;
  handler->automation = automation;
  handler->records = records;
  handler->failed = std::move(failed);
  if (app) handler->app.reset(G_APPLICATION(g_object_ref(app)));
  auto* raw = handler.get();
  g_object_set_data_full(G_OBJECT(context), kHandlerKey, handler.release(),
                         [](gpointer p) { std::unique_ptr<DownloadHandler>(static_cast<DownloadHandler*>(p)); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), raw);
  g_signal_connect(parent, "destroy", G_CALLBACK(on_parent_destroyed), raw);
}

}  // namespace kv
