#include "store/keyring_key_source.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

#include "common/hex.hpp"
#include "common/gobject_ptr.hpp"
#include "store/bounded_async_call.hpp"

namespace kv {
namespace {

constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kPurpose = "keystore-key";
constexpr const char* kLabel = "Kestravale Desktop keystore key";

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

struct SecretTextDeleter {
  void operator()(gchar* text) const { secret_password_free(text); }
};
using SecretText = std::unique_ptr<gchar, SecretTextDeleter>;

SecretSchema schema_named(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

Attributes key_attributes() {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
  g_hash_table_insert(attributes.get(), const_cast<char*>(kPurposeAttribute), const_cast<char*>(kPurpose));
  return attributes;
}

std::optional<StoreKey> key_from_hex(std::string_view hex) {
  std::array<unsigned char, StoreKey::kSize> bytes{};
  if (!hex_to_bytes(hex, bytes)) return std::nullopt;
  StoreKey key(bytes);
  bytes.fill(0);
  return key;
}

constexpr const char* kNoAnswerText = "the system keyring did not answer in time";
constexpr const char* kLockedText = "the keystore key is locked in the system keyring";
constexpr const char* kMalformedText = "the keystore key in the system keyring is malformed";

std::string error_text(const GErrorPtr& error) {
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return kNoAnswerText;
  return error->message;
}

Result<bool> has_locked_item(GMainContext* context, std::chrono::milliseconds time_limit, const SecretSchema& schema,
                             GHashTable* attributes) {
  // Searching without the unlock flag lists locked items too, and prompts for nothing.
  auto result =
      run_bounded_async_call(context, time_limit, [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_searchv(&schema, attributes, SECRET_SEARCH_ALL, cancel, done, data);
      });
  if (!result) return Result<bool>::failure(kNoAnswerText);
  GError* raw_error = nullptr;
  GList* items = secret_password_search_finish(result.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return Result<bool>::failure(error_text(error));
  bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  return found;
}

}  // namespace

KeyringKeySource::KeyringKeySource(std::string schema_name, std::chrono::milliseconds time_limit)
    : schema_name_(std::move(schema_name)),
      time_limit_(time_limit),
      context_(g_main_context_new(), &g_main_context_unref) {}

Result<std::optional<StoreKey>> KeyringKeySource::find() {
  using Found = Result<std::optional<StoreKey>>;
  SecretSchema schema = schema_named(schema_name_);
  Attributes attributes = key_attributes();
  auto result = run_bounded_async_call(context_.get(), time_limit_,
                                       [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                                         secret_password_lookupv(&schema, attributes.get(), cancel, done, data);
                                       });
  if (!result) return Found::failure(kNoAnswerText);
  GError* raw_error = nullptr;
  SecretText text(secret_password_lookup_finish(result.get(), &raw_error));
  GErrorPtr error(raw_error);
  if (error) return Found::failure(error_text(error));
  if (!text) {
    auto locked = has_locked_item(context_.get(), time_limit_, schema, attributes.get());
    if (!locked) return Found::failure(locked.error());
    if (locked.value()) return Found::failure(kLockedText);
    return std::optional<StoreKey>();
  }
  auto key = key_from_hex(text.get());
  if (!key) return Found::failure(kMalformedText);
  return key;
}

bool KeyringKeySource::worth_retrying(const std::string& error) const {
  return error != kLockedText && error != kMalformedText;
}

Status KeyringKeySource::save(const StoreKey& key) {
  std::string hex = bytes_to_hex(key.data(), StoreKey::kSize);
  SecretSchema schema = schema_named(schema_name_);
  Attributes attributes = key_attributes();
  auto result = run_bounded_async_call(context_.get(), time_limit_,
                                       [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                                         secret_password_storev(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                                kLabel, hex.c_str(), cancel, done, data);
                                       });
  std::fill(hex.begin(), hex.end(), '\0');
  if (!result) return Status::failure(kNoAnswerText);
  GError* raw_error = nullptr;
  secret_password_store_finish(result.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return Status::failure(error_text(error));
  return ok_status();
}

}  // namespace kv
