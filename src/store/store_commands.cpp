/*
 * Installs three command bodies that share ownership of one SecureStore, so the store lives as
 * long as a body that captured it. Each body refuses reserved keys first, then tells the store
 * that a command has begun, then resolves the file path, and only then touches the map. A refusal
 * or a missing path therefore returns before the file is read or written.
 */
#include "store/store_commands.hpp"

#include "store/keystore_file.hpp"
#include "store/reserved_keys.hpp"

namespace kv {

void add_store_commands(CommandBodies& bodies, std::shared_ptr<SecureStore> store) {
  bodies.secure_store_set = [store](const AppHandle& app, const std::string& key, const std::string& value) {
    if (is_reserved_key(key)) return Status::failure(kReservedKeyText);
    store->begin_command();
    auto path = vault_store_path(app);
    if (!path) return Status::failure(path.error());
    return store->update(path.value(), [&](StoreMap& map) {
      map.insert_or_assign(key, value);
      return true;
    });
  };
  bodies.secure_store_get = [store](const AppHandle& app, const std::string& key) {
    using Got = Result<std::optional<std::string>>;
    if (is_reserved_key(key)) return Got::failure(kReservedKeyText);
    store->begin_command();
    auto path = vault_store_path(app);
    if (!path) return Got::failure(path.error());
    // read_map reports failure as an empty map, so an unreadable file and an absent key both come
    // out as nullopt.
    StoreMap map = store->read_map(path.value());
    auto it = map.find(key);
    return it == map.end() ? Got(std::nullopt) : Got(std::move(it->second));
  };
  bodies.secure_store_delete = [store](const AppHandle& app, const std::string& key) {
    if (is_reserved_key(key)) return Status::failure(kReservedKeyText);
    store->begin_command();
    auto path = vault_store_path(app);
    if (!path) return Status::failure(path.error());
    return store->update(path.value(), [&](StoreMap& map) {
      // Erasing an absent key is no error, and the map is still written back.
      map.erase(key);
      return true;
    });
  };
}

}  // namespace kv
