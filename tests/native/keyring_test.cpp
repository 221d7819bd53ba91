/*
 * Tests the secure store with its key held in a real keyring. The fixture's store_ works in this
 * process, while probe() runs a separate program on the same config folder and identifier, so both
 * meet at one sealed file and one key. The tests cover the key's round trip, reading and writing
 * across processes, simultaneous writers, and a bus that accepts connections but stays silent.
 */
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "bridges/program_runner.hpp"
#include "store/keyring_key_source.hpp"
#include "store/sealed_form.hpp"
#include "store_fixture.hpp"
#include "support/silent_socket.hpp"

namespace kv::testing {
namespace {

constexpr std::chrono::milliseconds kLimit{10000};

// Runs against the real Secret Service of the session: scripts/desktop-session.sh
// (which `make test` uses) starts an unlocked gnome-keyring on a private bus.
class KeyringTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no session bus: run the tests inside scripts/desktop-session.sh";
    // Process id and test name make the identifier unique, so a test starts without a key and does
    // not meet another run's. It must be set before the key source below is built from it.
    app_.identifier = "eu.kestravale.test.keyring." + std::to_string(::getpid()) + "." +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    store_ = std::make_shared<SecureStore>(std::make_unique<KeyringKeySource>(app_.identifier, kLimit));
    // Emptied and refilled so that the commands work on the new store_.
    bodies_ = {};
    add_store_commands(bodies_, store_);
  }
  void TearDown() override {
    // The test keyring lives on disk across sessions: leave no key behind.
    SecretSchema schema{};
    schema.name = app_.identifier.c_str();
    schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // Runs before the base TearDown because the schema's name points into app_.identifier. The
    // result is ignored, as a test may have saved no key.
    secret_password_clear_sync(&schema, nullptr, nullptr, "purpose", "keystore-key", nullptr);
    StoreFixture::TearDown();
  }

  Result<std::string> probe(const std::vector<std::string>& args, int limit_ms = 10000) {
    // The fixed arguments come first, then the command: probe({"get", "session"}) passes the
    // folder, the identifier, 10000, get, session.
    std::vector<std::string> all = {config_dir_.string(), app_.identifier, std::to_string(limit_ms)};
    all.insert(all.end(), args.begin(), args.end());
    return run_and_wait(KV_KEYSTORE_PROBE, all);
  }
};

TEST_F(KeyringTest, KeyringStoresAndReadsBackTheKey) {
  KeyringKeySource keyring(app_.identifier, kLimit);
  auto before = keyring.find();
  ASSERT_TRUE(before.ok()) << "the session keyring does not answer: " << before.error();
  // Two layers: the Result says whether the keyring answered, the optional inside it whether a key
  // exists. No key yet is a success.
  EXPECT_FALSE(before.value().has_value());
  auto key = StoreKey::random().value();
  auto saved = keyring.save(key);
  ASSERT_TRUE(saved.ok()) << "the session keyring is locked or read-only: " << saved.error();
  // A second source object, so the key cannot come from anything `keyring` remembers.
  auto found = KeyringKeySource(app_.identifier, kLimit).find();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(std::memcmp(found.value()->data(), key.data(), StoreKey::kSize), 0);
}

TEST_F(KeyringTest, SealedFileHoldsNoPlaintextAndAnotherProcessReadsIt) {
  // Quotes and a non-ASCII letter check that escaping survives the round trip.
  const std::string secret = "bearer-token-7f3a9c \"quoted\" è";
  set("session", secret);
  std::string bytes = read_bytes(file());
  EXPECT_TRUE(is_sealed_form(bytes));
  EXPECT_EQ(bytes.find("bearer-token-7f3a9c"), std::string::npos);
  EXPECT_EQ(bytes.find("session"), std::string::npos);

  auto read_elsewhere = probe({"get", "session"});
  ASSERT_TRUE(read_elsewhere.ok()) << read_elsewhere.error();
  EXPECT_EQ(read_elsewhere.value(), secret);

  EXPECT_EQ(probe({"set", "node_identity", "from-the-other-process"}).value(), "written");
  // This process has already used the file, so a stale copy in store_ would show here.
  EXPECT_EQ(get("node_identity"), "from-the-other-process");
  EXPECT_EQ(get("session"), secret);
}

// Each write of a process is a read-modify-write of the whole file: without
// the lock between processes, one process's rename drops the other's keys.
TEST_F(KeyringTest, TwoProcessesWritingAtOnceLoseNoKey) {
  set("seed", "first");
  constexpr int kEach = 500;
  Result<std::string> outcomes[2] = {Result<std::string>::failure("not run"), Result<std::string>::failure("not run")};
  std::thread writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = std::thread([&, w] {
      // Writer 0 uses the prefix a and writer 1 uses b, so their keys never overlap. Each thread
      // fills its own slot of outcomes, which needs no lock.
      outcomes[w] = probe({"set-many", std::string(1, static_cast<char>('a' + w)), std::to_string(kEach)});
    });
  }
  // Both are joined before the first ASSERT: returning early with a joinable thread would
  // terminate the program.
  for (auto& writer : writers) writer.join();
  for (const auto& outcome : outcomes) ASSERT_EQ(outcome.ok() ? outcome.value() : outcome.error(), "written");
  StoreMap map = store_->read_map(file());
  // 2 * 500 keys plus the seed makes 1001.
  EXPECT_EQ(map.size(), 2u * kEach + 1);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(map["a" + std::to_string(i)], std::to_string(i));
    EXPECT_EQ(map["b" + std::to_string(i)], std::to_string(i));
  }
}

TEST_F(KeyringTest, KeyringThatNeverAnswersIsCutShort) {
  set("pqc_keys", "bundle");
  std::string before = read_bytes(file());
  std::optional<Result<std::string>> got;
  std::optional<Result<std::string>> written;
  {
    SilentSocket bus((root_ / "silent-bus").string());
    // Checked before the environment changes, so a failure here leaves the real bus address in
    // place.
    ASSERT_TRUE(bus.listening());
    // Copied, because setenv may invalidate the pointer getenv returned. The address is put back
    // before the checks, and TearDown needs it to clear the key.
    std::string saved_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.path()).c_str(), 1);
    got = probe({"get", "pqc_keys"}, 300);
    written = probe({"set", "session", "tok"}, 300);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  }
  EXPECT_EQ(got->value(), "") << "an unreachable key reads as an empty store";
  EXPECT_EQ(written->value(), "") << "nothing is written without the key";
  EXPECT_EQ(read_bytes(file()), before);
}

}  // namespace
}  // namespace kv::testing
