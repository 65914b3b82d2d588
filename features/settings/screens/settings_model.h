#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "features/settings/screens/settings_rows.h"

namespace ombrel::settings {

// What the settings page shows, as the app's watched values give it; none while a value loads.
struct SettingsView {
  struct Device {
    int64_t cacheLimitBytes = 0;
    bool exportXmpSidecars = false;
    bool appLockEnabled = false;
    int64_t appLockTimeoutSeconds = 60;
  };
  std::optional<Device> device;
  std::optional<int64_t> failedUploads;
  std::optional<std::string> version;
  bool s3Home = false;
  bool indexEncrypted = false;
  std::optional<int64_t> trashDays;
  CacheUsageView cache;
};

// What the page's rows do in the app. Failures of the calls with a `failed` come back to the page, which
// says them; the others report their own.
class SettingsActions {
 public:
  virtual ~SettingsActions() = default;
  virtual void setCacheLimit(int64_t bytes) = 0;
  virtual void setXmpSidecars(bool on) = 0;
  virtual void setAppLock(bool on) = 0;
  virtual void setLockTimeout(int64_t seconds) = 0;
  virtual void setTrashRetention(int64_t days, std::function<void(std::exception_ptr)> failed) = 0;
  virtual void lockNow() = 0;
  virtual void clearCache() = 0;
  // Whether the passphrase opens the library's key bundle.
  virtual void checkPassphrase(std::string passphrase, std::function<void()> opened,
                               std::function<void(std::exception_ptr)> failed) = 0;
  virtual void revealRecoveryPhrase(std::string passphrase, std::function<void(std::string)> shown,
                                    std::function<void(std::exception_ptr)> failed) = 0;
  virtual void removeKey() = 0;
  virtual void signOut() = 0;
  virtual void openRoute(const std::string& route) = 0;
  // The page at "/settings/recovery-key" with the phrase as its extra value, never in its location.
  virtual void openRecoveryPhrase(std::string phrase) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
  // The page came on screen or went: the cache figures are measured only meanwhile.
  virtual void shown(bool) {}
};

// The settings page's own rows: their values, which are there and enabled, and their actions with the
// questions they ask first (askConfirm, askPassphrase) answered through confirmed() and passphrase().
class SettingsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY changed)
  Q_PROPERTY(QString cacheLimitValue READ cacheLimitValue NOTIFY changed)
  Q_PROPERTY(qint64 cacheLimitCurrent READ cacheLimitCurrent NOTIFY changed)
  Q_PROPERTY(bool xmpOn READ xmpOn NOTIFY changed)
  Q_PROPERTY(bool appLockOn READ appLockOn NOTIFY changed)
  Q_PROPERTY(QString lockAfterValue READ lockAfterValue NOTIFY changed)
  Q_PROPERTY(qint64 lockAfterCurrent READ lockAfterCurrent NOTIFY changed)
  Q_PROPERTY(QString trashValue READ trashValue NOTIFY changed)
  Q_PROPERTY(qint64 trashCurrent READ trashCurrent NOTIFY changed)
  Q_PROPERTY(QString clearCacheValue READ clearCacheValue NOTIFY changed)
  Q_PROPERTY(QString failedValue READ failedValue NOTIFY changed)
  Q_PROPERTY(bool failedDot READ failedDot NOTIFY changed)
  Q_PROPERTY(QString aboutValue READ aboutValue NOTIFY changed)
  Q_PROPERTY(bool storageKeysShown READ storageKeysShown NOTIFY changed)
  Q_PROPERTY(bool indexEncrypted READ indexEncrypted NOTIFY changed)

 public:
  explicit SettingsModel(SettingsActions& actions, QObject* parent = nullptr);

  void setView(SettingsView view);
  const SettingsView& view() const { return view_; }

  bool settingsLoaded() const { return view_.device.has_value(); }
  QString cacheLimitValue() const;
  qint64 cacheLimitCurrent() const;
  bool xmpOn() const { return view_.device && view_.device->exportXmpSidecars; }
  bool appLockOn() const { return view_.device && view_.device->appLockEnabled; }
  QString lockAfterValue() const;
  qint64 lockAfterCurrent() const;
  QString trashValue() const;
  qint64 trashCurrent() const { return view_.trashDays.value_or(-1); }
  QString clearCacheValue() const { return QString::fromStdString(settings::clearCacheValue(view_.cache)); }
  QString failedValue() const { return QString::fromStdString(failedUploadsValue(view_.failedUploads)); }
  bool failedDot() const { return view_.failedUploads.value_or(0) > 0; }
  QString aboutValue() const { return QString::fromStdString(view_.version.value_or("")); }
  bool storageKeysShown() const { return view_.s3Home; }
  bool indexEncrypted() const { return view_.indexEncrypted; }

  // The choice lists: each entry {value, label}.
  Q_INVOKABLE QVariantList cacheLimitChoices() const;
  Q_INVOKABLE QVariantList lockAfterChoices() const;
  Q_INVOKABLE QVariantList trashChoices() const;

  Q_INVOKABLE void chooseCacheLimit(qint64 bytes);
  Q_INVOKABLE void chooseLockAfter(qint64 seconds);
  Q_INVOKABLE void chooseTrashRetention(qint64 days);
  Q_INVOKABLE void setXmp(bool on);
  // The app lock switch: on asks to confirm, off asks for the passphrase.
  Q_INVOKABLE void switchAppLock(bool on);
  Q_INVOKABLE void lockNow();
  Q_INVOKABLE void clearCache();
  Q_INVOKABLE void showRecoveryPhrase();
  Q_INVOKABLE void removeKey();
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void open(const QString& route);
  Q_INVOKABLE void pageShown(bool shown) { actions_.shown(shown); }

  // The answers to the page's questions, by the question's kind.
  Q_INVOKABLE void confirmed(const QString& kind);
  Q_INVOKABLE void passphrase(const QString& kind, const QString& passphrase);

 Q_SIGNALS:
  void changed();
  void askConfirm(const QString& kind, const QString& title, const QString& text, const QString& confirmLabel,
                  bool destructive);
  void askPassphrase(const QString& kind, const QString& title, const QString& text,
                     const QString& confirmLabel);

 private:
  void failed(const std::string& logLine, const std::string& action, std::exception_ptr error);

  SettingsActions& actions_;
  SettingsView view_;
};

}  // namespace ombrel::settings
