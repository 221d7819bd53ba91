#include <gtest/gtest.h>

#include <string>

#include "common/gobject_ptr.hpp"
#include "shell/web_view_facilities.hpp"

namespace kv {
namespace {

TEST(RefusePrinting, APrintFromThePageNeverReachesTheEnginesPrintDialog) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run inside scripts/desktop-session.sh";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
  refuse_printing(view.get());
  // Connected after: it runs only when no handler before it took the print,
  // as the engine's own dialog does.
  bool reached = false;
  g_signal_connect(view.get(), "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer seen) -> gboolean {
                     *static_cast<bool*>(seen) = true;
                     return TRUE;
                   }),
                   &reached);

  webkit_web_view_load_html(view.get(), "<script>window.print(); document.title = 'after the print';</script>",
                            "https://app.invalid/");
  // The page goes on once the print call has returned.
  while (std::string(webkit_web_view_get_title(view.get()) ? webkit_web_view_get_title(view.get()) : "") !=
         "after the print")
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace kv
