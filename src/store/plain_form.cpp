#include "store/plain_form.hpp"

#include <nlohmann/json.hpp>

namespace kv {

Result<std::string> to_plain_form(const StoreMap& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : map) object[key] = value;
  try {
    return object.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Result<std::string>::failure(e.what());
  }
}

std::optional<StoreMap> from_plain_form(std::string_view text) {
  // The parser rejects trailing data, and a repeated key keeps its later value.
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  StoreMap map;
  for (auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return std::nullopt;
    map.emplace(key, value.get<std::string>());
  }
  return map;
}

}  // namespace kv
