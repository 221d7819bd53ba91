#include "store/plain_form.hpp"

#include <nlohmann/json.hpp>

namespace kv {
namespace {

using Json = nlohmann::json;

// Reads one object whose members are all strings. Every member is checked as
// it is read, so a repeated key whose earlier value is not a string still
// makes the whole file unreadable; the later of two string values wins.
class StringObjectReader final : public nlohmann::json_sax<Json> {
 public:
  StoreMap& map() { return map_; }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool start_object(std::size_t) override {
    if (in_object_) return false;
    in_object_ = true;
    return true;
  }
  bool end_object() override { return true; }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool string(string_t& value) override {
    if (!in_object_) return false;
    map_.insert_or_assign(std::move(key_), std::move(value));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  StoreMap map_;
  std::string key_;
  bool in_object_ = false;
};

}  // namespace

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
  // The parser skips a byte-order mark of its own accord; the file's form has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StringObjectReader reader;
  // Strict parsing: trailing data after the object is an error.
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return std::move(reader.map());
}

}  // namespace kv
