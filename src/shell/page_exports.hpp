#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

namespace kv {

// Lets the page end its exports through a command once the window exists: a
// lock or the end of a session overtakes them, so nothing is written after it.
class PageExports {
 public:
  void attach(std::function<void()> cancel) { cancel_ = std::move(cancel); }
  void cancel() const {
    if (cancel_) cancel_();
  }

 private:
  std::function<void()> cancel_;
};

// Answers every save dialog of `window` still open as cancelled (its download
// is cancelled with it) and cancels the downloads already being written; none
// of them leaves a file.
void cancel_page_exports(WebKitWebContext* context, GtkWindow* window);

}  // namespace kv
