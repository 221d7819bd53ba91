// A second process on the same keystore: `kv_keystore_probe DIR IDENTIFIER
// LIMIT_MS get KEY` prints the stored value (nothing when absent);
// `... set KEY VALUE` stores one and prints "written"; `... set-many PREFIX N`
// stores PREFIX0 to PREFIX(N-1), one command each, and prints "written";
// `... find-key` asks the keyring for the key as the app does (retries
// included) and prints it in hexadecimal, or "none".
// Errors go to standard error, exit status 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/hex.hpp"
#include "store/keyring_key_source.hpp"
#include "store/retrying_key_source.hpp"
#include "store/store_commands.hpp"

int main(int argc, char** argv) {
  using namespace kv;
  if (argc == 5 && std::string(argv[4]) == "find-key") {
    RetryingKeySource keys(std::make_unique<KeyringKeySource>(argv[2], std::chrono::milliseconds(std::atoi(argv[3]))),
                           KeyRetryPolicy{});
    auto found = keys.find();
    if (!found) {
      std::fprintf(stderr, "%s\n", found.error().c_str());
      return 1;
    }
    std::fputs(found.value() ? bytes_to_hex(found.value()->data(), StoreKey::kSize).c_str() : "none", stdout);
    return 0;
  }
  if (argc < 6) {
    std::fputs(
        "usage: kv_keystore_probe DIR IDENTIFIER LIMIT_MS get KEY | set KEY VALUE | set-many PREFIX N | find-key\n",
        stderr);
    return 2;
  }
  AppHandle app;
  app.identifier = argv[2];
  std::filesystem::path dir = argv[1];
  app.config_dir = [dir]() -> Result<std::filesystem::path> { return dir; };
  std::chrono::milliseconds limit(std::atoi(argv[3]));
  CommandBodies bodies;
  add_store_commands(bodies, std::make_shared<SecureStore>(std::make_unique<KeyringKeySource>(app.identifier, limit)));
  const std::string command = argv[4];
  if (command == "get") {
    auto got = bodies.secure_store_get(app, argv[5]);
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error().c_str());
      return 1;
    }
    if (got.value()) std::fputs(got.value()->c_str(), stdout);
    return 0;
  }
  if (command == "set" && argc == 7) {
    auto done = bodies.secure_store_set(app, argv[5], argv[6]);
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      return 1;
    }
    std::fputs("written", stdout);
    return 0;
  }
  if (command == "set-many" && argc == 7) {
    const std::string prefix = argv[5];
    for (int i = 0, n = std::atoi(argv[6]); i < n; ++i) {
      auto done = bodies.secure_store_set(app, prefix + std::to_string(i), std::to_string(i));
      if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
      }
    }
    std::fputs("written", stdout);
    return 0;
  }
  return 2;
}
