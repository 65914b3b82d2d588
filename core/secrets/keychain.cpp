#include "core/secrets/keychain.h"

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

void MemoryKeychain::setUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

std::map<std::string, std::string> MemoryKeychain::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace ombrel
