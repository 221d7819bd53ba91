#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kv {

// Every download the web view starts asks the user where to save it in a GTK
// save dialog, which asks before replacing a file; a cancelled dialog writes
// nothing. The page is told nothing. With `automation` on (test builds only),
// a file named by KV_TEST_SAVE_ANSWERS answers the dialog instead: its first
// line is "cancel" or the path to save to, its second line "replace" when an
// existing file may be replaced.
void install_download_handler(WebKitWebContext* context, GtkWindow* parent, bool automation);

}  // namespace kv
