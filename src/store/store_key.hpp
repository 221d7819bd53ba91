#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "common/result.hpp"

namespace kv {

// The 256-bit key that protects the keystore file; wiped when dropped.
class StoreKey {
 public:
  static constexpr std::size_t kSize = 32;

  StoreKey() = default;
  explicit StoreKey(const std::array<unsigned char, kSize>& bytes) : bytes_(bytes) {}
  StoreKey(const StoreKey&) = default;
  StoreKey& operator=(const StoreKey&) = default;
  ~StoreKey();

  const unsigned char* data() const { return bytes_.data(); }

  // A fresh key from the operating system's random source.
  static Result<StoreKey> random();

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// Where the key lives (the system credential store in the product).
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The stored key, nothing when none was ever stored, or why the store
  // could not be asked.
  virtual Result<std::optional<StoreKey>> find() = 0;
  virtual Status save(const StoreKey& key) = 0;
  // Whether a failed find may succeed when simply asked again (no answer in
  // time, a service still starting), rather than asking the user again (a
  // dismissed unlock prompt) or meeting the same bad entry.
  virtual bool worth_retrying(const std::string& error) const = 0;
  // A new command of the page begins: a failure that only the user can mend
  // (a dismissed unlock prompt) may be asked about again.
  virtual void begin_command() {}
};

}  // namespace kv
