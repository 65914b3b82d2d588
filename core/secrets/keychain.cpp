#include "core/secrets/keychain.h"

// The object-path calls of libsecret are behind this switch.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace ombrel {
namespace {

// The schema and attribute names are part of the stored items: entries written by earlier versions are
// found by them, so they never change.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.qorv_apps.ombrel.Entry",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

[[noreturn]] void fail(GError* error, const char* what) {
  std::string text = std::string("The desktop keyring is not reachable (") + what + ")";
  if (error && error->message) text += ": " + std::string(error->message);
  if (error) g_error_free(error);
  throw KeychainUnavailable(text);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(const std::string& key) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "account", key.c_str(), nullptr);
  if (error) fail(error, "reading an entry");
  if (!value) return std::nullopt;
  std::string text(value);
  secret_password_free(value);  // wipes the copy libsecret made
  return text;
}

void SecretServiceKeychain::write(const std::string& key, const std::string& value) {
  GError* error = nullptr;
  std::string label = "Ombrel: " + key;
  gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                 &error, "account", key.c_str(), nullptr);
  if (error || !stored) fail(error, "writing an entry");
}

void SecretServiceKeychain::remove(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "account", key.c_str(), nullptr);
  if (error) fail(error, "deleting an entry");
}

// By object paths and the items' attribute property: building item objects for a search leaks in libsecret.
std::vector<std::string> SecretServiceKeychain::keysWithPrefix(const std::string& prefix) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error || !service) fail(error, "listing entries");
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  secret_service_search_for_dbus_paths_sync(service, schema(), attributes, nullptr, &unlocked, &locked,
                                            &error);
  g_hash_table_unref(attributes);
  std::vector<std::string> keys;
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  for (gchar** list : {unlocked, locked}) {
    for (gchar** path = list; path && *path && !error; ++path) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.secrets", *path, "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (!reply) break;
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      const char* account = nullptr;
      if (value && g_variant_lookup(value, "account", "&s", &account) &&
          std::string_view(account).starts_with(prefix))
        keys.emplace_back(account);
      if (value) g_variant_unref(value);
      g_variant_unref(reply);
    }
  }
  g_strfreev(unlocked);
  g_strfreev(locked);
  g_object_unref(service);
  if (error) fail(error, "listing entries");
  return keys;
}

void MemoryKeychain::check() const {
  if (unavailable_) throw KeychainUnavailable("The desktop keyring is not reachable (test)");
}

std::optional<std::string> MemoryKeychain::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  check();
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeychain::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  check();
  entries_[key] = value;
}

void MemoryKeychain::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  check();
  entries_.erase(key);
}

std::vector<std::string> MemoryKeychain::keysWithPrefix(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  check();
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

void MemoryKeychain::setUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

std::map<std::string, std::string> MemoryKeychain::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace ombrel
