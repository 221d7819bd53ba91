/*
 * Checks that a file added to GTK's recent list is no longer kept once apply_dialog_settings has
 * run. The list lives in a temporary directory, apart from the user's own.
 */
#include "shell/app_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(AppDialogs, FileDialogsLeaveNoTraceInTheRecentlyUsedList) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run inside scripts/desktop-session.sh";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/kv-recent-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path list = fs::path(pattern) / "recently-used.xbel";
  // The list GTK's file dialogs add every chosen and saved file to.
  GObjectPtr<GtkRecentManager> recent(
      GTK_RECENT_MANAGER(g_object_new(GTK_TYPE_RECENT_MANAGER, "filename", list.c_str(), nullptr)));

  GtkRecentData saved{};
  saved.mime_type = const_cast<gchar*>("application/pdf");
  saved.app_name = const_cast<gchar*>("kestravale");
  saved.app_exec = const_cast<gchar*>("kestravale-desktop");
  // As the file chooser records a file once it is chosen.
  ASSERT_TRUE(gtk_recent_manager_add_full(recent.get(), "file:///tmp/before.pdf", &saved));
  // Shows that recording works beforehand; otherwise the later check could pass because nothing
  // was ever recorded.
  EXPECT_TRUE(gtk_recent_manager_has_item(recent.get(), "file:///tmp/before.pdf")) << "GTK's default records it";

  apply_dialog_settings();
  // The result is not asserted, since only the item's absence from the list matters.
  gtk_recent_manager_add_full(recent.get(), "file:///tmp/decrypted-report.pdf", &saved);
  EXPECT_FALSE(gtk_recent_manager_has_item(recent.get(), "file:///tmp/decrypted-report.pdf"));
  // The manager is let go before the directory holding its list is removed.
  recent.reset();
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace kv
