#include <glib.h>

#include <algorithm>

#include "host/command_router.hpp"
#include "host/managed_state.hpp"
#include "pin/pin_commands.hpp"
#include "shell/task_runtime.hpp"
#include "store/retrying_key_source.hpp"
#include "store_fixture.hpp"

namespace kv::testing {
namespace {

constexpr const char* kKeyringText = "System keyring unavailable, the keystore was not written: ";

// The store behind the keyring policy of the host, over the fake keyring.
class KeyringWaitTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    set("session", "token");
    set("pqc_keys", "bundle");
    sealed_ = read_bytes(file());
  }

  // A new process whose keyring lookups go through the retry policy.
  void restart_with(KeyRetryPolicy policy) {
    store_ = std::make_shared<SecureStore>(
        std::make_unique<RetryingKeySource>(std::make_unique<FakeKeySource>(keyring_), policy));
    bodies_ = {};
    add_store_commands(bodies_, store_);
    add_pin_commands(bodies_, store_, [] { return false; });
    keyring_->finds = 0;
  }

  std::string sealed_;
};

TEST_F(KeyringWaitTest, SlowFirstLookupIsRetriedBeforeTheFirstReadAnswers) {
  keyring_->unanswered_finds = 2;
  restart_with({3, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  EXPECT_EQ(get("session"), "token") << "a keyring that answers late is not an empty store";
  EXPECT_EQ(keyring_->finds, 3);
}

TEST_F(KeyringWaitTest, FirstReadGivesUpAfterItsBoundedAttempts) {
  keyring_->unanswered_finds = 10;
  restart_with({3, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  EXPECT_EQ(get("session"), std::nullopt);
  EXPECT_EQ(keyring_->finds, 3);
}

TEST_F(KeyringWaitTest, LockedKeyringIsAskedOnceForTenCommands) {
  keyring_->set_reachable(false);
  restart_with({3, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  SecurityState security;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("session"), std::nullopt);
  for (int i = 0; i < 3; ++i) {
    auto written = bodies_.secure_store_set(app_, "node_identity", "n");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::string(kKeyringText) + kFakeLockedText);
  }
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(bodies_.vault_pin_status(app_, security).value().has_pin);
  EXPECT_FALSE(bodies_.vault_pin_set(app_, security, "123456").ok());
  EXPECT_FALSE(bodies_.secure_store_delete(app_, "session").ok());
  EXPECT_EQ(keyring_->find_count(), 1) << "one unlock prompt, not one per command";
  EXPECT_EQ(read_bytes(file()), sealed_);
}

TEST_F(KeyringWaitTest, HeldFailureIsRetriedInTheBackgroundOnceItsTimeIsUp) {
  keyring_->set_reachable(false);
  restart_with({1, std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  EXPECT_EQ(get("session"), std::nullopt);
  keyring_->set_reachable(true);
  std::optional<std::string> got;
  for (int i = 0; i < 500 && !got; ++i) {
    got = get("session");
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "token");
  EXPECT_EQ(keyring_->find_count(), 2) << "answered from memory while the background lookup ran";
}

// The window's main loop keeps turning while the keyring stalls: every store
// and PIN command waits on the store's worker, and the replies still come in
// the order of the calls.
TEST_F(KeyringWaitTest, KeyringStallNeverHoldsTheMainLoop) {
  restart_with(KeyRetryPolicy{});
  keyring_->delay = std::chrono::seconds(5);
  StateRegistry states;
  states.manage(std::make_shared<SecurityState>());
  auto router = std::make_unique<CommandRouter>(app_, states, bodies_, glib_task_runtime());

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  std::vector<std::string> replies;
  const std::vector<std::pair<std::string, Json>> calls = {
      {"secure_store_get", {{"key", "session"}}},
      {"secure_store_set", {{"key", "a"}, {"value", "1"}}},
      {"secure_store_get", {{"key", "a"}}},
      {"vault_pin_status", Json::object()},
      {"secure_store_delete", {{"key", "a"}}},
      {"secure_store_get", {{"key", "a"}}},
      {"secure_store_get", {{"key", "pqc_keys"}}},
      {"vault_pin_verify", {{"pin", "123456"}}},
      {"secure_store_set", {{"key", "b"}, {"value", "2"}}},
      {"secure_store_get", {{"key", "b"}}},
  };
  for (const auto& [name, args] : calls) {
    ASSERT_TRUE(router->route(CommandCall{name, ArgPayload{args, false}, [&](CommandReply reply) {
                                            replies.push_back(reply.text);
                                            if (replies.size() == calls.size()) g_main_loop_quit(loop.get());
                                          }}));
  }
  struct Ticks {
    gint64 last = g_get_monotonic_time();
    gint64 longest = 0;
  } ticks;
  guint timer = g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticks*>(data);
        gint64 now = g_get_monotonic_time();
        t->longest = std::max(t->longest, now - t->last);
        t->last = now;
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  g_main_loop_run(loop.get());
  g_source_remove(timer);

  EXPECT_LT(ticks.longest, 50'000) << "longest main-loop gap in microseconds";
  EXPECT_EQ(replies,
            (std::vector<std::string>{"\"token\"", "null", "\"1\"",
                                      "{\"has_pin\":false,\"biometric_available\":false,\"failed_attempts\":0}", "null",
                                      "null", "\"bundle\"", "PIN non configurato.", "null", "\"2\""}));
  EXPECT_EQ(keyring_->find_count(), 1);
}

}  // namespace
}  // namespace kv::testing
