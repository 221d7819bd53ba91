/*
 * Drives a CommandRouter with stub bodies and hand-held task queues, so that each test decides
 * when deferred work runs. A call enters through route with a name, an argument payload and a
 * reply callback; most stubs log what they were given in `calls`, and the reply's ok flag and text
 * are compared with literals. Deferred work lands in `spawned` and its reply in `posted`, and a
 * test has to run them in that order before the callback fires. The ordered-worker test builds a
 * second router of its own, borrowing the fixture's states and `posted` queue.
 */
#include "host/command_router.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/managed_state.hpp"

namespace kv {
namespace {

// Records the bodies' calls; every body succeeds with a recognisable value.
struct Fixture {
  // Declared before `router`, which is constructed from it, so it is destroyed after the router.
  StateRegistry states;
  std::vector<std::string> calls;
  // Tasks wait here until a test calls them; no thread runs them, which makes the moment before
  // the worker starts observable.
  std::deque<std::function<void()>> spawned;
  std::deque<std::function<void()>> posted;
  // Optional because the router can be built only at the end of the constructor, once the states
  // are managed and the bodies filled in.
  std::optional<CommandRouter> router;

  // The lambdas below capture `this`, so a Fixture has to stay where it was built: a copy would
  // still log into the original object.
  Fixture() {
    states.manage(std::make_shared<SecurityState>());
    states.manage(AudioRecorderState::create(MonoClock::now()));
    // Commands not overridden below keep what unavailable_bodies supplies, so a test that needs a
    // result from a further command has to stub it here first.
    CommandBodies b = unavailable_bodies();
    b.secure_store_set = [this](const AppHandle&, const std::string& k, const std::string& v) {
      calls.push_back("set " + k + "=" + v);
      return ok_status();
    };
    b.secure_store_get = [this](const AppHandle&, const std::string& k) {
      calls.push_back("get " + k);
      // A missing key is a success with an empty optional, which reaches the caller as null; other
      // keys give v, which arrives as a quoted JSON string.
      return Result<std::optional<std::string>>(k == "absent" ? std::nullopt : std::optional<std::string>("v"));
    };
    b.vault_pin_status = [](const AppHandle&, SecurityState&) {
      return Result<PinStatusResponse>(PinStatusResponse{true, false, 2});
    };
    b.vault_pin_verify = [](const AppHandle&, SecurityState&, const std::string& pin) {
      // An empty PIN is a failed Result, so its message becomes the text of a reply with ok false.
      // A wrong PIN is a successful Result that says valid false, so that reply has ok true.
      if (pin.empty()) return Result<PinVerifyResponse>::failure("PIN non configurato.");
      return Result<PinVerifyResponse>(PinVerifyResponse{false, 3, false});
    };
    b.send_native_notification = [this](const std::string& t, const std::string& body) {
      calls.push_back("notify " + t + "|" + body);
    };
    // 0.15f is not exactly 0.15: printed as a double it would show further digits, while the reply
    // is expected to read 0.15.
    b.voice_record_level = [](AudioRecorderState&) { return Result<float>(0.15f); };
    b.exports_cancel = [this] { calls.push_back("cancel exports"); };
    b.biometric_authenticate = [this](SecurityState&, const std::string& reason) {
      calls.push_back("biometric " + reason);
      return Result<bool>(true);
    };
    // The callbacks start a worker task, post to the main thread and queue on the ordered worker.
    // The last one is empty here, and the store and PIN commands then answer before route returns,
    // which the call helper relies on.
    TaskRuntime runtime{[this](std::function<void()> f) {
                          spawned.push_back(std::move(f));
                          return ok_status();
                        },
                        [this](std::function<void()> f) { posted.push_back(std::move(f)); },
                        {}};
    router.emplace(AppHandle{"test.app", {}}, states, std::move(b), std::move(runtime));
  }

  // Routes one call; returns whether the router claimed it and the reply, if any.
  std::pair<bool, std::optional<CommandReply>> call(const std::string& name, Json args = Json::object(),
                                                    bool bytes = false) {
    std::optional<CommandReply> reply;
    // The callback writes to a local of this helper, so it suits commands that reply before route
    // returns. A command that replies later needs its own route call, with a `reply` that outlives
    // the queued tasks, as in the biometric tests.
    bool claimed = router->route(CommandCall{name, ArgPayload{std::move(args), bytes}, [&](CommandReply r) {
                                               EXPECT_FALSE(reply) << "replied twice";
                                               reply = std::move(r);
                                             }});
    return {claimed, reply};
  }
};

TEST(CommandRouter, NamesMatchExactly) {
  Fixture f;
  // Covers a different case, a trailing and a leading blank, a shorter and a longer name, and the
  // empty name. An unclaimed call must also leave the callback unused.
  for (const char* name :
       {"Vault_pin_set", "vault_pin_set ", " vault_pin_set", "vault_pin", "secure_store_get_x", ""}) {
    auto [claimed, reply] = f.call(name, {{"pin", "123456"}});
    EXPECT_FALSE(claimed) << name;
    EXPECT_FALSE(reply) << name;
  }
  EXPECT_TRUE(f.calls.empty());
}

TEST(CommandRouter, ArgumentErrorsNameTheKeyAndCommandAndSkipTheBody) {
  Fixture f;
  struct Case {
    const char* name;
    Json args;
    bool bytes;
    std::string error;
  };
  // A key with the wrong type has its value quoted for numbers and booleans, but only its type
  // named for null, sequences and maps. An absent key gets a different message. With both title
  // and body absent, title is the one reported. An array has no named members, so pin counts as
  // missing although the array holds a string, and a bytes payload has a message of its own.
  const Case cases[] = {
      {"secure_store_get",
       {{"key", 5}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: integer `5`, expected a string"},
      {"secure_store_get",
       {{"key", nullptr}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: null, expected a string"},
      {"secure_store_get",
       {{"key", true}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: boolean `true`, expected a string"},
      {"secure_store_get",
       {{"key", 1.5}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: floating point `1.5`, expected a string"},
      {"secure_store_get",
       {{"key", Json::array()}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: sequence, expected a string"},
      {"secure_store_get",
       {{"key", Json::object()}},
       false,
       "invalid args `key` for command `secure_store_get`: invalid type: map, expected a string"},
      {"secure_store_set",
       {{"value", "v"}},
       false,
       "invalid args `key` for command `secure_store_set`: command secure_store_set missing required key key"},
      {"secure_store_set",
       {{"key", "k"}},
       false,
       "invalid args `value` for command `secure_store_set`: command secure_store_set missing required key value"},
      {"send_native_notification", Json::object(), false,
       "invalid args `title` for command `send_native_notification`: command send_native_notification missing "
       "required key title"},
      {"vault_pin_verify", Json::array({"123456"}), false,
       "invalid args `pin` for command `vault_pin_verify`: command vault_pin_verify missing required key pin"},
      {"open_external_url", Json(), true,
       "invalid args `url` for command `open_external_url`: command open_external_url expected a value for key url "
       "but the call carried a bytes payload"},
  };
  for (const auto& c : cases) {
    auto [claimed, reply] = f.call(c.name, c.args, c.bytes);
    // Bad arguments still count as claimed: the router knows the name and answers with an error,
    // unlike an unknown name, which it declines.
    EXPECT_TRUE(claimed) << c.name;
    // Has to be an ASSERT, because the lines after it dereference the optional.
    ASSERT_TRUE(reply) << c.name;
    EXPECT_FALSE(reply->ok) << c.name;
    EXPECT_EQ(reply->text, c.error);
  }
  EXPECT_TRUE(f.calls.empty());
}

TEST(CommandRouter, RepliesAreCompactJsonWithMembersInDeclaredOrder) {
  Fixture f;
  struct Case {
    const char* name;
    Json args;
    bool ok;
    std::string text;
  };
  // Successful text is JSON, so strings carry quotes and a body without a value gives null,
  // whereas failure text is the bare message. Unknown arguments such as extra and unrelated are
  // ignored, and an empty title is accepted because the key is present.
  const Case cases[] = {
      {"secure_store_set", {{"key", "k"}, {"value", "a \"quoted\"\nline"}, {"extra", 1}}, true, "null"},
      {"secure_store_get", {{"key", "k"}}, true, "\"v\""},
      {"secure_store_get", {{"key", "absent"}}, true, "null"},
      {"vault_pin_status", Json::object(), true, R"({"has_pin":true,"biometric_available":false,"failed_attempts":2})"},
      {"vault_pin_verify", {{"pin", "1"}}, true, R"({"valid":false,"remaining_attempts":3,"wiped":false})"},
      {"vault_pin_verify", {{"pin", ""}}, false, "PIN non configurato."},
      {"voice_record_level", {{"unrelated", "x"}}, true, "0.15"},
      {"send_native_notification", {{"title", ""}, {"body", "b"}}, true, "null"},
      {"exports_cancel", Json::object(), true, "null"},
  };
  for (const auto& c : cases) {
    auto [claimed, reply] = f.call(c.name, c.args);
    ASSERT_TRUE(claimed && reply) << c.name;
    EXPECT_EQ(reply->ok, c.ok) << c.name;
    EXPECT_EQ(reply->text, c.text) << c.name;
  }
  // The log follows the table's order and has five entries for nine calls, since the PIN and level
  // stubs do not log. The value arrives with a real quote and newline, and the empty title leaves
  // nothing before the bar.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"set k=a \"quoted\"\nline", "get k", "get absent", "notify |b",
                                               "cancel exports"}));
}

TEST(CommandRouter, BiometricRunsOnAWorkerAndRepliesOnTheMainThread) {
  Fixture f;
  std::optional<CommandReply> reply;
  // Routed directly instead of through f.call, because the callback fires after route has returned
  // and `reply` must still exist then.
  ASSERT_TRUE(f.router->route(CommandCall{"biometric_authenticate", ArgPayload{{{"reason", "Sblocca"}}, false},
                                          [&](CommandReply r) { reply = std::move(r); }}));
  EXPECT_FALSE(reply) << "nothing happens before the worker runs";
  // Other commands are served while the prompt is pending.
  EXPECT_TRUE(f.call("vault_pin_status").second->ok);
  ASSERT_EQ(f.spawned.size(), 1u);
  // Runs the body and queues its reply in `posted`; the callback waits until that second task is
  // run.
  f.spawned.front()();
  EXPECT_FALSE(reply) << "the worker hands the reply to the main thread";
  ASSERT_EQ(f.posted.size(), 1u);
  f.posted.front()();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "true");
  EXPECT_EQ(f.calls.back(), "biometric Sblocca");
}

// With an ordered worker, the store and PIN commands run there and reply on
// the main thread; the others still answer at once. A worker that cannot be
// started gives the call an error instead of escaping the bridge.
TEST(CommandRouter, StoreAndPinCommandsWaitOnTheOrderedWorker) {
  Fixture f;
  std::deque<std::function<void()>> lane;
  // While empty, both ways of starting work succeed; once set, both fail with this text.
  std::optional<std::string> refusal;
  // On success this callback drops its task. That loses nothing here, as the one command that
  // needs it, biometric_authenticate, is routed after `refusal` is set.
  TaskRuntime runtime{[&](std::function<void()>) { return refusal ? Status::failure(*refusal) : ok_status(); },
                      [&](std::function<void()> task) { f.posted.push_back(std::move(task)); },
                      [&](std::function<void()> task) {
                        if (refusal) return Status::failure(*refusal);
                        lane.push_back(std::move(task));
                        return ok_status();
                      }};
  CommandBodies bodies = unavailable_bodies();
  bodies.secure_store_get = [](const AppHandle&, const std::string& k) {
    return Result<std::optional<std::string>>(std::optional<std::string>("v-" + k));
  };
  bodies.vault_pin_status = [](const AppHandle&, SecurityState&) {
    return Result<PinStatusResponse>(PinStatusResponse{true, false, 0});
  };
  bodies.send_native_notification = [](const std::string&, const std::string&) {};
  // Declared after `lane`, `refusal` and the fixture, which its callbacks hold by reference, so
  // the router is destroyed before them.
  CommandRouter router(AppHandle{}, f.states, std::move(bodies), std::move(runtime));

  std::vector<std::string> replies;
  auto route = [&](const std::string& name, Json args) {
    EXPECT_TRUE(router.route(
        CommandCall{name, ArgPayload{std::move(args), false}, [&](CommandReply r) { replies.push_back(r.text); }}));
  };
  route("secure_store_get", {{"key", "a"}});
  route("vault_pin_status", Json::object());
  route("send_native_notification", {{"title", "t"}, {"body", "b"}});
  EXPECT_EQ(replies, std::vector<std::string>{"null"}) << "only the notification answered at once";
  ASSERT_EQ(lane.size(), 2u);
  // Each task runs its body and appends its reply to f.posted, so the replies later come out in
  // the order the commands were routed.
  for (auto& task : lane) task();
  EXPECT_EQ(replies.size(), 1u) << "replies are delivered on the main thread";
  for (auto& post : f.posted) post();
  EXPECT_EQ(replies, (std::vector<std::string>{
                         "null", "\"v-a\"", "{\"has_pin\":true,\"biometric_available\":false,\"failed_attempts\":0}"}));

  refusal = "Resource temporarily unavailable";
  replies.clear();
  route("secure_store_get", {{"key", "a"}});
  route("biometric_authenticate", {{"reason", "r"}});
  // No queue is run between routing and this check: when work cannot be started, the error is
  // delivered inside route itself, for the ordered worker and the plain one alike.
  EXPECT_EQ(replies, (std::vector<std::string>{*refusal, *refusal}));
}

TEST(CommandRouter, BiometricWithoutReasonIsClaimedThenFailsFromItsTask) {
  Fixture f;
  std::optional<CommandReply> reply;
  EXPECT_TRUE(f.router->route(
      CommandCall{"biometric_authenticate", ArgPayload{}, [&](CommandReply r) { reply = std::move(r); }}));
  // The missing argument is noticed inside the worker task, not in route, so the error takes the
  // same two steps as a normal biometric reply.
  f.spawned.front()();
  f.posted.front()();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->text,
            "invalid args `reason` for command `biometric_authenticate`: command biometric_authenticate missing "
            "required key reason");
}

// The number is printed with the fewest digits that still identify the float. 0.1f + 0.2f rounds
// to the same float as 0.3f and prints 0.3, where the sum in doubles would print
// 0.30000000000000004. A whole number keeps its .0.
TEST(Replies, FloatsUseTheirShortestForm) {
  EXPECT_EQ(json_float(0.15f).dump(), "0.15");
  EXPECT_EQ(json_float(1.0f).dump(), "1.0");
  EXPECT_EQ(json_float(0.1f + 0.2f).dump(), "0.3");
  EXPECT_EQ(json_float(3.4028235e38f).dump(), "3.4028235e+38");
}

}  // namespace
}  // namespace kv
