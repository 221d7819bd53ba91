/*
 * Checks the PIN commands: which PINs are accepted, how they are hashed and stored, and how five
 * wrong tries wipe the session and the credentials. The count of failures lives in two places, in
 * SecurityState and in an entry of the sealed store. restart_host drops the first and keeps the
 * second, which is how the tests tell a stored count from one held in memory. Entries that the
 * generic commands refuse are read and planted through store_ directly.
 */
#include <regex>

#include "pin/pin_commands.hpp"
#include "pin/pin_hash.hpp"
#include "store/reserved_keys.hpp"
#include "store_fixture.hpp"

namespace kv::testing {
namespace {

constexpr const char* kBadPin = "Il PIN deve contenere almeno 6 cifre numeriche.";

class PinLockTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Creates security_, which every helper below dereferences, and registers the PIN commands.
    restart_host();
  }

  // A new launch: fresh SecurityState and store, same keyring and file.
  void restart_host() {
    restart();
    security_ = std::make_unique<SecurityState>();
    // The lambda reads the member at each call, so a test can change it after the commands are
    // registered.
    add_pin_commands(bodies_, store_, [this] { return biometric_available_; });
  }

  // Reads the opened map directly, because secure_store_get refuses the PIN entries.
  StoreMap stored() { return store_->read_map(file()); }

  PinVerifyResponse verify(const std::string& pin) {
    auto reply = bodies_.vault_pin_verify(app_, *security_, pin);
    EXPECT_TRUE(reply.ok()) << reply.error();
    // A failed reply has no value to take, so the failure is recorded above and the test goes on
    // with a default response.
    return reply ? reply.value() : PinVerifyResponse{};
  }
  PinStatusResponse status() {
    auto reply = bodies_.vault_pin_status(app_, *security_);
    EXPECT_TRUE(reply.ok()) << reply.error();
    return reply ? reply.value() : PinStatusResponse{};
  }
  void set_pin(const std::string& pin) {
    auto done = bodies_.vault_pin_set(app_, *security_, pin);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // remaining is the number of tries left after this one: 4 after the first failure, 0 at the
  // wipe, and 5 again after a match.
  void expect_verify(const std::string& pin, bool valid, std::uint32_t remaining, bool wiped) {
    auto r = verify(pin);
    EXPECT_EQ(r.valid, valid) << pin;
    EXPECT_EQ(r.remaining_attempts, remaining) << pin;
    EXPECT_EQ(r.wiped, wiped) << pin;
  }

  std::unique_ptr<SecurityState> security_;
  bool biometric_available_ = false;
};

TEST(PinHash, KnownAnswerAndSensitivity) {
  const std::string salt = "00112233445566778899aabbccddeeff";
  // The fixed answer pins the derivation itself. If it changed, hashes already in users' stores
  // would no longer match their PINs.
  EXPECT_EQ(derive_pin_hash("123456", salt).value(),
            "1a753dbd1897ee339f83b4c3d0226e41efebedbf4ca15e7eb3bd1f6e167acc7a");
  EXPECT_EQ(derive_pin_hash("123456", salt).value(), derive_pin_hash("123456", salt).value());
  EXPECT_NE(derive_pin_hash("123456", "10112233445566778899aabbccddeeff").value(),
            derive_pin_hash("123456", salt).value());
  EXPECT_NE(derive_pin_hash("123457", salt).value(), derive_pin_hash("123456", salt).value());
}

TEST(PinHash, ComparisonNeedsEqualLengthAndEveryByte) {
  // The cases differ at the last byte, at the first byte and in length only; two empty texts count
  // as equal.
  EXPECT_TRUE(hash_texts_equal("abc", "abc"));
  EXPECT_FALSE(hash_texts_equal("abc", "abd"));
  EXPECT_FALSE(hash_texts_equal("abc", "xbc"));
  EXPECT_FALSE(hash_texts_equal("abc", "abcd"));
  EXPECT_TRUE(hash_texts_equal("", ""));
}

TEST_F(PinLockTest, PinRules) {
  struct Case {
    std::string pin;
    bool accepted;
  };
  // Trimming comes first, then at least six ASCII digits must remain with nothing between them.
  // Digits of other scripts are refused although white space of other scripts is trimmed.
  const std::vector<Case> cases = {
      {"12345", false},
      {"12345a", false},
      {"\u0661\u0662\u0663\u0664\u0665\u0666", false},  // Arabic-Indic digits
      {"\uff11\uff12\uff13\uff14\uff15\uff16", false},  // full-width digits
      {"123 456", false},
      {"", false},
      {"      ", false},
      {"123456", true},
      {"123456789012", true},
      {" \t123456\n ", true},
      {"\u3000\u00a0123456\u2028", true},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) {
    auto done = bodies_.vault_pin_set(app_, *security_, c.pin);
    EXPECT_EQ(done.ok(), c.accepted) << c.pin;
    if (!c.accepted) {
      EXPECT_EQ(done.error(), kBadPin) << c.pin;
    }
  }
}

TEST_F(PinLockTest, SetStoresTrimmedPinWithFreshSaltEachTime) {
  set_pin(" 123456 ");
  StoreMap first = stored();
  // The salt is 16 bytes and the hash 32, both as lower-case hexadecimal.
  EXPECT_TRUE(std::regex_match(first.at(std::string(kPinSaltKey)), std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(first.at(std::string(kPinHashKey)), std::regex("[0-9a-f]{64}")));
  // The hash is taken over the trimmed PIN and the salt in its stored hexadecimal text.
  EXPECT_EQ(first.at(std::string(kPinHashKey)), derive_pin_hash("123456", first.at(std::string(kPinSaltKey))).value());
  expect_verify("123456", true, 5, false);
  expect_verify("  123456\t", true, 5, false);

  set_pin("123456");
  StoreMap second = stored();
  // Even the same PIN gets a new salt, and with it a new hash.
  EXPECT_NE(second.at(std::string(kPinSaltKey)), first.at(std::string(kPinSaltKey)));
  EXPECT_NE(second.at(std::string(kPinHashKey)), first.at(std::string(kPinHashKey)));
}

TEST_F(PinLockTest, FifthFailureWipesSessionAndCredentialsOnly) {
  set("session", "tok");
  set("credentials", "secret");
  set("pqc_keys", "bundle");
  set("node_identity", "node");
  set_pin("123456");
  expect_verify("000000", false, 4, false);
  expect_verify("000000", false, 3, false);
  // Input that could never be a PIN is not turned away with a format error: it uses up a try like
  // a wrong PIN.
  expect_verify("not even digits", false, 2, false);
  expect_verify("", false, 1, false);
  expect_verify("000000", false, 0, true);
  EXPECT_EQ(get("session"), std::nullopt);
  EXPECT_EQ(get("credentials"), std::nullopt);
  EXPECT_EQ(get("pqc_keys"), "bundle");
  EXPECT_EQ(get("node_identity"), "node");
  // The wipe leaves the PIN in place and starts the count again, so the next failure reports 4
  // left.
  EXPECT_TRUE(status().has_pin);
  EXPECT_EQ(status().failed_attempts, 0u);
  expect_verify("000000", false, 4, false);
}

TEST_F(PinLockTest, CountIsResetByAMatchASetAndAPassedBiometricPrompt) {
  set_pin("123456");
  for (int i = 0; i < 3; ++i) verify("000000");
  expect_verify("123456", true, 5, false);
  EXPECT_EQ(status().failed_attempts, 0u);

  for (int i = 0; i < 2; ++i) verify("000000");
  set_pin("654321");
  EXPECT_EQ(status().failed_attempts, 0u);

  for (int i = 0; i < 2; ++i) verify("000000");
  EXPECT_EQ(status().failed_attempts, 2u);
  // Called directly, in place of a biometric prompt that passed.
  reset_failed_attempts(*store_, app_, *security_);
  EXPECT_EQ(status().failed_attempts, 0u);
  // Drops the count in memory, so the zero that follows can only come from the store.
  restart_host();
  EXPECT_EQ(status().failed_attempts, 0u) << "the reset is stored too";
}

TEST_F(PinLockTest, RestartKeepsTheCount) {
  set_pin("123456");
  for (int i = 0; i < 3; ++i) verify("000000");
  restart_host();
  EXPECT_EQ(status().failed_attempts, 3u);
  // Three stored failures and this one make four, which leaves one. The fifth, after another
  // restart, wipes.
  expect_verify("000000", false, 1, false);
  restart_host();
  expect_verify("000000", false, 0, true);
}

TEST_F(PinLockTest, CountStillRisesInMemoryWhenItCannotBeWritten) {
  set_pin("123456");
  set("session", "tok");
  {
    FileSizeLimit limit(16);  // every write fails, reads still work
    // left is unsigned, so the loop has to end at 1; a condition of left >= 0 would always hold.
    for (std::uint32_t left = 4; left >= 1; --left) expect_verify("000000", false, left, false);
    expect_verify("000000", false, 0, true);
    EXPECT_EQ(status().failed_attempts, 5u) << "a wipe that was not written keeps the count";
    // With the count still at 5, a further failure tries the wipe again, and the tries left stay
    // at 0 instead of wrapping round.
    expect_verify("000000", false, 0, true);
  }
  // Writes work again, so this failure gets the wipe onto the disk: the session goes and the count
  // returns to 0.
  expect_verify("000000", false, 0, true);
  EXPECT_EQ(status().failed_attempts, 0u);
  EXPECT_EQ(get("session"), std::nullopt);
}

TEST_F(PinLockTest, MissingSaltOrHashMeansNoPin) {
  EXPECT_FALSE(status().has_pin);
  EXPECT_EQ(bodies_.vault_pin_verify(app_, *security_, "123456").error(), "PIN non configurato.");
  // A salt without its hash is not a PIN. The verify below then fails without counting, so the
  // stored 2 is still 2 afterwards.
  ASSERT_TRUE(store_->update(file(), [](StoreMap& map) {
    map.emplace(std::string(kPinSaltKey), "00112233445566778899aabbccddeeff");
    map.emplace(std::string(kFailedAttemptsKey), "2");
    return true;
  }));
  EXPECT_FALSE(status().has_pin);
  EXPECT_EQ(bodies_.vault_pin_verify(app_, *security_, "123456").error(), "PIN non configurato.");
  EXPECT_EQ(status().failed_attempts, 2u);
}

// A stored count this host would never write cannot reset the lock: it
// counts as one failure short of the wipe.
TEST_F(PinLockTest, DamagedStoredCountFailsClosed) {
  // Plain decimal numbers up to 5 are taken as they are. 6, numbers too large for 32 bits, signs,
  // blanks, trailing letters and empty text all count as 4.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"3", 3},  {"5", 5}, {"4294967295", 4}, {"99999999999", 4}, {"6", 4},
      {"-1", 4}, {"", 4},  {" 2", 4},         {"2x", 4},          {"0x2", 4},
  };
  for (const auto& entry : cases) {
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const std::string& text = entry.first;
    const std::uint32_t reported = entry.second;
    restart_host();
    // Setting the PIN clears the count left by the previous row, in memory and in the store.
    set_pin("123456");
    ASSERT_TRUE(store_->update(file(), [&](StoreMap& map) {
      map.insert_or_assign(std::string(kFailedAttemptsKey), text);
      return true;
    }));
    // Without this second restart the zero from set_pin would still be in memory, and the edited
    // entry would not be what is tested.
    restart_host();
    EXPECT_EQ(status().failed_attempts, reported) << text;
    PinVerifyResponse reply = verify("000000");
    // One more failure takes 4 to 5 and wipes, while 3 only becomes 4.
    EXPECT_EQ(reply.wiped, reported >= 4) << text;
  }
}

TEST_F(PinLockTest, StatusReportsBiometricAvailability) {
  EXPECT_FALSE(status().biometric_available);
  biometric_available_ = true;
  EXPECT_TRUE(status().biometric_available);
}

TEST_F(PinLockTest, BrokenCounterLock) {
  set_pin("123456");
  // A poisoned lock makes status and verify fail, even with the right PIN, but a new PIN can still
  // be set.
  security_->failed_attempts.poison();
  EXPECT_EQ(bodies_.vault_pin_status(app_, *security_).error(), kPoisonedLockText);
  EXPECT_EQ(bodies_.vault_pin_verify(app_, *security_, "123456").error(), kPoisonedLockText);
  EXPECT_TRUE(bodies_.vault_pin_set(app_, *security_, "654321").ok());
}

}  // namespace
}  // namespace kv::testing
