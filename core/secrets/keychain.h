#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_storage/src/common/store_errors.h"

namespace ombrel {

// The desktop keyring cannot be reached, or keeps the entry locked: secrets are then refused, never kept
// anywhere else, and an entry that may exist is never taken for a missing one.
class KeychainUnavailable : public std::runtime_error, public storage::ClassifiedError {
 public:
  explicit KeychainUnavailable(const std::string& message, bool locked = false)
      : std::runtime_error(message), locked_(locked) {}
  std::string message() const { return what(); }
  // The keyring answered but stayed locked (the unlock prompt was dismissed or could not be shown).
  bool locked() const { return locked_; }
  storage::KnownError knownError() const override {
    return {locked_ ? storage::KnownErrorKind::keychainLocked : storage::KnownErrorKind::keychainUnavailable,
            {}};
  }

 private:
  bool locked_;
};

// Text entries under text keys, kept by the platform for this device only. Calls block (the keyring
// is another process): the app calls them from worker threads.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // None only when the keyring answered that no such entry exists.
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  // Fails unless the entry is gone afterwards (a missing entry is fine).
  virtual void remove(const std::string& key) = 0;
  // Every entry key of the app that starts with `prefix`. A keychain that cannot list refuses.
  virtual std::vector<std::string> keysWithPrefix(const std::string& prefix) {
    (void)prefix;
    throw KeychainUnavailable("This keychain cannot list its entries");
  }
  // Asks the keyring to unlock itself (the desktop's own prompt, as long as the person takes); fails while it
  // stays locked. A keychain without a lock of its own has nothing to do.
  virtual void unlock() {}
};

// The desktop keyring through the Secret Service (one item per entry key, in the default collection). A
// locked item is unlocked through the service's own prompt; when it stays locked the call fails.
class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override;
  // The default collection and every locked entry of the app.
  void unlock() override;
};

// Entries in memory, for tests.
class MemoryKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override;
  // Every later call fails with KeychainUnavailable while set.
  void setUnavailable(bool unavailable);
  // Every later call fails as on a keyring that stays locked, while set.
  void setLocked(bool locked);
  std::map<std::string, std::string> entries() const;

 private:
  void check() const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
  bool locked_ = false;
};

}  // namespace ombrel
