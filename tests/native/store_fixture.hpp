#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/command_bodies.hpp"
#include "store/secure_store.hpp"
#include "store/store_commands.hpp"

namespace kv::testing {

// A key source in memory: the key it holds outlives the SecureStore (as a
// keyring entry outlives the process), and it can be made unreachable.
// Lookups may come from the store's worker and its background retry.
struct FakeKeyring {
  std::mutex mutex;
  std::optional<StoreKey> key;
  bool reachable = true;
  // An unreachable keyring that has not answered (worth a retry), rather than
  // one whose unlock prompt was dismissed.
  bool silent = false;
  std::chrono::milliseconds delay{0};
  // Lookups still to fail as unanswered before the keyring answers.
  int unanswered_finds = 0;
  int finds = 0;
  std::thread::id find_thread;

  int find_count() {
    std::lock_guard lock(mutex);
    return finds;
  }
  void set_reachable(bool value, bool is_silent = false) {
    std::lock_guard lock(mutex);
    reachable = value;
    silent = is_silent;
  }
};

inline constexpr const char* kFakeLockedText = "keyring is locked";
inline constexpr const char* kFakeSilentText = "keyring did not answer";

class FakeKeySource : public KeySource {
 public:
  explicit FakeKeySource(std::shared_ptr<FakeKeyring> keyring) : keyring_(std::move(keyring)) {}
  Result<std::optional<StoreKey>> find() override {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(keyring_->mutex);
      ++keyring_->finds;
      keyring_->find_thread = std::this_thread::get_id();
      delay = keyring_->delay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(keyring_->mutex);
    if (keyring_->unanswered_finds > 0) {
      --keyring_->unanswered_finds;
      return Result<std::optional<StoreKey>>::failure(kFakeSilentText);
    }
    if (!keyring_->reachable) {
      return Result<std::optional<StoreKey>>::failure(keyring_->silent ? kFakeSilentText : kFakeLockedText);
    }
    return keyring_->key;
  }
  Status save(const StoreKey& key) override {
    std::lock_guard lock(keyring_->mutex);
    if (!keyring_->reachable) return Status::failure(keyring_->silent ? kFakeSilentText : kFakeLockedText);
    keyring_->key = key;
    return ok_status();
  }
  bool worth_retrying(const std::string& error) const override { return error == kFakeSilentText; }

 private:
  std::shared_ptr<FakeKeyring> keyring_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Makes writes of regular files fail beyond `bytes` (even for root) while it
// lives: the way to make a keystore write fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// A fresh configuration directory (not yet created) below a temporary
// directory, and the store commands over a fake keyring.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-store-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    config_dir_ = root_ / "config" / "eu.kestravale.test";
    app_.identifier = "eu.kestravale.test";
    app_.config_dir = [this]() -> Result<std::filesystem::path> { return config_dir_; };
    keyring_ = std::make_shared<FakeKeyring>();
    restart();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A new process: nothing in memory, the same keyring and files.
  void restart() {
    store_ = std::make_shared<SecureStore>(std::make_unique<FakeKeySource>(keyring_));
    bodies_ = {};
    add_store_commands(bodies_, store_);
  }

  std::filesystem::path file() const { return config_dir_ / "kv_keystore.json"; }

  std::optional<std::string> get(const std::string& key) {
    auto got = bodies_.secure_store_get(app_, key);
    EXPECT_TRUE(got.ok()) << got.error();
    return got ? got.value() : std::nullopt;
  }
  void set(const std::string& key, const std::string& value) {
    auto done = bodies_.secure_store_set(app_, key, value);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  std::filesystem::path root_;
  std::filesystem::path config_dir_;
  AppHandle app_;
  std::shared_ptr<FakeKeyring> keyring_;
  std::shared_ptr<SecureStore> store_;
  CommandBodies bodies_;
};

}  // namespace kv::testing
