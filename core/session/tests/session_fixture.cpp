/*
 * Simulates one device whose folders and keychain outlive its service container, so a test can
 * restart the app and see what was stored. Building a Device already makes a container, so later
 * changes to extraOverrides or kdf need another restart() to take effect. start() and state() ask
 * the session of the current container, while localCopy() reads the disk directly.
 */
#include "core/session/tests/session_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <fstream>
#include <iterator>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::testing {

// The process id separates processes and the counter separates calls: the first call in process
// 4321 gives the host "session-4321-1".
HomeStore memoryHome() {
  static std::atomic<int> counter{0};
  allowMemoryStores(true);
  std::string host = "session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  return HomeStore(StoreKind::webdav,
                   Json{{"baseUrl", "memory://" + host + "/"}, {"user", "u"}, {"password", "p"}},
                   "Test folder");
}

Device::Device(std::shared_ptr<Keychain> keychain)
    : support_(dir_ / "support"), cache_(dir_ / "cache"), keychain_(std::move(keychain)) {
  configureLogging();
  Log::setConsole(false);
  std::filesystem::create_directories(support_);
  std::filesystem::create_directories(cache_);
  secrets_ = std::make_shared<SecretsStore>(keychain_);
  restart();
}

Device::~Device() {
  container_.reset();
  // Delivers events queued during the teardown while the folders and keychain still exist.
  QCoreApplication::processEvents();
}

void Device::restart() {
  // The old container is released before its successor is built, so the device never owns two over
  // the same folders.
  container_.reset();
  std::vector<ProviderOverride> overrides{
      appDirsProvider.overrideWithValue(AppDirs(support_, cache_)),
      sodiumProvider.overrideWith([](Ref&) { return SodiumLibrary::load(); }),
      secretsProvider.overrideWithValue(secrets_),
      librarySetupProvider.overrideWithValue(
          std::make_shared<const crypto::LibrarySetup>(kdf, sessionKdfSets())),
      deviceInfoProvider.overrideWithValue(
          DeviceInfo{[] { return std::optional<std::string>("Test"); }, [] { return std::string("test"); }}),
  };
  for (auto& extra : extraOverrides)
    overrides.push_back(extra);
  container_ = std::make_unique<ProviderContainer>(overrides);
}

SessionState Device::start() {
  return await(container_->future(sessionProvider));
}

SessionState Device::state() {
  const SessionState* state = session().currentState();
  if (!state) throw std::logic_error("the session has no state");
  // Returns a copy, so a state that a test kept stays as it was when the session moves on.
  return *state;
}

std::vector<std::string> Device::masterKeyEntries() {
  return keychain_->keysWithPrefix("ombrel.masterKey.");
}

std::optional<Bytes> Device::localCopy() {
  auto path = bundleCopyPath(support_);
  // A missing file gives none, while an empty one gives empty bytes.
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

SessionLog::SessionLog() {
  // The log buffer is shared, so a second SessionLog also drops the lines an earlier one could
  // still find.
  Log::buffer().clear();
}

bool SessionLog::has(const std::string& text) const {
  auto entries = Log::buffer().entries();
  for (const auto& entry : entries) {
    if (entry.loggerName == "ombrel.session" && entry.message.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ombrel::testing
