#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "bridges/program_runner.hpp"
#include "store/keyring_key_source.hpp"
#include "store/sealed_form.hpp"
#include "store_fixture.hpp"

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
    app_.identifier = "eu.kestravale.test.keyring." + std::to_string(::getpid()) + "." +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    store_ = std::make_shared<SecureStore>(std::make_unique<KeyringKeySource>(app_.identifier, kLimit));
    bodies_ = {};
    add_store_commands(bodies_, store_);
  }
  void TearDown() override {
    // The test keyring lives on disk across sessions: leave no key behind.
    SecretSchema schema{};
    schema.name = app_.identifier.c_str();
    schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    secret_password_clear_sync(&schema, nullptr, nullptr, "purpose", "keystore-key", nullptr);
    StoreFixture::TearDown();
  }

  Result<std::string> probe(const std::vector<std::string>& args, int limit_ms = 10000) {
    std::vector<std::string> all = {config_dir_.string(), app_.identifier, std::to_string(limit_ms)};
    all.insert(all.end(), args.begin(), args.end());
    return run_and_wait(KV_KEYSTORE_PROBE, all);
  }
};

TEST_F(KeyringTest, KeyringStoresAndReadsBackTheKey) {
  KeyringKeySource keyring(app_.identifier, kLimit);
  auto before = keyring.find();
  ASSERT_TRUE(before.ok()) << "the session keyring does not answer: " << before.error();
  EXPECT_FALSE(before.value().has_value());
  auto key = StoreKey::random().value();
  auto saved = keyring.save(key);
  ASSERT_TRUE(saved.ok()) << "the session keyring is locked or read-only: " << saved.error();
  auto found = KeyringKeySource(app_.identifier, kLimit).find();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(std::memcmp(found.value()->data(), key.data(), StoreKey::kSize), 0);
}

TEST_F(KeyringTest, SealedFileHoldsNoPlaintextAndAnotherProcessReadsIt) {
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
  EXPECT_EQ(get("node_identity"), "from-the-other-process");
  EXPECT_EQ(get("session"), secret);
}

TEST_F(KeyringTest, KeyringThatNeverAnswersIsCutShort) {
  set("pqc_keys", "bundle");
  std::string before = read_bytes(file());
  // A bus socket that accepts connections and never speaks.
  std::string socket_path = (root_ / "silent-bus").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  std::string saved_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
  auto got = probe({"get", "pqc_keys"}, 300);
  auto written = probe({"set", "session", "tok"}, 300);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  ::close(listener);
  EXPECT_EQ(got.value(), "") << "an unreachable key reads as an empty store";
  EXPECT_EQ(written.value(), "") << "nothing is written without the key";
  EXPECT_EQ(read_bytes(file()), before);
}

}  // namespace
}  // namespace kv::testing
