#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace kv {

// Process-wide state handed to command handlers, at most one value per type.
class StateRegistry {
 public:
  // False when a value of this type is already registered.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kv
