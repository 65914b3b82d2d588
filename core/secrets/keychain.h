#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

// The desktop keyring cannot be reached: secrets are then refused, never kept anywhere else.
class KeychainUnavailable : public std::runtime_error {
 public:
  explicit KeychainUnavailable(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// Text entries under text keys, kept by the platform for this device only. Calls block (the keyring
// is another process): the app calls them from worker threads.
class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Every entry key of the app that starts with `prefix`. A keychain that cannot list refuses.
  virtual std::vector<std::string> keysWithPrefix(const std::string& prefix) {
    (void)prefix;
    throw KeychainUnavailable("This keychain cannot list its entries");
  }
};

// The desktop keyring through the Secret Service (one item per entry key, in the default collection).
class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override;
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
  std::map<std::string, std::string> entries() const;

 private:
  void check() const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
};

}  // namespace ombrel
