/*
 * Checks the keystore file from the outside: its modes, its sealed content, and what becomes of it
 * when it is plain, malformed, sealed under a lost key or cannot be written. Most tests call the
 * command bodies and then compare the bytes on disk, the map the store reads back and the files
 * moved aside. restart gives a store without a key in memory, so changes to the fake keyring are
 * made before it. The last tests take the plain and sealed forms alone, without a store.
 */
#include "host/command_router.hpp"
#include "store/plain_form.hpp"
#include "store/reserved_keys.hpp"
#include "store/sealed_form.hpp"
#include "store_fixture.hpp"

namespace kv::testing {
namespace {

using SecureStoreTest = StoreFixture;

// Directory order is unspecified, so callers check that there is exactly one file before they use
// the first.
std::vector<std::filesystem::path> set_aside_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("kv_keystore.json.unreadable-")) found.push_back(entry.path());
  }
  return found;
}

TEST_F(SecureStoreTest, GetWithoutFileRepliesNullAndCreatesOnlyTheOwnerOnlyDirectory) {
  EXPECT_EQ(get("session"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(config_dir_));
  // Even a get creates the directory, which is why a directory that cannot be made fails reads
  // too.
  EXPECT_EQ(mode_of(config_dir_), 0700u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SecureStoreTest, SetWritesASealedOwnerOnlyFileThatHoldsNoPlaintext) {
  set("credentials", "password-that-must-not-show");
  EXPECT_EQ(mode_of(file()), 0600u);
  std::string bytes = read_bytes(file());
  EXPECT_TRUE(is_sealed_form(bytes));
  EXPECT_EQ(bytes.find("password-that-must-not-show"), std::string::npos);
  // The names of the entries are sealed along with their values.
  EXPECT_EQ(bytes.find("credentials"), std::string::npos);
  EXPECT_EQ(get("credentials"), "password-that-must-not-show");
}

TEST_F(SecureStoreTest, SetReplacesAndDeleteRemovesOrRewritesUnchanged) {
  set("node_identity", "first");
  set("node_identity", "second");
  EXPECT_EQ(get("node_identity"), "second");
  EXPECT_EQ(store_->read_map(file()).count("node_identity"), 1u);

  // Deleting an absent key succeeds and leaves the other entries as they were.
  ASSERT_TRUE(bodies_.secure_store_delete(app_, "absent").ok());
  EXPECT_EQ(store_->read_map(file()), (StoreMap{{"node_identity", "second"}}));
  EXPECT_EQ(mode_of(file()), 0600u);
  ASSERT_TRUE(bodies_.secure_store_delete(app_, "node_identity").ok());
  EXPECT_EQ(get("node_identity"), std::nullopt);
}

TEST_F(SecureStoreTest, AnyTextSurvivesSetAndGetAcrossARestart) {
  // The control text passes its length, 13, because a std::string built from the bare literal
  // would end at the NUL after three characters. The large entries are 1 MiB, once as a value and
  // once as a key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"line\nbreak", "one\r\ntwo\n"},
      {"quote\"back\\slash", "{\"json\":\"inside\"}"},
      {"non-ascii àèü ключ 鍵", "valore è già – 🔐"},
      {"control", std::string("nul\0tab\tbell\x07", 13)},
      {"large", std::string(1 << 20, 'x')},
      {std::string(1 << 20, 'k'), "large key"},
  };
  for (const auto& [key, value] : cases) set(key, value);
  // Makes the reads below come from the file through a new store that has to fetch the key again.
  restart();
  for (const auto& [key, value] : cases) EXPECT_EQ(get(key), value) << key;
}

TEST_F(SecureStoreTest, KeyIsAskedForOncePerProcess) {
  set("a", "1");
  set("b", "2");
  get("a");
  // Two writes and a read share the key that the first of them looked up.
  EXPECT_EQ(keyring_->finds, 1);
}

TEST_F(SecureStoreTest, PlainFileIsReadAndSealedByTheNextWrite) {
  std::filesystem::create_directories(config_dir_);
  write_bytes(file(), "{\n  \"session\": \"tok\",\n  \"pqc_keys\": \"bundle\"\n}");
  // A plain file can be read as it is. The next write seals the whole map, including entries it
  // did not touch, and nothing is moved aside because nothing was unreadable.
  EXPECT_EQ(get("session"), "tok");
  set("node_identity", "node");
  std::string bytes = read_bytes(file());
  EXPECT_TRUE(is_sealed_form(bytes));
  EXPECT_EQ(bytes.find("bundle"), std::string::npos);
  EXPECT_EQ(get("pqc_keys"), "bundle");
  EXPECT_TRUE(set_aside_files(config_dir_).empty());
}

TEST_F(SecureStoreTest, MalformedFilesReadAsEmptyAndAreMovedAsideBeforeTheNextWrite) {
  // A value that is not text, an object cut short, trailing text, an array, no JSON at all and a
  // sealed form cut short.
  const std::vector<std::string> malformed = {
      "{\"session\": 5}", "{\"session\": \"tok\"",         "{\"session\": \"tok\"} trailing", "[\"session\"]",
      "not json",         "KVKS\x01 sealed but cut short",
  };
  for (const auto& content : malformed) {
    // Starts each round with an empty directory, so the one file moved aside must hold this
    // round's content.
    std::filesystem::remove_all(config_dir_);
    std::filesystem::create_directories(config_dir_);
    write_bytes(file(), content);
    // The read only reports an empty store; it is the write after it that moves the file.
    EXPECT_EQ(get("session"), std::nullopt) << content;
    set("node_identity", "fresh");
    EXPECT_EQ(store_->read_map(file()), (StoreMap{{"node_identity", "fresh"}})) << content;
    auto aside = set_aside_files(config_dir_);
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(read_bytes(aside[0]), content);
  }
}

TEST_F(SecureStoreTest, EmptyObjectWithLineBreakIsAnEmptyMap) {
  std::filesystem::create_directories(config_dir_);
  // A valid map that happens to be empty is not malformed, so the write replaces it without
  // keeping a copy.
  write_bytes(file(), "{}\n");
  EXPECT_EQ(get("session"), std::nullopt);
  set("session", "tok");
  EXPECT_TRUE(set_aside_files(config_dir_).empty());
}

TEST_F(SecureStoreTest, UnreachableKeyringReadsEmptyAndRefusesToOverwrite) {
  set("pqc_keys", "bundle");
  std::string before = read_bytes(file());
  keyring_->reachable = false;
  // The first store already holds the key in memory, so only a new one notices that the keyring is
  // gone.
  restart();
  EXPECT_EQ(get("pqc_keys"), std::nullopt);
  auto written = bodies_.secure_store_set(app_, "session", "tok");
  // The read above came back empty only for want of the key. A write based on that empty map would
  // have replaced the bundle with the new entry alone.
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "System keyring unavailable, the keystore was not written: keyring is locked");
  EXPECT_EQ(read_bytes(file()), before);
  // The same store asks again at the next command, with no restart, and finds the old entries
  // intact.
  keyring_->reachable = true;
  EXPECT_EQ(get("pqc_keys"), "bundle");
}

TEST_F(SecureStoreTest, SealedFileWhoseKeyIsGoneIsMovedAsideUnderANewKey) {
  set("pqc_keys", "bundle");
  std::string before = read_bytes(file());
  // Here the keyring answers but has no key, unlike the unreachable case above. A new key is made
  // and the write goes ahead, after the file it cannot open has been moved aside.
  keyring_->key.reset();
  restart();
  EXPECT_EQ(get("pqc_keys"), std::nullopt);
  set("session", "tok");
  EXPECT_EQ(get("session"), "tok");
  auto aside = set_aside_files(config_dir_);
  ASSERT_EQ(aside.size(), 1u);
  // The bytes are kept unchanged, so the old key would still open them.
  EXPECT_EQ(read_bytes(aside[0]), before);
}

TEST_F(SecureStoreTest, FailedWriteKeepsTheOldFile) {
  set("pqc_keys", "bundle");
  std::string before = read_bytes(file());
  // The lambda is called at once so that the limit ends with it, before the checks below. A value
  // of 4096 bytes cannot fit in 64, so the write fails partway.
  auto written = [&] {
    FileSizeLimit limit(64);
    return bodies_.secure_store_set(app_, "large", std::string(4096, 'v'));
  }();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(read_bytes(file()), before);
  EXPECT_EQ(get("pqc_keys"), "bundle");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(config_dir_)) {
    // The lock file stays in the directory by design of the count, so it is left out and only the
    // keystore itself should remain.
    if (entry.path().extension() != ".lock") ++files;
  }
  EXPECT_EQ(files, 1u) << "the temporary file is removed";
}

TEST_F(SecureStoreTest, WiderModeOfAnOlderFileIsNarrowedByTheNextWrite) {
  std::filesystem::create_directories(config_dir_);
  write_bytes(file(), "{}");
  ::chmod(file().c_str(), 0644);
  set("session", "tok");
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(SecureStoreTest, DirectoryThatCannotBeCreatedFailsAllThreeWithTheSystemText) {
  // A plain file stands where a parent directory is needed, so creating the directory fails with
  // the system's own text, for the get as well.
  write_bytes(root_ / "config", "a file where a directory should be");
  EXPECT_EQ(bodies_.secure_store_get(app_, "k").error(), "Not a directory");
  EXPECT_EQ(bodies_.secure_store_set(app_, "k", "v").error(), "Not a directory");
  EXPECT_EQ(bodies_.secure_store_delete(app_, "k").error(), "Not a directory");
}

TEST_F(SecureStoreTest, UnresolvedDirectoryPassesTheResolverText) {
  app_.config_dir = [] {
    return Result<std::filesystem::path>::failure("Cannot resolve app config dir: no user configuration directory");
  };
  EXPECT_EQ(bodies_.secure_store_get(app_, "k").error(),
            "Cannot resolve app config dir: no user configuration directory");
}

TEST_F(SecureStoreTest, PinEntriesAreRefusedToTheGenericCommands) {
  for (std::string_view key : {kPinSaltKey, kPinHashKey, kFailedAttemptsKey}) {
    std::string k(key);
    EXPECT_EQ(bodies_.secure_store_set(app_, k, "x").error(), kReservedKeyText) << k;
    EXPECT_EQ(bodies_.secure_store_get(app_, k).error(), kReservedKeyText) << k;
    EXPECT_EQ(bodies_.secure_store_delete(app_, k).error(), kReservedKeyText) << k;
  }
  // The refusal comes before the directory is created, so a refused command leaves no trace on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(config_dir_));
}

TEST_F(SecureStoreTest, RepliesThroughTheRouterCarryTheTextUnchanged) {
  StateRegistry states;
  CommandRouter router(app_, states, bodies_, TaskRuntime{});
  auto call = [&router](const std::string& name, Json args) {
    CommandReply reply;
    // The callback writes to a local variable that is returned straight after, so with this empty
    // TaskRuntime the reply has to arrive before route returns.
    router.route(CommandCall{name, ArgPayload{std::move(args)}, [&reply](CommandReply r) { reply = std::move(r); }});
    return reply;
  };
  // The key is a number instead of text, so the call is refused before a command body runs.
  EXPECT_EQ(call("secure_store_get", {{"key", 5}}).ok, false);
  EXPECT_FALSE(std::filesystem::exists(config_dir_)) << "a bad argument touches nothing";

  const std::string value = "riga 1\nriga \"2\" – è \\ </script>";
  EXPECT_EQ(call("secure_store_set", {{"key", "session"}, {"value", value}}).text, "null");
  CommandReply got = call("secure_store_get", {{"key", "session"}});
  EXPECT_TRUE(got.ok);
  // The reply is JSON text, so it is parsed before the comparison; the refusal further down is
  // compared as bare text.
  EXPECT_EQ(Json::parse(got.text), value);
  EXPECT_EQ(call("secure_store_get", {{"key", "absent"}}).text, "null");
  CommandReply refused = call("secure_store_get", {{"key", "vault_pin_hash"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kReservedKeyText);
}

TEST(PlainForm, ParsingRules) {
  struct Case {
    std::string text;
    std::optional<StoreMap> expected;
  };
  // Of two equal names the last wins, but a value that is not text spoils the whole map even when
  // a later one would replace it. A byte order mark, invalid UTF-8 and empty text are refused too.
  const std::vector<Case> cases = {
      {"{}", StoreMap{}},
      {" \n\t{}\n ", StoreMap{}},
      {"{\"a\":\"1\",\"a\":\"2\"}", StoreMap{{"a", "2"}}},
      {"{\"a\":1,\"a\":\"2\"}", std::nullopt},
      {"{\"a\":[],\"a\":\"2\"}", std::nullopt},
      {"{\"a\":\"\\u00e8\\n\"}", StoreMap{{"a", "è\n"}}},
      {"{\"a\":null}", std::nullopt},
      {"{\"a\":{\"b\":\"c\"}}", std::nullopt},
      {"\"text\"", std::nullopt},
      {"{} {}", std::nullopt},
      {"{\"a\":\"1\"", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"{\"a\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_plain_form(c.text), c.expected) << c.text;
}

TEST(PlainForm, IndentedLayoutWithStandardEscapes) {
  // Control characters are escaped, while other non-ASCII text is written as plain UTF-8.
  EXPECT_EQ(to_plain_form({}).value(), "{}");
  EXPECT_EQ(to_plain_form({{"a", "x\ny\x01"}, {"b", "è\"\\"}}).value(),
            "{\n  \"a\": \"x\\ny\\u0001\",\n  \"b\": \"è\\\"\\\\\"\n}");
}

TEST(SealedForm, TamperedOrForeignContentDoesNotOpen) {
  auto key = StoreKey::random().value();
  auto other = StoreKey::random().value();
  std::string sealed = seal(key, "{\"a\": \"b\"}").value();
  EXPECT_EQ(unseal(key, sealed), "{\"a\": \"b\"}");
  EXPECT_EQ(unseal(other, sealed), std::nullopt);
  // Flips a single bit near the start, in the middle and in the last byte; each change alone must
  // keep the content from opening.
  for (std::size_t at : {std::size_t{4}, std::size_t{7}, sealed.size() / 2, sealed.size() - 1}) {
    std::string tampered = sealed;
    tampered[at] ^= 0x01;
    EXPECT_EQ(unseal(key, tampered), std::nullopt) << at;
  }
  // The same text never seals to the same bytes here, so tests that find a file's bytes unchanged
  // know it was not rewritten.
  EXPECT_NE(seal(key, "same").value(), seal(key, "same").value()) << "a fresh nonce per write";
}

}  // namespace
}  // namespace kv::testing
