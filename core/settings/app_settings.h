#pragma once

#include <qcoro/qcorotask.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/container/provider_container.h"
#include "core_base/src/json.h"

namespace ombrel {

// This device's settings (library-wide settings travel as operations instead).
struct AppSettings {
  int64_t cacheLimitBytes = 1'000'000'000;
  bool wifiOnly = true;
  bool chargingOnly = false;
  bool exportXmpSidecars = false;
  bool appLockEnabled = false;
  int64_t appLockTimeoutSeconds = 60;
  int64_t gridLevel = 2;
  bool sidebarOpen = true;
  double sidebarWidth = 232.0;
  std::optional<bool> unnamedPeopleOpen;
  bool notificationsAsked = false;
  bool stackBursts = true;
  double enhanceStrength = 1.0;
  bool enhanceDenoise = false;

  bool operator==(const AppSettings&) const = default;

  // The file's object: "v" 1 and the fourteen keys in their order.
  Json toJson() const;
  // Throws std::invalid_argument when a value has the wrong type; missing and null values give defaults.
  static AppSettings fromJson(const Json& json);
};

// settings.json in the support folder: read whole, written through a temporary file moved over it.
class AppSettingsStore {
 public:
  explicit AppSettingsStore(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }
  // Defaults when the file is missing, unreadable, malformed or wrongly typed.
  QCoro::Task<AppSettings> load() const;
  QCoro::Task<> save(AppSettings settings) const;
  // The blocking halves, for worker threads.
  AppSettings loadNow() const;
  void saveNow(const AppSettings& settings) const;

 private:
  std::filesystem::path file_;
};

// Holds the settings for the whole app; changes run one after another and each is saved before it is
// published.
class AppSettingsNotifier : public AsyncNotifier<AppSettings> {
 public:
  QCoro::Task<AppSettings> build(Ref& ref) override;

  // Queues a change; completes when it is saved and published, or fails with its own error.
  QCoro::Task<> serial(std::function<AppSettings(AppSettings)> change);

  QCoro::Task<> setCacheLimitBytes(int64_t bytes);
  QCoro::Task<> setAppLockEnabled(bool on);
  QCoro::Task<> setAppLockTimeout(int64_t seconds);
  QCoro::Task<> setExportXmpSidecars(bool on);
  QCoro::Task<> setSidebarOpen(bool open);
  QCoro::Task<> setSidebar(bool open, std::optional<double> width = std::nullopt);
  QCoro::Task<> setStackBursts(bool on);
  QCoro::Task<> setUnnamedPeopleOpen(bool open);
  QCoro::Task<> setEnhanceStrength(double value);
  QCoro::Task<> setEnhanceDenoise(bool on);

 private:
  SharedFuture<Done> chain_ = SharedFuture<Done>::ready(Done{});
};

// The timeline's zoom level: follows the settings until the user changes it, then leads and the file
// catches up in the background.
class GridLevelNotifier : public Notifier<int64_t> {
 public:
  int64_t build(Ref& ref) override;
  void set(int64_t level);

 private:
  bool touched_ = false;
};

class AppSettingsStore;
extern const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider;
extern const AsyncNotifierProvider<AppSettingsNotifier> appSettingsProvider;
extern const NotifierProvider<GridLevelNotifier> gridLevelProvider;

}  // namespace ombrel
