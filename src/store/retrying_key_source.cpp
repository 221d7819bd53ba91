/*
 * Answers key lookups from memory where it can and passes the rest to the wrapped source. A found
 * key is kept for good, and a failure is kept until a lookup or save succeeds or a new command
 * clears it. The state lock guards these answers and is released before a foreground keyring call,
 * so other threads can still be answered during a slow one.
 */
#include "store/retrying_key_source.hpp"

#include <system_error>

namespace kv {

RetryingKeySource::RetryingKeySource(std::unique_ptr<KeySource> inner, KeyRetryPolicy policy)
    : inner_(std::move(inner)), policy_(policy) {}

RetryingKeySource::~RetryingKeySource() {
  // The background thread uses this object's members, so destruction waits for its lookup to end.
  if (lookup_.joinable()) lookup_.join();
}

Result<std::optional<StoreKey>> RetryingKeySource::find() {
  bool first = false;
  {
    std::lock_guard lock(state_mutex_);
    if (key_) return key_;
    if (failure_) {
      // Only a keyring that did not answer is looked up again unasked; a
      // dismissed prompt waits for the next command.
      if (inner_->worth_retrying(*failure_) && Clock::now() - failed_at_ >= policy_.hold && !looking_) {
        start_background_lookup();
      }
      return Found::failure(*failure_);
    }
    first = !asked_before_;
    asked_before_ = true;
  }
  Found found = first ? ask_patiently() : ask();
  remember(found);
  return found;
}

Status RetryingKeySource::save(const StoreKey& key) {
  Status saved = [&] {
    std::lock_guard lock(keyring_mutex_);
    return inner_->save(key);
  }();
  if (saved) remember(std::optional<StoreKey>(key));
  return saved;
}

bool RetryingKeySource::worth_retrying(const std::string& error) const { return inner_->worth_retrying(error); }

void RetryingKeySource::begin_command() {
  std::lock_guard lock(state_mutex_);
  // Failures worth retrying stay held here; clearing them would make every command wait for a
  // silent keyring.
  if (failure_ && !inner_->worth_retrying(*failure_)) failure_.reset();
}

Result<std::optional<StoreKey>> RetryingKeySource::ask() {
  std::lock_guard lock(keyring_mutex_);
  return inner_->find();
}

Result<std::optional<StoreKey>> RetryingKeySource::ask_patiently() {
  Found found = ask();
  // The lookup above counts as the first attempt: with the defaults of 3 and 1000 ms there are at
  // most three lookups and two pauses.
  for (int attempt = 1; attempt < policy_.first_attempts && !found && inner_->worth_retrying(found.error());
       ++attempt) {
    std::this_thread::sleep_for(policy_.first_pause);
    found = ask();
  }
  return found;
}

void RetryingKeySource::remember(const Found& found) {
  std::lock_guard lock(state_mutex_);
  if (!found) {
    failure_ = found.error();
    failed_at_ = Clock::now();
    return;
  }
  failure_.reset();
  // "No key" is not remembered, so the next find asks again, and it does not erase a key saved
  // meanwhile.
  if (found.value()) key_ = found.value();
}

// Called with the state lock held.
void RetryingKeySource::start_background_lookup() {
  // Assigning to a joinable std::thread ends the program. The join cannot deadlock on the state
  // lock held here: `looking_` is false, so the old thread is done with that lock.
  if (lookup_.joinable()) lookup_.join();
  looking_ = true;
  try {
    lookup_ = std::thread([this] {
      Found found = ask();
      remember(found);
      std::lock_guard lock(state_mutex_);
      looking_ = false;
    });
  } catch (const std::system_error&) {
    // No thread now: the failure stays held, and a later command tries again.
    looking_ = false;
    // Restarts the hold period, so thread creation is not tried again on each call.
    failed_at_ = Clock::now();
  }
}

}  // namespace kv
