#pragma once

#include <glib.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/gobject_ptr.hpp"
#include "store/store_key.hpp"

namespace kv {

// The keystore key in the user's Secret Service keyring (libsecret), under a
// schema named after the application identifier. Every request to the
// keyring waits at most `time_limit` on a private main context, so a keyring
// that does not answer fails the call; an unlock prompt the keyring opens
// waits for the user without a limit.
class KeyringKeySource : public KeySource {
 public:
  KeyringKeySource(std::string schema_name, std::chrono::milliseconds time_limit);

  // A key item that exists but stays locked (its unlock prompt dismissed) is
  // a failure with its own text, never "no key": a new key must not replace it.
  Result<std::optional<StoreKey>> find() override;
  Status save(const StoreKey& key) override;
  bool worth_retrying(const std::string& error) const override;

 private:
  struct FoundItem {
    std::string path;
    bool locked = false;
  };
  Status unlock(SecretService* service, const char* path);
  Result<std::optional<FoundItem>> find_item(SecretService* service);

  std::string schema_name_;
  std::chrono::milliseconds time_limit_;
  std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
};

}  // namespace kv
