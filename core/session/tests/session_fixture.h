#pragma once

// One device of a library in a test or a benchmark: its own folders, keychain and service container over a
// shared store. Free of the test framework, so that the benchmarks link it too.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_notifier.h"
#include "core/tests/core_test_support.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/temp_dir.h"

namespace ombrel::testing {

// The library's passphrases in the tests.
inline constexpr const char* kPassphrase = "correct horse battery staple";
inline constexpr const char* kNewPassphrase = "a brand new passphrase";

// A fresh memory WebDAV folder that honours both conditions (unique per call).
HomeStore memoryHome();

class Device {
 public:
  // A device with its own folders and an in-memory keychain, or with the given keychain.
  explicit Device(std::shared_ptr<Keychain> keychain = std::make_shared<MemoryKeychain>());
  ~Device();

  // A new container over the same folders and keychain, as after a restart of the app.
  void restart();

  ProviderContainer& container() { return *container_; }
  SessionNotifier& session() { return container_->notifier(sessionProvider); }
  // Runs the start-up (once per container) and gives its state; throws its error.
  SessionState start();
  // The current state; throws when there is none.
  SessionState state();
  SessionStateKind kind() { return kindOf(state()); }

  Keychain& keychain() { return *keychain_; }
  std::shared_ptr<SecretsStore> secrets() { return secrets_; }
  const std::filesystem::path& support() const { return support_; }
  const std::filesystem::path& cache() const { return cache_; }
  // Master-key entries in the keychain.
  std::vector<std::string> masterKeyEntries();
  std::optional<Bytes> localCopy();

  // Overrides added at the next restart (the replicator factory, the work hooks).
  std::vector<ProviderOverride> extraOverrides;
  // The passphrase derivation from the next restart on.
  std::shared_ptr<crypto::KdfRunner> kdf = std::make_shared<FastKdfRunner>();

 private:
  TempDir dir_;
  std::filesystem::path support_;
  std::filesystem::path cache_;
  std::shared_ptr<Keychain> keychain_;
  std::shared_ptr<SecretsStore> secrets_;
  std::unique_ptr<ProviderContainer> container_;
};

// The error a task fails with (none when it succeeds).
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

template <class E, class T>
bool failsWith(QCoro::Task<T> task) {
  auto error = failureOf(std::move(task));
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The log lines of the "session" scope from its construction on.
class SessionLog {
 public:
  SessionLog();
  bool has(const std::string& text) const;
};

}  // namespace ombrel::testing
