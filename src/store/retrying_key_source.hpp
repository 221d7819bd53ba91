#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "store/store_key.hpp"

namespace kv {

struct KeyRetryPolicy {
  // Lookups made for the first answer after start-up while the keyring gives
  // no answer yet (it may still be starting with the session).
  int first_attempts = 3;
  std::chrono::milliseconds first_pause{1000};
  // How long a failure is answered from memory; the first use after that
  // starts one lookup in the background and is still answered from memory.
  std::chrono::milliseconds hold{30000};
};

// Puts a keyring in front of the store that is asked as seldom as possible: a
// keyring that did not answer is not asked again by every command (its
// failure is held for a while, then looked up again in the background), a
// slow first lookup is retried before the store answers that it has nothing,
// and a locked keyring whose prompt the user dismissed is never asked again
// within the same command nor automatically: the next command asks once.
class RetryingKeySource : public KeySource {
 public:
  RetryingKeySource(std::unique_ptr<KeySource> inner, KeyRetryPolicy policy);
  RetryingKeySource(const RetryingKeySource&) = delete;
  RetryingKeySource& operator=(const RetryingKeySource&) = delete;
  ~RetryingKeySource() override;

  Result<std::optional<StoreKey>> find() override;
  Status save(const StoreKey& key) override;
  bool worth_retrying(const std::string& error) const override;
  void begin_command() override;

 private:
  using Found = Result<std::optional<StoreKey>>;
  using Clock = std::chrono::steady_clock;

  Found ask();
  Found ask_patiently();
  void remember(const Found& found);
  void start_background_lookup();

  std::unique_ptr<KeySource> inner_;
  KeyRetryPolicy policy_;
  // One keyring call at a time (it runs on its own main context).
  std::mutex keyring_mutex_;
  std::mutex state_mutex_;
  std::optional<StoreKey> key_;
  std::optional<std::string> failure_;
  Clock::time_point failed_at_;
  bool asked_before_ = false;
  bool looking_ = false;
  std::thread lookup_;
};

}  // namespace kv
