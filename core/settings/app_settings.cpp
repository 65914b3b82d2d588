/*
 * Loads, saves and publishes this device's settings as one JSON file. AppSettingsStore does the
 * blocking file work on worker threads, while AppSettingsNotifier holds the loaded value and
 * reconciles its app lock switch with the secrets store. The setters hand a small edit to
 * serial(), which queues it behind earlier ones, saves the result and then publishes it.
 * GridLevelNotifier works the other way round, showing a new level first and letting the save
 * follow through the same queue. A file that cannot be used gives defaults, but a failed save
 * throws to whoever awaits the change.
 */
#include "core/settings/app_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"

namespace ombrel {
namespace {

int64_t wholeNumber(const Json& json, const char* key, int64_t fallback) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return fallback;
  if (!found->is_number()) throw std::invalid_argument(key);
  // A fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (found->is_number_float()) return static_cast<int64_t>(std::trunc(found->get<double>()));
  return found->get<int64_t>();
}

double realNumber(const Json& json, const char* key, double fallback) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return fallback;
  if (!found->is_number()) throw std::invalid_argument(key);
  return found->get<double>();
}

// Keeps "not set" apart from false: flag() turns nullopt into its fallback, while fromJson()
// stores it as it is for unnamedPeopleOpen.
std::optional<bool> flagOrNone(const Json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_boolean()) throw std::invalid_argument(key);
  return found->get<bool>();
}

bool flag(const Json& json, const char* key, bool fallback) {
  return flagOrNone(json, key).value_or(fallback);
}

// Sizes offered in binary units by earlier builds read as the decimal ones offered now.
int64_t cacheLimitOf(int64_t bytes) {
  // For example 500 * 1024 * 1024 = 524'288'000 becomes 500'000'000. No result is itself a case
  // here, so converting twice changes nothing, and a size not listed passes through.
  switch (bytes) {
    case 524'288'000:
      return 500'000'000;
    case 1'073'741'824:
      return 1'000'000'000;
    case 2'147'483'648:
      return 2'000'000'000;
    case 5'368'709'120:
      return 5'000'000'000;
    default:
      return bytes;
  }
}

}  // namespace

Json AppSettings::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["cacheLimitBytes"] = cacheLimitBytes;
  json["wifiOnly"] = wifiOnly;
  json["chargingOnly"] = chargingOnly;
  // The key differs from the field's name. fromJson() reads this same spelling, so changing only
  // one side would lose the stored choice.
  json["writeXmpSidecars"] = exportXmpSidecars;
  json["appLockEnabled"] = appLockEnabled;
  json["appLockTimeoutSeconds"] = appLockTimeoutSeconds;
  json["gridLevel"] = gridLevel;
  json["sidebarOpen"] = sidebarOpen;
  json["sidebarWidth"] = sidebarWidth;
  // Null stands for "never chosen" and is read back as nullopt, so all three states survive a save
  // and a load.
  json["unnamedPeopleOpen"] = unnamedPeopleOpen ? Json(*unnamedPeopleOpen) : Json(nullptr);
  json["notificationsAsked"] = notificationsAsked;
  json["stackBursts"] = stackBursts;
  json["enhanceStrength"] = enhanceStrength;
  json["enhanceDenoise"] = enhanceDenoise;
  return json;
}

AppSettings AppSettings::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("settings");
  // The initialisers of this fresh object serve as the fallbacks below, so a default changed in
  // the struct applies here too. The timeout is the exception, with its 60 written out.
  AppSettings s;
  s.cacheLimitBytes = cacheLimitOf(wholeNumber(json, "cacheLimitBytes", s.cacheLimitBytes));
  s.wifiOnly = flag(json, "wifiOnly", s.wifiOnly);
  s.chargingOnly = flag(json, "chargingOnly", s.chargingOnly);
  s.exportXmpSidecars = flag(json, "writeXmpSidecars", s.exportXmpSidecars);
  s.appLockEnabled = flag(json, "appLockEnabled", s.appLockEnabled);
  int64_t timeout = wholeNumber(json, "appLockTimeoutSeconds", 60);
  // Only these four timeouts are accepted; another number is replaced, not rounded, so 299 gives
  // 60 and not 300.
  s.appLockTimeoutSeconds =
      (timeout == 0 || timeout == 60 || timeout == 300 || timeout == 900) ? timeout : 60;
  // Numbers out of range are pulled to the nearest bound instead of failing the load: level 9
  // becomes 5, and a width of 100 becomes 180.
  s.gridLevel = std::clamp<int64_t>(wholeNumber(json, "gridLevel", s.gridLevel), 0, 5);
  s.sidebarOpen = flag(json, "sidebarOpen", s.sidebarOpen);
  s.sidebarWidth = std::clamp(realNumber(json, "sidebarWidth", s.sidebarWidth), 180.0, 420.0);
  s.unnamedPeopleOpen = flagOrNone(json, "unnamedPeopleOpen");
  s.notificationsAsked = flag(json, "notificationsAsked", s.notificationsAsked);
  s.stackBursts = flag(json, "stackBursts", s.stackBursts);
  s.enhanceStrength = std::clamp(realNumber(json, "enhanceStrength", s.enhanceStrength), 0.0, 1.0);
  s.enhanceDenoise = flag(json, "enhanceDenoise", s.enhanceDenoise);
  return s;
}

AppSettings AppSettingsStore::loadNow() const {
  std::error_code error;
  // With the error_code overload a failed check returns false instead of throwing, so it ends in
  // defaults like a missing file.
  if (!std::filesystem::exists(file_, error)) return AppSettings{};
  std::ifstream in(file_, std::ios::binary);
  if (!in) return AppSettings{};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return AppSettings{};
  auto json = parseJson(text.str());
  if (!json) return AppSettings{};
  try {
    return AppSettings::fromJson(*json);
  } catch (const std::invalid_argument&) {
    return AppSettings{};  // one bad value costs the whole file
  }
}

void AppSettingsStore::saveNow(const AppSettings& settings) const {
  std::filesystem::create_directories(file_.parent_path());
  std::string text = compactJson(settings.toJson());
  // The temporary file sits in the same folder, which keeps the final rename within one file
  // system. If a step before the rename fails, the old settings stay untouched, and the next save
  // truncates whatever was left here.
  auto temporary = file_;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "writing settings");
  size_t done = 0;
  // write() may take fewer bytes than asked. If 150 of 400 are taken, the next round starts at
  // offset 150 with 250 to go; an interrupted call is simply repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before close(), which may overwrite errno.
      int code = errno;
      ::close(fd);
      throw std::system_error(code, std::generic_category(), "writing settings");
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the settings name does not point
  // to contents that never reached the disk.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    throw std::system_error(code, std::generic_category(), "writing settings");
  }
  ::close(fd);
  // A reader sees the old file or the new one, never a part.
  std::filesystem::rename(temporary, file_);
}

QCoro::Task<AppSettings> AppSettingsStore::load() const {
  // The worker gets its own copy of the path and builds its own store from it, so the lambda does
  // not depend on this object staying alive.
  auto file = file_;
  auto work = onWorker([file] { return AppSettingsStore(file).loadNow(); });
  co_return co_await std::move(work);
}

QCoro::Task<> AppSettingsStore::save(AppSettings settings) const {
  auto file = file_;
  auto work = onWorker([file, settings] { AppSettingsStore(file).saveNow(settings); });
  co_await std::move(work);
}

QCoro::Task<AppSettings> AppSettingsNotifier::build(Ref& ref) {
  auto store = ref.watch(appSettingsStoreProvider);
  auto secrets = ref.watch(secretsProvider);
  AppSettings settings = co_await store->load();
  // The lock ends up on if either side says so. Flag set and file off: only the value in memory
  // changes. Flag unset and file on: the flag is set to match.
  try {
    if (co_await secrets->appLockFlag()) {
      settings.appLockEnabled = true;  // the keychain's switch wins; the file is not rewritten
    } else if (settings.appLockEnabled) {
      co_await secrets->setAppLockFlag(true);
    }
  } catch (const std::runtime_error&) {
    // A keychain that does not answer: the settings are used as loaded.
  }
  co_return settings;
}

// Each call waits for the one before it and edits the value that one left. If one call closes the
// sidebar and the next turns off burst stacking, the second starts with the sidebar already
// closed, so neither overwrites the other.
QCoro::Task<> AppSettingsNotifier::serial(std::function<AppSettings(AppSettings)> change) {
  auto previous = chain_;
  SharedFuture<Done> mine;
  // The new tail must be in place before the first co_await; otherwise two calls could wait on the
  // same predecessor and run side by side.
  chain_ = mine;
  std::exception_ptr failure;
  try {
    co_await previous;
  } catch (...) {
  }
  try {
    AppSettings current = co_await future();
    // The published state is preferred because it includes changes made since the first load. If
    // that load failed, future() throws above and nothing is saved.
    if (state().hasData()) current = *state().value();
    AppSettings next = change(current);
    // An edit that changes nothing skips both the write and the notification. Otherwise the save
    // comes first, so a failed write leaves the published value as it was.
    if (!(next == current)) {
      auto store = ref().read(appSettingsStoreProvider);
      co_await store->save(next);
      setData(next);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Must run on success and failure alike, before the rethrow, or every later change would wait
  // forever.
  mine.complete(Done{});
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AppSettingsNotifier::setCacheLimitBytes(int64_t bytes) {
  return serial([bytes](AppSettings s) {
    s.cacheLimitBytes = bytes;
    return s;
  });
}

// build() turns the lock on whenever the flag is set, so the flag is set first when switching on
// and cleared last when switching off. If saving "off" fails, the exception skips the last step
// and the flag remains.
QCoro::Task<> AppSettingsNotifier::setAppLockEnabled(bool on) {
  auto secrets = ref().read(secretsProvider);
  // Whatever fails between the two steps leaves the lock on, never off.
  if (on) co_await secrets->setAppLockFlag(true);
  co_await serial([on](AppSettings s) {
    s.appLockEnabled = on;
    return s;
  });
  if (!on) co_await secrets->setAppLockFlag(false);
}

QCoro::Task<> AppSettingsNotifier::setAppLockTimeout(int64_t seconds) {
  return serial([seconds](AppSettings s) {
    s.appLockTimeoutSeconds = seconds;
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setExportXmpSidecars(bool on) {
  return serial([on](AppSettings s) {
    s.exportXmpSidecars = on;
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setSidebarOpen(bool open) {
  return serial([open](AppSettings s) {
    s.sidebarOpen = open;
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setSidebar(bool open, std::optional<double> width) {
  return serial([open, width](AppSettings s) {
    s.sidebarOpen = open;
    // Without a width the stored one is kept; 500 would be stored as 420, the same bounds as on
    // loading.
    if (width) s.sidebarWidth = std::clamp(*width, 180.0, 420.0);
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setStackBursts(bool on) {
  return serial([on](AppSettings s) {
    s.stackBursts = on;
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setUnnamedPeopleOpen(bool open) {
  return serial([open](AppSettings s) {
    s.unnamedPeopleOpen = open;
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setEnhanceStrength(double value) {
  return serial([value](AppSettings s) {
    s.enhanceStrength = std::clamp(value, 0.0, 1.0);
    return s;
  });
}

QCoro::Task<> AppSettingsNotifier::setEnhanceDenoise(bool on) {
  return serial([on](AppSettings s) {
    s.enhanceDenoise = on;
    return s;
  });
}

int64_t GridLevelNotifier::build(Ref& ref) {
  // Covers settings that finish loading after this build, which until then returns the 2 below,
  // the same as the struct's default.
  ref.listen(appSettingsProvider, [this](const AsyncValue<AppSettings>& settings) {
    if (!touched_ && settings.hasData()) setState(settings.value()->gridLevel);
  });
  const auto& settings = ref.read(appSettingsProvider);
  return settings.hasData() ? settings.value()->gridLevel : 2;
}

void GridLevelNotifier::set(int64_t level) {
  level = std::clamp<int64_t>(level, 0, 5);
  // Choosing the level already shown does not count as a change by the user, so the settings may
  // still move it later.
  if (hasState() && state() == level) return;
  // Set before the save, whose publication reaches the listener in build(). On quick steps from 2
  // to 3 to 4, the finished save of 3 would otherwise pull the level back from 4.
  touched_ = true;
  setState(level);
  auto& settings = ref().notifier(appSettingsProvider);
  // Not awaited: the level answers at once and the file follows.
  settings.serial([level](AppSettings s) {
    s.gridLevel = level;
    return s;
  });
}

const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider(
    "appSettingsStoreProvider",
    [](Ref& ref) {
      return std::make_shared<AppSettingsStore>(ref.watch(appDirsProvider).support() / "settings.json");
    },
    Lifetime::keep);

const AsyncNotifierProvider<AppSettingsNotifier> appSettingsProvider("appSettingsProvider", Lifetime::keep);

const NotifierProvider<GridLevelNotifier> gridLevelProvider("gridLevelProvider", Lifetime::keep);

}  // namespace ombrel
