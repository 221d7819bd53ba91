// The keyring's unlock prompt against a stand-in Secret Service on a private
// bus: the prompt stays open as long as the user needs, and a dismissed one
// is not raised again.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/fake_secret_service.hpp"

namespace kv::testing {
namespace {

struct ProbeRun {
  bool ok;
  std::string out;
  std::string err;
  std::chrono::milliseconds took;
};

// Asks for the key in a process of its own whose session bus is the fake's,
// with a keyring time limit of `limit_ms`.
ProbeRun find_key(const std::string& bus, int limit_ms) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string limit = std::to_string(limit_ms);
  gchar* argv[] = {const_cast<gchar*>(KV_KEYSTORE_PROBE),
                   const_cast<gchar*>(dir.c_str()),
                   const_cast<gchar*>("eu.kestravale.test.prompt"),
                   const_cast<gchar*>(limit.c_str()),
                   const_cast<gchar*>("find-key"),
                   nullptr};
  gchar** env = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  const auto started = std::chrono::steady_clock::now();
  const bool spawned =
      g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr) != FALSE;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ProbeRun run{spawned && g_spawn_check_wait_status(status, nullptr), out ? out : "", err ? err : "", took};
  g_free(out);
  g_free(err);
  g_strfreev(env);
  while (!run.err.empty() && run.err.back() == '\n') run.err.pop_back();
  return run;
}

TEST(KeyringPrompt, APromptOpenLongerThanTheTimeLimitIsNotCutShort) {
  FakeSecretService keyring(std::chrono::milliseconds(2500), false);
  ProbeRun run = find_key(keyring.address(), 1000);
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(run.out, kKeyHex);
  EXPECT_GE(run.took, std::chrono::milliseconds(2500)) << "waited for the user, not for the 1 s limit";
  EXPECT_EQ(keyring.prompts(), 1);
}

TEST(KeyringPrompt, ADismissedPromptIsReportedAsLockedAndNotRaisedAgain) {
  FakeSecretService keyring(std::chrono::milliseconds(1500), true);
  ProbeRun run = find_key(keyring.address(), 1000);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, "the keystore key is locked in the system keyring");
  EXPECT_EQ(keyring.unlocks(), 1);
  EXPECT_EQ(keyring.prompts(), 1) << "the start-up retries never ask the user twice";
}

}  // namespace
}  // namespace kv::testing
