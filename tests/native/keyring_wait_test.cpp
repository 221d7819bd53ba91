/*
 * Runs the store and PIN commands over a fake keyring that is slow, locked or silent, and counts
 * its lookups to check how failures are retried or held. The fixture seals two entries with an
 * ordinary store and keeps the bytes of the file. Each test then calls restart_with with its own
 * policy, so the new store has no key yet and its first command must look it up. The last test
 * sends the commands through the router on a GLib main loop and measures how long the main thread
 * is kept busy.
 */
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "host/command_router.hpp"
#include "host/managed_state.hpp"
#include "pin/pin_commands.hpp"
#include "shell/task_runtime.hpp"
#include "store/retrying_key_source.hpp"
#include "store_fixture.hpp"

namespace kv::testing {
namespace {

// Only the first half of the error: the text the keyring itself gave, here kFakeLockedText,
// follows it.
constexpr const char* kKeyringText = "System keyring unavailable, the keystore was not written: ";

// The store behind the keyring policy of the host, over the fake keyring.
class KeyringWaitTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    set("session", "token");
    set("pqc_keys", "bundle");
    // Sealing takes a fresh nonce per write, so equal bytes later mean that no rewrite took place,
    // not even one with the same entries.
    sealed_ = read_bytes(file());
  }

  // A new process whose keyring lookups go through the retry policy.
  void restart_with(KeyRetryPolicy policy) {
    store_ = std::make_shared<SecureStore>(
        std::make_unique<RetryingKeySource>(std::make_unique<FakeKeySource>(keyring_), policy));
    // The old bodies are cleared before both command sets are added over the same store_. PIN and
    // store commands therefore share one key lookup and its outcome.
    bodies_ = {};
    add_store_commands(bodies_, store_);
    add_pin_commands(bodies_, store_, [] { return false; });
    // The writes in SetUp already looked the key up, so the count starts again for the new store.
    keyring_->finds = 0;
  }

  std::string sealed_;
};

TEST_F(KeyringWaitTest, SlowFirstLookupIsRetriedBeforeTheFirstReadAnswers) {
  // With three attempts allowed, lookups 1 and 2 go unanswered and the third brings the key, all
  // within the one get.
  keyring_->unanswered_finds = 2;
  restart_with({3, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  EXPECT_EQ(get("session"), "token") << "a keyring that answers late is not an empty store";
  EXPECT_EQ(keyring_->finds, 3);
}

TEST_F(KeyringWaitTest, FirstReadGivesUpAfterItsBoundedAttempts) {
  // Ten silent lookups outlast the three attempts, so the get stops after the third and replies as
  // for an absent entry instead of waiting on.
  keyring_->unanswered_finds = 10;
  restart_with({3, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  EXPECT_EQ(get("session"), std::nullopt);
  EXPECT_EQ(keyring_->finds, 3);
}

// A locked keyring whose prompt was dismissed is asked again by the next
// command, once: never twice within one command, never by itself.
TEST_F(KeyringWaitTest, LockedKeyringIsAskedOncePerCommand) {
  keyring_->set_reachable(false);
  // A hold time of zero lets each command ask afresh. The three attempts do not apply to a locked
  // keyring, or the count below would be higher.
  restart_with({3, std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  SecurityState security;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("session"), std::nullopt);
  for (int i = 0; i < 3; ++i) {
    auto written = bodies_.secure_store_set(app_, "node_identity", "n");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::string(kKeyringText) + kFakeLockedText);
  }
  // With the keyring locked, reads answer as if the store were empty (no value, no PIN), while
  // commands that would write fail.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(bodies_.vault_pin_status(app_, security).value().has_pin);
  EXPECT_FALSE(bodies_.vault_pin_set(app_, security, "123456").ok());
  EXPECT_FALSE(bodies_.secure_store_delete(app_, "session").ok());
  // 3 gets, 3 sets, 2 status calls, 1 PIN set and 1 delete make 10 commands, and so 10 lookups.
  EXPECT_EQ(keyring_->find_count(), 10) << "one unlock prompt per command, none repeated";
  // Leaves time for a stray background lookup to show up in the second count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(keyring_->find_count(), 10) << "no prompt raised in the background";
  EXPECT_EQ(read_bytes(file()), sealed_);

  // There is no restart here: the same store must recover by itself once the keyring answers.
  keyring_->set_reachable(true);
  EXPECT_EQ(get("session"), "token") << "unlocked at the next command's prompt";
}

// A keyring that does not answer at all is not asked by every command.
TEST_F(KeyringWaitTest, SilentKeyringIsAskedOnceForTenCommands) {
  // The second argument makes the keyring silent instead of locked. The failure is then held for
  // 30 s, longer than the loop runs, so the first get asks and the other nine are answered from
  // the held failure.
  keyring_->set_reachable(false, true);
  restart_with({1, std::chrono::milliseconds(0), std::chrono::seconds(30)});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(get("session"), std::nullopt);
  EXPECT_EQ(keyring_->find_count(), 1);
}

TEST_F(KeyringWaitTest, HeldFailureIsRetriedInTheBackgroundOnceItsTimeIsUp) {
  keyring_->set_reachable(false, true);
  // The hold time of zero is over at once, yet a silent keyring is not asked again in the
  // foreground as a locked one is: the next get still answers from the held failure and the new
  // lookup runs beside it.
  restart_with({1, std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  EXPECT_EQ(get("session"), std::nullopt);
  keyring_->set_reachable(true);
  std::optional<std::string> got;
  // Polls for about 5 s at most (500 rounds of 10 ms) and ends at the first value. The gets made
  // meanwhile start no further lookups, hence the count of 2.
  for (int i = 0; i < 500 && !got; ++i) {
    got = get("session");
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "token");
  EXPECT_EQ(keyring_->find_count(), 2) << "answered from memory while the background lookup ran";
}

// The window's main loop keeps turning while the keyring stalls for 5 s:
// every store and PIN command waits on the store's worker, the main thread
// only routes and delivers (each well under 50 ms), and the replies still come
// in the order of the calls. The timer's longest gap is reported as a figure;
// on a shared machine it also holds the scheduler's delays.
TEST_F(KeyringWaitTest, KeyringStallNeverHoldsTheMainLoop) {
  restart_with(KeyRetryPolicy{});
  // Set after the restart but before the first command, whose lookup is the one that stalls.
  keyring_->delay = std::chrono::seconds(5);
  StateRegistry states;
  states.manage(std::make_shared<SecurityState>());
  auto router = std::make_unique<CommandRouter>(app_, states, bodies_, glib_task_runtime());
  const auto main_thread = std::this_thread::get_id();

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  struct Ticks {
    // Taken before the commands are routed, so the first gap also covers the time spent routing
    // them.
    gint64 last = g_get_monotonic_time();
    gint64 longest_gap = 0;
    int count = 0;
  } ticks;
  gint64 longest_main_work = 0;
  // Wraps both the routing of a call and the delivery of its reply. The shared variables have no
  // lock because both run on the main thread, which replied_on_main checks for the replies.
  auto timed = [&](const std::function<void()>& work) {
    gint64 before = g_get_monotonic_time();
    work();
    longest_main_work = std::max(longest_main_work, g_get_monotonic_time() - before);
  };

  std::vector<std::string> replies;
  std::vector<bool> replied_on_main;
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
    // The init captures copy the structured bindings into ordinary variables, which compilers that
    // cannot capture a binding accept too.
    timed([&, name = name, args = args] {
      ASSERT_TRUE(router->route(CommandCall{name, ArgPayload{args, false}, [&](CommandReply reply) {
                                              timed([&] {
                                                replies.push_back(reply.text);
                                                replied_on_main.push_back(std::this_thread::get_id() == main_thread);
                                                // The tenth reply ends the loop.
                                                if (replies.size() == calls.size()) g_main_loop_quit(loop.get());
                                              });
                                            }}));
    });
  }
  guint timer = g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticks*>(data);
        gint64 now = g_get_monotonic_time();
        t->longest_gap = std::max(t->longest_gap, now - t->last);
        t->last = now;
        ++t->count;
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  g_main_loop_run(loop.get());
  // The callback returns G_SOURCE_CONTINUE and points at ticks on this stack frame, so the timer
  // must be removed before the test returns.
  g_source_remove(timer);
  RecordProperty("longest_main_loop_gap_us", std::to_string(ticks.longest_gap));
  std::printf("longest main-loop gap during the stall: %lld us over %d ticks\n",
              static_cast<long long>(ticks.longest_gap), ticks.count);

  EXPECT_NE(keyring_->find_thread, main_thread) << "the keyring is asked off the main thread";
  EXPECT_LT(longest_main_work, 50'000) << "longest main-thread work of one command, in microseconds";
  // A 5 ms timer could fire about 1000 times in 5 s, so 100 leaves wide room for a loaded machine.
  EXPECT_GT(ticks.count, 100) << "the main loop kept turning through the 5 s stall";
  EXPECT_EQ(replied_on_main, std::vector<bool>(calls.size(), true));
  // The value "1" is read back after its set and is gone after its delete, so the commands also
  // ran in call order. Values come as JSON, while the error of the PIN check is bare text.
  EXPECT_EQ(replies,
            (std::vector<std::string>{"\"token\"", "null", "\"1\"",
                                      "{\"has_pin\":false,\"biometric_available\":false,\"failed_attempts\":0}", "null",
                                      "null", "\"bundle\"", "PIN non configurato.", "null", "\"2\""}));
  EXPECT_EQ(keyring_->find_count(), 1);
}

}  // namespace
}  // namespace kv::testing
