/*
 * Keeps the keystore key as hex text in the desktop's secret service, using libsecret and, for
 * searching and unlocking, direct D-Bus calls. Each request passes through one helper that applies
 * the time limit and turns a missing answer or a GError into an error text. Reading searches for
 * the item, unlocks it when needed and only then looks up its text; saving first unlocks the
 * default collection. Only the wait for a user's answer to a password prompt has no limit. The
 * requests and prompt signals share the object's own main context.
 */
#include "store/keyring_key_source.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

#include "common/gobject_ptr.hpp"
#include "common/hex.hpp"
#include "store/bounded_async_call.hpp"

namespace kv {
namespace {

constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kPurpose = "keystore-key";
// Added by libsecret to every item stored under a schema.
constexpr const char* kSchemaAttribute = "xdg:schema";
constexpr const char* kLabel = "Kestravale Desktop keystore key";
constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kNoPrompt = "/";

// These four texts are also compared or returned as outcomes: worth_retrying recognises three of
// them by their exact wording, so they must stay distinct from each other.
constexpr const char* kNoAnswerText = "the system keyring did not answer in time";
constexpr const char* kLockedText = "the keystore key is locked in the system keyring";
constexpr const char* kMalformedText = "the keystore key in the system keyring is malformed";
constexpr const char* kGoneText = "the system keyring went away while it asked for its password";

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// secret_password_free overwrites the text before releasing it, which g_free would not do.
struct SecretTextDeleter {
  void operator()(gchar* text) const { secret_password_free(text); }
};
using SecretText = std::unique_ptr<gchar, SecretTextDeleter>;
using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// The schema borrows the characters of `name`, so that string must outlive it; both callers pass
// the member schema_name_. The zeroed entries after the first attribute end the list.
SecretSchema schema_named(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The table has no free functions because its key and value are constants that live as long as the
// program.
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

// Needs a non-null error. The cancellable is created inside run_bounded_async_call and cancelled
// only by its time limit, so a cancellation here means that the keyring was too slow.
std::string error_text(const GErrorPtr& error) {
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return kNoAnswerText;
  return error->message;
}

// One call to the keyring that must answer within the time limit; the error
// text when it does not or fails. `finish` takes the completed result.
template <typename T>
Result<T> ask(GMainContext* context, std::chrono::milliseconds limit,
              const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
              const std::function<T(GAsyncResult*, GError**)>& finish) {
  auto result = run_bounded_async_call(context, limit, start);
  // Null means the call was abandoned: it did not even report its cancellation within the grace
  // period.
  if (!result) return Result<T>::failure(kNoAnswerText);
  GError* raw_error = nullptr;
  // Also runs for a cancelled or failed call, since the finish function is what hands over the
  // GError. The value is used only when no error was set.
  T value = finish(result.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return Result<T>::failure(error_text(error));
  return value;
}

// The finish function returns a full reference, which the pointer takes over. With
// SECRET_SERVICE_NONE neither a session nor the collections are loaded in advance.
Result<GObjectPtr<SecretService>> connect(GMainContext* context, std::chrono::milliseconds limit) {
  auto service = ask<SecretService*>(
      context, limit,
      [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_service_get(SECRET_SERVICE_NONE, cancel, done, data);
      },
      [](GAsyncResult* result, GError** error) { return secret_service_get_finish(result, error); });
  if (!service) return Result<GObjectPtr<SecretService>>::failure(service.error());
  return GObjectPtr<SecretService>(service.value());
}

// What the prompt's Completed signal said, or that the keyring went away.
struct PromptOutcome {
  bool completed = false;
  bool dismissed = false;
  bool gone = false;
};

void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
  auto* outcome = static_cast<PromptOutcome*>(data);
  // Starts as dismissed, so a signal with an unexpected signature counts as a refusal and not as
  // an unlock.
  gboolean dismissed = TRUE;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) g_variant_get(parameters, "(bv)", &dismissed, nullptr);
  outcome->completed = true;
  outcome->dismissed = dismissed != FALSE;
}

// NameOwnerChanged carries the name, its old owner and its new owner. No new owner means the
// service left the bus, and its prompt can no longer complete.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
  if (new_owner == nullptr || *new_owner == '\0') static_cast<PromptOutcome*>(data)->gone = true;
}

// Ends a signal subscription on every way out of its scope. In unlock the outcome is declared
// before the subscriptions, so they are destroyed first and no callback is left pointing at it.
class Subscription {
 public:
  Subscription(GDBusConnection* connection, guint id) : connection_(connection), id_(id) {}
  ~Subscription() { g_dbus_connection_signal_unsubscribe(connection_, id_); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  GDBusConnection* connection_;
  guint id_;
};

}  // namespace

// With a context of its own, waiting for the keyring dispatches none of the sources attached to
// the application's default context.
KeyringKeySource::KeyringKeySource(std::string schema_name, std::chrono::milliseconds time_limit)
    : schema_name_(std::move(schema_name)),
      time_limit_(time_limit),
      context_(g_main_context_new(), &g_main_context_unref) {}

// Asks the keyring to unlock `path`. The request itself must answer within
// the time limit; the password prompt it may open then runs as long as the
// user needs, and is never cancelled by us (cutting a prompt short has made
// keyring daemons abort on the next unlock). A dismissed prompt leaves the
// item locked.
Status KeyringKeySource::unlock(SecretService* service, const char* path) {
  // The "^ao" format reads the paths up to the terminating null.
  const char* paths[] = {path, nullptr};
  auto reply = ask<GVariant*>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        // The -1 selects the default D-Bus timeout; time_limit_ acts separately, through the
        // cancellable.
        g_dbus_proxy_call(G_DBUS_PROXY(service), "Unlock", g_variant_new("(^ao)", paths), G_DBUS_CALL_FLAGS_NONE, -1,
                          cancel, done, data);
      },
      [service](GAsyncResult* result, GError** error) {
        return g_dbus_proxy_call_finish(G_DBUS_PROXY(service), result, error);
      });
  if (!reply) return Status::failure(reply.error());
  VariantPtr answer(reply.value(), &g_variant_unref);
  const gchar* prompt = nullptr;
  // The reply holds the paths unlocked at once and the path of a prompt. The "&o" borrows the
  // prompt path from `answer`, which must therefore live until the last use of `prompt`.
  g_variant_get(answer.get(), "(@ao&o)", nullptr, &prompt);
  // The path "/" stands for no prompt: the keyring had nothing to ask and the request is complete.
  if (prompt == nullptr || g_strcmp0(prompt, kNoPrompt) == 0) return ok_status();

  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  // The unique bus name of the current owner, so that the signal subscription and the Prompt call
  // below concern the same process.
  GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service)));
  PromptOutcome outcome;
  // Subscribed before the prompt starts, on this context, so no answer is missed.
  g_main_context_push_thread_default(context_.get());
  Subscription completed(
      bus, g_dbus_connection_signal_subscribe(bus, owner.get(), kPromptInterface, "Completed", prompt, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, &outcome, nullptr));
  // Without this second signal, a keyring that exits during its prompt would leave the unlimited
  // wait below without an end.
  Subscription vanished(
      bus, g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                              "/org/freedesktop/DBus", kServiceName, G_DBUS_SIGNAL_FLAGS_NONE,
                                              on_owner_changed, &outcome, nullptr));
  g_main_context_pop_thread_default(context_.get());

  auto started = ask<GVariant*>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, owner.get(), prompt, kPromptInterface, "Prompt", g_variant_new("(s)", ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, cancel, done, data);
      },
      [bus](GAsyncResult* result, GError** error) { return g_dbus_connection_call_finish(bus, result, error); });
  if (!started) return Status::failure(started.error());
  // The reply only confirms that the prompt was started. The user's answer arrives separately as
  // the Completed signal.
  g_variant_unref(started.value());

  // An answer that arrived while the Prompt call was still being waited for is already recorded,
  // so the wait then ends without iterating.
  run_until(context_.get(), [&] { return outcome.completed || outcome.gone; });
  // Tested first: when the keyring both answered and went away, the result is still a failure.
  if (outcome.gone) return Status::failure(kGoneText);
  if (outcome.dismissed) return Status::failure(kLockedText);
  return ok_status();
}

// The key item's object path and whether it is locked, or nothing when there
// is none. Asked of the service directly: locked items are listed too, and
// nothing is unlocked or prompted for here.
Result<std::optional<KeyringKeySource::FoundItem>> KeyringKeySource::find_item(SecretService* service) {
  using Found = Result<std::optional<FoundItem>>;
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", kPurposeAttribute, kPurpose);
  // Restricts the match to this schema name, so an item with the same purpose under another schema
  // is not taken for ours.
  g_variant_builder_add(&attributes, "{ss}", kSchemaAttribute, schema_name_.c_str());
  // A floating variant, which the D-Bus call takes over; it is therefore not released here, and
  // the start function may run only once.
  GVariant* arguments = g_variant_new("(a{ss})", &attributes);
  auto reply = ask<GVariant*>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_dbus_proxy_call(G_DBUS_PROXY(service), "SearchItems", arguments, G_DBUS_CALL_FLAGS_NONE, -1, cancel, done,
                          data);
      },
      [service](GAsyncResult* result, GError** error) {
        return g_dbus_proxy_call_finish(G_DBUS_PROXY(service), result, error);
      });
  if (!reply) return Found::failure(reply.error());
  VariantPtr answer(reply.value(), &g_variant_unref);
  VariantPtr unlocked(g_variant_get_child_value(answer.get(), 0), &g_variant_unref);
  VariantPtr locked(g_variant_get_child_value(answer.get(), 1), &g_variant_unref);
  // Takes the first path when several items match, and copies it because the borrowed text belongs
  // to the reply.
  auto first = [](GVariant* paths) -> std::optional<std::string> {
    if (g_variant_n_children(paths) == 0) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get_child(paths, 0, "&o", &path);
    return std::string(path);
  };
  // Unlocked matches go first: with one unlocked and one locked item, the unlocked one is used and
  // the user sees no prompt.
  if (auto path = first(unlocked.get())) return std::optional<FoundItem>(FoundItem{*path, false});
  if (auto path = first(locked.get())) return std::optional<FoundItem>(FoundItem{*path, true});
  return std::optional<FoundItem>();
}

// Has three outcomes to keep apart: a key, an empty optional when the search found no item, and a
// failure when an item may exist but could not be read. Only the empty optional means that there
// is no key.
Result<std::optional<StoreKey>> KeyringKeySource::find() {
  using Found = Result<std::optional<StoreKey>>;
  auto service = connect(context_.get(), time_limit_);
  if (!service) return Found::failure(service.error());
  auto item = find_item(service.value().get());
  if (!item) return Found::failure(item.error());
  if (!item.value()) return std::optional<StoreKey>();
  if (item.value()->locked) {
    if (auto unlocked = unlock(service.value().get(), item.value()->path.c_str()); !unlocked) {
      return Found::failure(unlocked.error());
    }
  }

  // The item is unlocked now: reading it asks the user nothing.
  SecretSchema schema = schema_named(schema_name_);
  // Schema and attributes are captured by reference below, so they are locals of this function and
  // not temporaries.
  Attributes attributes = key_attributes();
  auto text = ask<gchar*>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookupv(&schema, attributes.get(), cancel, done, data);
      },
      [](GAsyncResult* result, GError** error) { return secret_password_lookup_finish(result, error); });
  if (!text) return Found::failure(text.error());
  SecretText held(text.value());
  // Locked again in between, or gone: never "no key", a new one must not replace it.
  if (!held) return Found::failure(kLockedText);
  auto key = key_from_hex(held.get());
  // A damaged text is reported as a failure and not as a missing key, so the caller can tell the
  // two apart.
  if (!key) return Found::failure(kMalformedText);
  return key;
}

// A locked, malformed or vanished result is final. Any other text, such as the one for a missed
// time limit or a D-Bus error message, counts as worth another attempt.
bool KeyringKeySource::worth_retrying(const std::string& error) const {
  return error != kLockedText && error != kMalformedText && error != kGoneText;
}

// Needs the same schema name and attributes as find, or the stored item would not be found again.
// libsecret updates an item in the collection whose attributes already match, so saving twice
// leaves one item.
Status KeyringKeySource::save(const StoreKey& key) {
  auto service = connect(context_.get(), time_limit_);
  if (!service) return Status::failure(service.error());
  // A locked default collection is unlocked first, with a prompt that is
  // never cut short; the store itself then needs no prompt.
  auto collection = ask<SecretCollection*>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_collection_for_alias(service.value().get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel,
                                    done, data);
      },
      [](GAsyncResult* result, GError** error) { return secret_collection_for_alias_finish(result, error); });
  if (!collection) return Status::failure(collection.error());
  GObjectPtr<SecretCollection> held(collection.value());
  // The collection is null without an error when no default one exists; there is then nothing to
  // unlock and the store request goes out directly.
  if (held && secret_collection_get_locked(held.get())) {
    const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(held.get()));
    // A dismissed prompt ends the save here, before the key has been turned into text.
    if (auto unlocked = unlock(service.value().get(), path.c_str()); !unlocked) return unlocked;
  }

  // The password functions take null-terminated text, and a raw key could contain a zero byte that
  // would cut it short.
  std::string hex = bytes_to_hex(key.data(), StoreKey::kSize);
  SecretSchema schema = schema_named(schema_name_);
  Attributes attributes = key_attributes();
  auto stored = ask<bool>(
      context_.get(), time_limit_,
      [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_storev(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT, kLabel, hex.c_str(), cancel, done,
                               data);
      },
      [](GAsyncResult* result, GError** error) { return secret_password_store_finish(result, error) != FALSE; });
  std::fill(hex.begin(), hex.end(), '\0');
  if (!stored) return Status::failure(stored.error());
  return ok_status();
}

}  // namespace kv
