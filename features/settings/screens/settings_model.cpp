/*
 * Turns a snapshot of the app's values into what the settings page shows, and the page's taps into
 * calls on SettingsActions. setView replaces the whole snapshot and emits one signal that all
 * properties share. A choice changes nothing in the snapshot itself: it shows once the app sends a
 * new view. Steps with consequences take two turns: a method emits a question with a kind, and the
 * page brings that kind back through confirmed or passphrase, where the action runs.
 */
#include "features/settings/screens/settings_model.h"

#include <QPointer>
#include <QVariantMap>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::settings {
namespace {

const ScopedLog kSettingsLog("settings");

// The cast picks one type for QVariant: int64_t can be long, which fits several of its
// constructors equally well.
QVariantMap choice(int64_t value, const std::string& label) {
  return {{"value", qint64(value)}, {"label", QString::fromStdString(label)}};
}

}  // namespace

SettingsModel::SettingsModel(SettingsActions& actions, QObject* parent)
    : QObject(parent), actions_(actions) {}

void SettingsModel::setView(SettingsView view) {
  view_ = std::move(view);
  Q_EMIT changed();
}

// Shows the nearest choice, not the stored number: a stored 700 MB is 200 MB from the first choice
// and 300 MB from the second, so it reads "500 MB". Nothing is written back.
QString SettingsModel::cacheLimitValue() const {
  if (!view_.device) return {};
  return QString::fromStdString(cacheLimitLabel(nearestCacheLimit(view_.device->cacheLimitBytes)));
}

// -1 stands for settings not loaded yet and equals none of the choices.
qint64 SettingsModel::cacheLimitCurrent() const {
  return view_.device ? nearestCacheLimit(view_.device->cacheLimitBytes) : -1;
}

QString SettingsModel::lockAfterValue() const {
  return QString::fromStdString(lockTimeoutLabel(lockAfterCurrent()));
}

// Settings not loaded and a stored time outside the list both come out as 60, so the label always
// belongs to a choice.
qint64 SettingsModel::lockAfterCurrent() const {
  return shownLockTimeout(view_.device ? view_.device->appLockTimeoutSeconds : 60);
}

// Unlike the cache limit, this value is not moved to a choice: a stored 45 reads "45 days"
// although the list does not offer it.
QString SettingsModel::trashValue() const {
  return view_.trashDays ? QString::fromStdString(trashRetentionLabel(*view_.trashDays)) : QString();
}

QVariantList SettingsModel::cacheLimitChoices() const {
  QVariantList out;
  for (int64_t bytes : kCacheLimitChoices)
    out.push_back(choice(bytes, cacheLimitLabel(bytes)));
  return out;
}

QVariantList SettingsModel::lockAfterChoices() const {
  QVariantList out;
  for (int64_t seconds : kLockTimeoutChoices)
    out.push_back(choice(seconds, lockTimeoutLabel(seconds)));
  return out;
}

QVariantList SettingsModel::trashChoices() const {
  QVariantList out;
  for (int64_t days : kTrashRetentionChoices)
    out.push_back(choice(days, trashRetentionLabel(days)));
  return out;
}

// Only an exact entry of the list gets through. Any other number is dropped without a message, as
// is a choice made before the settings are loaded.
void SettingsModel::chooseCacheLimit(qint64 bytes) {
  if (!settingsLoaded()) return;
  for (int64_t c : kCacheLimitChoices)
    if (c == bytes) return actions_.setCacheLimit(bytes);
}

void SettingsModel::chooseLockAfter(qint64 seconds) {
  for (int64_t c : kLockTimeoutChoices)
    if (c == seconds) return actions_.setLockTimeout(seconds);
}

void SettingsModel::chooseTrashRetention(qint64 days) {
  for (int64_t c : kTrashRetentionChoices)
    if (c == days) {
      // The failure can come back after the page's model is gone. QPointer turns null then, and it
      // has to be asked before actions_, which is reached through `this`.
      QPointer<SettingsModel> self(this);
      // Nothing is logged: the toast says it.
      actions_.setTrashRetention(days, [this, self](std::exception_ptr error) {
        if (self) actions_.toast(storage::errorMessage(error, std::string("change the trash time")), true);
      });
      return;
    }
}

void SettingsModel::setXmp(bool on) {
  if (settingsLoaded()) actions_.setXmpSidecars(on);
}

void SettingsModel::switchAppLock(bool on) {
  // A switch set to the state it already has asks nothing, so a repeated signal from the page does
  // not open a dialog.
  if (!settingsLoaded() || on == appLockOn()) return;
  if (on)
    Q_EMIT askConfirm(
        QStringLiteral("appLockOn"), QStringLiteral("Turn on app lock?"),
        QStringLiteral("Uploads and scans stop until you unlock. The cache stays readable on disk."),
        QStringLiteral("Turn on"), false);
  else
    // This desktop cannot check its owner: turning the lock off takes the passphrase.
    Q_EMIT askPassphrase(QStringLiteral("appLockOff"), QStringLiteral("Turn off app lock"),
                         QStringLiteral("Confirm the passphrase to turn off the app lock."),
                         QStringLiteral("Turn off"));
}

void SettingsModel::lockNow() {
  actions_.lockNow();
}

void SettingsModel::clearCache() {
  Q_EMIT askConfirm(QStringLiteral("clearCache"), QStringLiteral("Clear the cache?"),
                    QString::fromStdString(clearCacheText(view_.cache)), QStringLiteral("Clear"), false);
}

void SettingsModel::showRecoveryPhrase() {
  Q_EMIT askPassphrase(QStringLiteral("recovery"), QStringLiteral("Show recovery phrase"),
                       QStringLiteral("Confirm the passphrase to reveal the 24 words."),
                       QStringLiteral("Show"));
}

void SettingsModel::removeKey() {
  Q_EMIT askConfirm(
      QStringLiteral("removeKey"), QStringLiteral("Remove the key from this device?"),
      QStringLiteral("Only the passphrase or the recovery phrase opens the library after this. Backup "
                     "stops until then. The local index and cache stay."),
      QStringLiteral("Remove"), true);
}

void SettingsModel::signOut() {
  Q_EMIT askConfirm(
      QStringLiteral("signOut"), QStringLiteral("Sign out of this device?"),
      QStringLiteral("This device forgets its bucket credentials, keys and local index. The library "
                     "stays in the bucket, and other devices keep working. Join again with the "
                     "passphrase or the recovery phrase."),
      QStringLiteral("Sign out"), true);
}

void SettingsModel::open(const QString& route) {
  actions_.openRoute(route.toStdString());
}

// The kinds must match the strings the questions were asked with; an unknown one does nothing.
// "appLockOff" and "recovery" are missing here on purpose of the split: they need a passphrase and
// are answered in passphrase().
void SettingsModel::confirmed(const QString& kind) {
  if (kind == QLatin1String("appLockOn"))
    actions_.setAppLock(true);
  else if (kind == QLatin1String("clearCache"))
    actions_.clearCache();
  else if (kind == QLatin1String("removeKey"))
    actions_.removeKey();
  else if (kind == QLatin1String("signOut"))
    actions_.signOut();
}

void SettingsModel::passphrase(const QString& kind, const QString& passphrase) {
  if (passphrase.isEmpty()) return;
  QPointer<SettingsModel> self(this);
  if (kind == QLatin1String("appLockOff")) {
    // The lock goes off only in the callback for a passphrase that opened the bundle. A failure
    // leaves the setting untouched and is logged and told.
    actions_.checkPassphrase(
        passphrase.toStdString(),
        [this, self] {
          if (self) actions_.setAppLock(false);
        },
        [this, self](std::exception_ptr error) {
          if (self) failed("app lock stays on", "turn off the app lock", error);
        });
  } else if (kind == QLatin1String("recovery")) {
    actions_.revealRecoveryPhrase(
        passphrase.toStdString(),
        [this, self](std::string phrase) {
          // The phrase is moved on to the page that shows it, so this model keeps no copy.
          if (self) actions_.openRecoveryPhrase(std::move(phrase));
        },
        [this, self](std::exception_ptr error) {
          if (self) failed("reveal recovery phrase failed", "show the recovery phrase", error);
        });
  }
}

void SettingsModel::failed(const std::string& logLine, const std::string& action, std::exception_ptr error) {
  kSettingsLog.w(logLine, error);
  actions_.toast(storage::errorMessage(error, action), true);
}

}  // namespace ombrel::settings
