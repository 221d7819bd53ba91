// The real host, closed while the keyring's unlock prompt is open: the
// process ends without waiting for the user, and the store commands queued
// behind the prompt never run (they would raise prompts of their own).
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/hex.hpp"
#include "store/sealed_form.hpp"
#include "support/fake_secret_service.hpp"

// Last: Xlib's macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace kv::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A keystore sealed under the fake keyring's key, so the page's first store
// command needs the key and with it the unlock prompt.
void write_sealed_keystore(const fs::path& config_home) {
  std::array<unsigned char, StoreKey::kSize> bytes{};
  ASSERT_TRUE(hex_to_bytes(kKeyHex, bytes));
  auto sealed = seal(StoreKey(bytes), "{\n  \"kv_desktop_probe\": \"1\"\n}");
  ASSERT_TRUE(sealed);
  const fs::path dir = config_home / KV_APP_IDENTIFIER;
  fs::create_directories(dir);
  std::ofstream(dir / "kv_keystore.json", std::ios::binary) << sealed.value();
}

// The top-level window of `pid`, as xdotool finds it; empty until it is shown.
std::string window_of(GPid pid) {
  const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr)) return "";
  std::string found = out ? out : "";
  g_free(out);
  return found.substr(0, found.find('\n'));
}

// What a window manager sends when the user closes a window.
void ask_to_close(const std::string& window) {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  ASSERT_TRUE(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), event.xclient.window, False, NoEventMask, &event);
  XFlush(display.get());
}

// The exit status once the process has ended, or nothing by the deadline.
std::optional<int> wait_for_exit(GPid pid, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// GCC names an AddressSanitizer build with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZED 1
#endif
#endif

TEST(HostQuit, AWindowClosedWhileTheKeyringPromptIsOpenEndsTheProcess) {
#if defined(KV_ADDRESS_SANITIZED)
  GTEST_SKIP() << "the engine's web process cannot load the sanitized build's web extension";
#endif
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run inside scripts/desktop-session.sh";
  // The user never answers this prompt.
  FakeSecretService keyring(std::chrono::hours(1), false);
  char pattern[] = "/tmp/kv-host-quit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  write_sealed_keystore(home / "config");

  gchar** env = g_get_environ();
  const std::pair<const char*, std::string> settings[] = {
      {"DBUS_SESSION_BUS_ADDRESS", keyring.address()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"KV_TEST_INSTANCE", "quit" + std::to_string(getpid())},
  };
  for (const auto& [name, value] : settings) env = g_environ_setenv(env, name, value.c_str(), TRUE);
  gchar* argv[] = {const_cast<gchar*>(KV_HOST_BINARY), nullptr};
  GPid pid = 0;
  const bool spawned = g_spawn_async(nullptr, argv, env,
                                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                              G_SPAWN_STDERR_TO_DEV_NULL),
                                     nullptr, nullptr, &pid, nullptr) != FALSE;
  g_strfreev(env);
  ASSERT_TRUE(spawned);

  std::string window;
  const auto ready_by = Clock::now() + std::chrono::seconds(60);
  while ((keyring.prompts() == 0 || window.empty()) && Clock::now() < ready_by) {
    if (window.empty()) window = window_of(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(keyring.prompts(), 1) << "the page's first store command asks for the key";
  ASSERT_FALSE(window.empty());
  // The page's other commands are queued behind the prompt by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ask_to_close(window);
  const auto closed_at = Clock::now();
  // Generous: what matters is that it ends while the prompt is still open.
  auto status = wait_for_exit(pid, closed_at + std::chrono::seconds(30));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed_at);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  g_spawn_close_pid(pid);
  fs::remove_all(home);

  ASSERT_TRUE(status) << "still running with the prompt open";
  EXPECT_EQ(*status, 0);
  std::printf("ended %lld ms after the close\n", static_cast<long long>(took.count()));
  EXPECT_EQ(keyring.unlocks(), 1) << "no queued command asked the keyring again";
  EXPECT_EQ(keyring.prompts(), 1);
}

}  // namespace
}  // namespace kv::testing
