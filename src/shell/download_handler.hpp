#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/host_texts.hpp"

namespace kv {

// Called with the reason when a download the user chose to save could not be
// written; a cancelled dialog is no failure.
using ExportFailed = std::function<void(const std::string& reason)>;

// Every download the web view starts asks the user where to save it in a GTK
// save dialog in the page's language, which asks before replacing a file; a
// cancelled dialog writes nothing. The bytes go to a private folder beside
// the chosen file and are moved into place only when the download finished
// (ExportFile), so a failure leaves an existing file as it was and is
// reported to `failed` in the page's language. Export folders in progress are
// noted in `records` (the app's data folder) and what a crash left there is
// swept now and whenever an export begins. When `parent` is destroyed it is
// forgotten: every download still running is cancelled, the app kept alive
// until the engine has let go of them and their folders removed, and any
// download that starts later is cancelled. With `automation` on (test builds only), a file named by
// KV_TEST_SAVE_ANSWERS answers the dialog instead: its first line is "cancel"
// or the path to save to, its second line "replace" when an existing file
// may be replaced. `language` must outlive the context.
void install_download_handler(WebKitWebContext* context, GtkWindow* parent, const HostLanguage* language,
                              bool automation, const std::string& records, ExportFailed failed);

// Cancels every download of the context's handler that is being written, as
// the window's end does: none is given its file. A download whose dialog is
// still open is left to that dialog, which the caller answers as cancelled.
void cancel_downloads(WebKitWebContext* context);

}  // namespace kv
