/*
 * Runs real WebKit downloads of a local file through install_download_handler and checks where
 * they end up. Each test first writes its answers to the file named by KV_TEST_SAVE_ANSWERS, then
 * spins the main loop until the download ends. Signal callbacks record the outcome in seen_, and
 * the handler's error messages collect in failures_.
 */
#include "shell/download_handler.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct Seen {
  bool finished = false;
  bool cancelled = false;
  bool asked = false;
};

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // Returning FALSE lets the signal go on to later handlers, so this one observes the question
  // without deciding the destination.
  g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer seen) -> gboolean {
                     static_cast<Seen*>(seen)->asked = true;
                     return FALSE;
                   }),
                   data);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer seen) {
                     // True for a cancel alone; a download that fails for another reason leaves
                     // the flag false.
                     static_cast<Seen*>(seen)->cancelled =
                         g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                   }),
                   data);
  g_signal_connect(download, "finished",
                   G_CALLBACK(+[](WebKitDownload*, gpointer seen) { static_cast<Seen*>(seen)->finished = true; }),
                   data);
}

class DownloadHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run inside scripts/desktop-session.sh";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kv-download-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "saved");
    std::ofstream(dir_ / "source.bin") << "the decrypted document";
    answers_ = dir_ / "answers";
    g_setenv("KV_TEST_SAVE_ANSWERS", answers_.c_str(), TRUE);
    context_.reset(webkit_web_context_new_ephemeral());
    // Connected first, so it sees each download before the handler acts on it.
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), &seen_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The handler receives the address of language_ and a callback that uses `this`, so the
    // fixture has to outlive the context; TearDown drops the context while both are still there.
    install_download_handler(context_.get(), GTK_WINDOW(window_), &language_, true, (dir_ / "records").string(),
                             [this](const std::string& reason) { failures_.push_back(reason); });
  }
  void TearDown() override {
    g_unsetenv("KV_TEST_SAVE_ANSWERS");
    // TearDown also runs after a skipped SetUp, when window_ is null and dir_ is empty, hence the
    // two guards.
    if (window_) gtk_widget_destroy(window_);
    context_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void download_until_finished() {
    // The engine takes a URI, not a path, so the file name is converted, with escaping where
    // needed.
    GCharPtr uri(g_filename_to_uri((dir_ / "source.bin").c_str(), nullptr, nullptr));
    GObjectPtr<WebKitDownload> download(webkit_web_context_download_uri(context_.get(), uri.get()));
    // The engine reports the end of every download, cancelled or not.
    while (!seen_.finished) g_main_context_iteration(nullptr, TRUE);
  }

  fs::path dir_;
  fs::path answers_;
  HostLanguage language_{"en"};
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  Seen seen_;
  std::vector<std::string> failures_;
};

TEST_F(DownloadHandlerTest, ADownloadIsSavedWhereTheUserSays) {
  std::ofstream(answers_) << (dir_ / "saved" / "report.bin").string();
  download_until_finished();
  EXPECT_FALSE(seen_.cancelled);
  std::ifstream saved(dir_ / "saved" / "report.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "the decrypted document");
  EXPECT_TRUE(failures_.empty());
}

TEST_F(DownloadHandlerTest, ADownloadThatStartsAfterTheWindowIsGoneIsCancelledUnasked) {
  // The exchange leaves window_ null, so TearDown does not destroy the same widget again.
  gtk_widget_destroy(std::exchange(window_, nullptr));
  std::ofstream(answers_) << (dir_ / "saved" / "report.bin").string();
  download_until_finished();
  EXPECT_TRUE(seen_.cancelled);
  EXPECT_TRUE(fs::exists(answers_)) << "no one was asked where it goes";
  EXPECT_TRUE(fs::is_empty(dir_ / "saved"));
  EXPECT_TRUE(failures_.empty()) << "a cancel is no failure";
}

TEST_F(DownloadHandlerTest, ARefusedExportIsCancelledAndSaysWhyInThePagesLanguage) {
  fs::create_directory(dir_ / "saved" / "folder");
  std::ofstream(answers_) << (dir_ / "saved" / "folder").string() << "\nreplace";
  download_until_finished();
  EXPECT_TRUE(seen_.cancelled);
  // The reason is in English because language_ was built with "en"; the path in it is the one
  // given as the answer.
  EXPECT_EQ(failures_,
            std::vector<std::string>{(dir_ / "saved" / "folder").string() + " is a folder: choose a file name."});
  // One entry means that the folder made above is still alone there: the refused export left no
  // temporary file or folder beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "saved"), {}), 1);
}

}  // namespace
}  // namespace kv
