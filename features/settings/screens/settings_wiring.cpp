/*
 * Connects the settings pages to the running app. The Live... action classes carry out what the
 * page models ask for, mostly as coroutines started through launch. The SettingsWiring constructor
 * makes the models, registers them by screen name and listens to the app's providers; incoming
 * values gather in Live, from where publish and publishDevices push them into the models. Values
 * that belong to an open library are followed anew at each session value, and the cache figures
 * only while a settings page is shown.
 */
#include "features/diagnostics/failed_uploads/failed_uploads_providers.h"
#include "features/timeline/contracts/timeline_providers.h"

#include "features/settings/screens/settings_wiring.h"

#include <QCoreApplication>
#include <QPointer>
#include <any>

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include "core/app_lock/app_lock.h"
#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/secrets/secrets_store.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/session/session_states.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/startup/app_dirs.h"
#include "core/ui/feature_screens.h"
#include "core/ui/open_external_url.h"
#include "core/ui/toast_state.h"
#include "core_crypto/src/library_setup.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_engine/sync_engine.h"
#include "features/library/fetcher/open_elsewhere.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/settings/screens/about_model.h"
#include "features/settings/screens/bundle_card_model.h"
#include "features/settings/screens/cache_usage.h"
#include "features/settings/screens/change_passphrase_model.h"
#include "features/settings/screens/device_providers.h"
#include "features/settings/screens/devices_model.h"
#include "features/settings/screens/emergency_kit.h"
#include "features/settings/screens/kit_printer.h"
#include "features/settings/screens/lost_device_model.h"
#include "features/settings/screens/recovery_key_model.h"
#include "features/settings/screens/settings_model.h"
#include "features/settings/screens/storage_keys_model.h"
#include "features/stores/signin/sign_in_provider.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"

namespace ombrel::settings {
namespace {

const ScopedLog kWiringLog("settings");
const QString kSettingsScreen = QStringLiteral("SettingsScreen");

// Runs a step of the app and hands its failure to `failed`, or logs it under `what`.
void launch(QCoro::Task<> task, std::function<void(std::exception_ptr)> failed, std::string what) {
  // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
  // its parameters in its own frame. Captures would stay in the closure, which is gone at the end
  // of this statement, while the task may still be waiting. The same pattern is used for the tasks
  // below, so keep new ones free of captures.
  [](QCoro::Task<> task, std::function<void(std::exception_ptr)> failed, std::string what) -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      // `what` is used only without a handler, which is why callers that pass one leave it "". An
      // exception thrown by a success callback inside the task ends up here as well.
      if (failed)
        failed(std::current_exception());
      else
        kWiringLog.w(what, std::current_exception());
    }
  }(std::move(task), std::move(failed), std::move(what));
}

// Carries out the settings page's actions. The slow ones are started with launch and return before
// the work is done. Those without a `failed` parameter handle their own failure, most by a line in
// the log; the others pass it back to the model, which words it for the user.
class LiveSettingsActions final : public SettingsActions {
 public:
  LiveSettingsActions(ProviderContainer& container, std::function<void(bool)> onShown)
      : container_(container), onShown_(std::move(onShown)) {}

  void setCacheLimit(int64_t bytes) override {
    // The task gets the container, not `this`, so it can finish after this object is gone. The
    // container itself must outlive every task started here.
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, int64_t bytes) -> QCoro::Task<> {
          co_await box->notifier(appSettingsProvider).setCacheLimitBytes(bytes);
          // Runs only when the limit was saved, since a failure leaves the task at the line
          // before. The cache figures are then measured again under the new limit.
          box->invalidate(cacheUsageProvider);
        }(box, bytes),
        {}, "cache limit not saved");
  }
  void shown(bool on) override { onShown_(on); }
  void setXmpSidecars(bool on) override {
    launch(settings().setExportXmpSidecars(on), {}, "sidecar switch not saved");
  }
  void setAppLock(bool on) override {
    launch(settings().setAppLockEnabled(on), {}, "app lock switch not saved");
  }
  void setLockTimeout(int64_t seconds) override {
    launch(settings().setAppLockTimeout(seconds), {}, "lock timeout not saved");
  }
  void setTrashRetention(int64_t days, std::function<void(std::exception_ptr)> failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, int64_t days) -> QCoro::Task<> {
          // The writer comes from a provider that may still be loading, so it is awaited first.
          // The setting is stored as decimal text, 30 as "30", and written on a worker thread to
          // keep the database work off the page.
          auto writer = co_await box->future(opWriterProvider);
          co_await onWorker(
              [writer, days] { writer->setLibrarySetting("trash.retentionDays", std::to_string(days)); });
        }(box, days),
        std::move(failed), "");
  }
  void lockNow() override {
    launch(container_.notifier(appLockProvider).lockByUser(), {}, "lock now failed");
  }
  void clearCache() override { clearTheCache(container_); }
  void checkPassphrase(std::string passphrase, std::function<void()> opened,
                       std::function<void(std::exception_ptr)> failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::string passphrase, std::function<void()> opened) -> QCoro::Task<> {
          // The passphrase can be checked only against the bundle of an unlocked session. A
          // session that is still loading or not unlocked throws and so reaches `failed`, not
          // `opened`.
          auto value = box->read(sessionProvider);
          if (!value.value() || kindOf(*value.value()) != SessionStateKind::Unlocked)
            throw SessionException("locked");
          // The bundle pointer is taken out before the work moves to the worker, so the worker
          // does not read the session state, which can change meanwhile.
          auto bundle = std::get<Unlocked>(*value.value()).bundle;
          co_await onWorker([bundle, passphrase] {
            // Only whether it opens matters: the keys go at once.
            auto keys = crypto::LibrarySetup().unlockWithPassphrase(*bundle, passphrase);
            keys.dispose();
          });
          // Reached only if unlocking did not throw: a wrong passphrase shows as an exception, not
          // as a return value.
          opened();
        }(box, std::move(passphrase), std::move(opened)),
        std::move(failed), "");
  }
  void revealRecoveryPhrase(std::string passphrase, std::function<void(std::string)> shown,
                            std::function<void(std::exception_ptr)> failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::string passphrase,
           std::function<void(std::string)> shown) -> QCoro::Task<> {
          std::string phrase =
              co_await box->notifier(sessionProvider).revealRecoveryPhrase(std::move(passphrase));
          // The phrase is moved from step to step, here and in openRecoveryPhrase, so that no
          // extra copy of it is left behind on the way.
          shown(std::move(phrase));
        }(box, std::move(passphrase), std::move(shown)),
        std::move(failed), "");
  }
  void removeKey() override {
    launch(container_.notifier(sessionProvider).lock(false), {}, "remove key failed");
  }
  void signOut() override {
    // Tells the user as well as the log, unlike removeKey: someone who asked to sign out has to
    // know that the device may still hold its data.
    launch(
        container_.notifier(sessionProvider).signOut(),
        [](std::exception_ptr error) {
          kWiringLog.w("sign out failed", error);
          showToast(storage::errorMessage(error, std::string("sign out")), std::nullopt, ToastKind::error);
        },
        "");
  }
  void openRoute(const std::string& route) override { container_.read(routerProvider)->push(route); }
  void openRecoveryPhrase(std::string phrase) override {
    // The phrase goes along as the page's extra value and has to be a std::string inside the any:
    // the recovery page's lookup casts to exactly that type and would find nothing for another
    // one.
    container_.read(routerProvider)->push("/settings/recovery-key", std::any(std::move(phrase)));
  }
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }

 private:
  AppSettingsNotifier& settings() { return container_.notifier(appSettingsProvider); }
  ProviderContainer& container_;
  std::function<void(bool)> onShown_;
};

class LiveChangePassphraseActions final : public ChangePassphraseActions {
 public:
  explicit LiveChangePassphraseActions(ProviderContainer& container) : container_(container) {}

  void change(std::string current, std::string next, std::function<void()> done,
              std::function<void(std::exception_ptr)> failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::string current, std::string next,
           std::function<void()> done) -> QCoro::Task<> {
          // `done` runs only after the session has changed the passphrase; a wrong current one or
          // a failed write goes to `failed` instead.
          co_await box->notifier(sessionProvider).changePassphrase(std::move(current), std::move(next));
          done();
        }(box, std::move(current), std::move(next), std::move(done)),
        std::move(failed), "");
  }
  void toast(const std::string& text) override { showToast(text, std::nullopt, ToastKind::info); }
  void leave() override { container_.read(routerProvider)->pop(); }

 private:
  ProviderContainer& container_;
};

// Serves the about page: renaming the device, copying, opening links and reading the licences. The
// channel may be null when the app runs without a channel registry.
class LiveAboutActions final : public AboutActions {
 public:
  LiveAboutActions(ProviderContainer& container, std::shared_ptr<MethodChannel> handoff)
      : container_(container), handoff_(std::move(handoff)) {}

  void rename(std::string name, std::function<void(std::exception_ptr)> failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::string name) -> QCoro::Task<> {
          // The order counts. The name is stored first, so that the invalidated provider reads the
          // new one, and the mark of the last written record goes before the sync is asked for, so
          // that this round already writes the record again.
          co_await box->read(secretsProvider)->writeText(keychain_keys::deviceName, name);
          box->invalidate(deviceNameProvider);
          // The next round writes this device's record again, with the new name.
          if (auto db = box->read(databaseProvider))
            co_await onWorker([db] { sync::db::deleteKv(*db, "deviceRecordWrittenMs"); });
          // Asking for a sync only speeds things up. The name is already stored, so an ordinary
          // exception here must not make the rename look failed.
          try {
            if (auto service = box->read(syncServiceProvider)) service->requestSync();
          } catch (const std::exception&) {
          }
        }(box, std::move(name)),
        std::move(failed), "");
  }
  void copy(const std::string& text) override {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  }
  void openAddress(const std::string& address) override {
    [](std::shared_ptr<MethodChannel> channel, std::string address) -> QCoro::Task<> {
      bool took = false;
      // Without a channel nothing is tried and the toast appears, the same as when the other side
      // does not take the link.
      if (channel) took = co_await openExternalUrl(channel, std::move(address));
      if (!took) showToast("No browser took the link.", std::nullopt, ToastKind::info);
    }(handoff_, address);
  }
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }
  void loadLicences(std::function<void(std::vector<LicenceEntry>)> done) override {
    [](std::function<void(std::vector<LicenceEntry>)> done) -> QCoro::Task<> {
      std::vector<LicenceEntry> entries;
      try {
        entries = co_await onWorker([] { return appLicences(); });
      } catch (...) {
        kWiringLog.w("licences not read", std::current_exception());
      }
      // Called after a failure too, then with an empty list, so the caller gets its answer in
      // either case.
      done(std::move(entries));
    }(std::move(done));
  }

 private:
  // The system packages' copyright files and the bundled licences built into the app.
  static std::vector<LicenceEntry> appLicences() {
    std::vector<std::string> packages;
    // Empty parts are skipped, so "a,,b" gives two names and an empty list gives none, not one
    // package without a name.
    for (const QString& name : QStringLiteral(OMBREL_LICENCE_PACKAGES).split(u',', Qt::SkipEmptyParts))
      packages.push_back(name.toStdString());
    auto entries = systemLicences("/usr/share/doc", packages);
    QDirIterator bundled(QStringLiteral(":/ombrel/licences"), QDir::Files);
    while (bundled.hasNext()) {
      QFile file(bundled.next());
      if (!file.open(QIODevice::ReadOnly)) continue;
      // Reads at most the limit, so a longer licence is cut there and does not fill the memory. A
      // bundled file that cannot be opened is left out, and the rest are still listed.
      const QByteArray text = file.read(qint64(kLicenceTextLimit));
      entries.push_back(LicenceEntry{QFileInfo(file).fileName().toStdString(), text.toStdString()});
    }
    return entries;
  }

  ProviderContainer& container_;
  std::shared_ptr<MethodChannel> handoff_;
};

class LiveBundleCardActions final : public BundleCardActions {
 public:
  explicit LiveBundleCardActions(ProviderContainer& container) : container_(container) {}

  // One callback serves both ends: done(nullptr) means success, any other value is the error. It
  // is copied into the task and into the failure path, so it must not be moved into either one
  // here.
  void checkAgain(Done done) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, Done done) -> QCoro::Task<> {
          co_await box->notifier(sessionProvider).refreshBucketBundle();
          done(nullptr);
        }(box, done),
        done, "");
  }
  void accept(std::optional<std::string> passphrase, std::optional<std::string> recoveryPhrase,
              bool switchLibrary, Done done) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::optional<std::string> passphrase, std::optional<std::string> phrase,
           bool switchLibrary, Done done) -> QCoro::Task<> {
          // The recovery phrase goes first here and the passphrase second, the reverse of the
          // parameters of accept. Both have the same type, so the compiler would not notice a
          // swap.
          co_await box->notifier(sessionProvider)
              .acceptBucketBundle(std::move(phrase), std::move(passphrase), switchLibrary);
          done(nullptr);
        }(box, std::move(passphrase), std::move(recoveryPhrase), switchLibrary, done),
        done, "");
  }
  void restore(std::function<void(bool)> written, Done failed) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::function<void(bool)> written) -> QCoro::Task<> {
          const bool wrote = co_await box->notifier(sessionProvider).restoreBucketBundle();
          // Lost to another device's write: the card compares with that one.
          if (!wrote) co_await box->notifier(sessionProvider).refreshBucketBundle();
          // Losing to another device is a normal answer, written(false), and is given only after
          // the newer copy has been fetched. Real errors, also from that fetch, go to `failed`.
          written(wrote);
        }(box, std::move(written)),
        failed, "");
  }
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }

 private:
  ProviderContainer& container_;
};

class LiveDevicesActions final : public DevicesActions {
 public:
  explicit LiveDevicesActions(ProviderContainer& container) : container_(container) {}

  void tryAgain() override {
    // These are the three sources the device list is put together from. All are dropped at once,
    // so that the list does not mix fresh rows with older revocations or notes.
    container_.invalidate(deviceRowsProvider);
    container_.invalidate(revocationStateProvider);
    container_.invalidate(deviceNotesProvider);
  }
  void itIsMine(const std::string& deviceId) override {
    auto db = container_.read(databaseProvider);
    // Without an open library there is no database and so no note to delete.
    if (!db) return;
    launch(
        [](std::shared_ptr<sync::db::LibraryDb> db, std::string key) -> QCoro::Task<> {
          co_await onWorker([db, key] { sync::db::deleteKv(*db, key); });
        }(db, kNewDeviceNote + deviceId),
        {}, "new device note not deleted");
  }
  void remove(const std::string& deviceId, std::function<void(std::exception_ptr)> done) override {
    ProviderContainer* box = &container_;
    launch(
        [](ProviderContainer* box, std::string target,
           std::function<void(std::exception_ptr)> done) -> QCoro::Task<> {
          // Removing a device needs both the writer and the engine, and either can still be
          // loading. The row is reported as done only when revokeDevice has returned; if loading
          // or revoking throws, `done` gets that error.
          auto writer = co_await box->future(opWriterProvider);
          auto engine = co_await box->future(syncEngineProvider);
          co_await onWorker([writer, engine, target] { engine->revokeDevice(*writer, target); });
          done(nullptr);
        }(box, deviceId, done),
        done, "");
  }
  void openRoute(const std::string& route) override { container_.read(routerProvider)->push(route); }
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }
  int64_t nowMs() override { return SystemClock::instance().nowMs(); }

 private:
  ProviderContainer& container_;
};

}  // namespace

// All that the wiring owns. Members are destroyed in reverse order, so a model stands after the
// actions it refers to, and a subscription after the models its callback touches. Keep to this
// when adding one, or a late callback or a model's last call could reach an object already gone.
struct SettingsWiring::Live {
  std::shared_ptr<library::OpenElsewhere> openElsewhere;
  std::unique_ptr<KitPrinter> kitPrinter;
  std::unique_ptr<LiveDevicesActions> devicesActions;
  std::unique_ptr<DevicesModel> devices;
  Subscription deviceRows, revocations, deviceNotes;
  // These three arrive separately and are empty until then. publishDevices shows a list only once
  // all of them are there.
  DeviceRows rows;
  RevocationStateValue revocationState;
  DeviceNotes notes;
  bool devicesFailed = false;
  std::unique_ptr<LiveBundleCardActions> bundleActions;
  std::unique_ptr<BundleCardModel> bundleCard;
  Subscription bundleSession, bundleHome;
  std::unique_ptr<LiveAboutActions> aboutActions;
  std::unique_ptr<AboutModel> about;
  Subscription deviceName, deviceId;
  std::optional<std::string> name, id;
  std::shared_ptr<MethodChannel> handoff;
  std::unique_ptr<RecoveryKeyModel> recovery;
  std::unique_ptr<LostDeviceModel> lostDevice;
  std::unique_ptr<StorageKeysModel> storageKeys;
  Subscription home;
  std::unique_ptr<LiveChangePassphraseActions> passphraseActions;
  std::unique_ptr<ChangePassphraseModel> passphrase;
  std::unique_ptr<LiveSettingsActions> actions;
  std::unique_ptr<SettingsModel> model;
  SettingsView view;
  Subscription session, settings, s3, binding, failed, trash, cache;
  int shownPages = 0;
};

SettingsWiring::SettingsWiring(ProviderContainer& container, ChannelRegistry* channels)
    : QObject(nullptr), container_(container), live_(std::make_unique<Live>()) {
  // Without a channel registry this stays empty and so does the handoff channel. The pages still
  // work: copying the phrase reports that it could not be done, links end in a toast, and the
  // kit's print step answers that there is no dialog.
  CopySecret copySecret;
  if (channels) {
    live_->handoff = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
    copySecret = [channel = live_->handoff](std::string text) -> QCoro::Task<ChannelReply> {
      ChannelMap arguments{{"text", ChannelValue(std::move(text))}};
      co_return co_await channel->call("copySecret", ChannelValue(std::move(arguments)));
    };
  }
  live_->recovery = std::make_unique<RecoveryKeyModel>(
      [](const std::string& pageKey) -> std::optional<std::string> {
        Router* router = AppRoot::instance().router();
        if (!router) return std::nullopt;
        for (const RouterPage* page : router->currentPages()) {
          // Several pages can be open at once, so the phrase is looked up by the key of the page
          // that asks. The pointer form of any_cast gives null for an extra value of another type,
          // and the search goes on. With no match the model shows no words.
          if (page->state.pageKey != pageKey) continue;
          if (const auto* phrase = std::any_cast<std::string>(&page->state.extra)) return *phrase;
        }
        return std::nullopt;
      },
      std::move(copySecret),
      [](std::string text, bool error) {
        showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
      });
  FeatureScreens::instance().setModel(QStringLiteral("RecoveryKeyScreen"), live_->recovery.get());
  if (channels) live_->openElsewhere = std::make_shared<library::OpenElsewhere>(*channels);
  {
    ProviderContainer* box = &container_;
    // The raw pointer is good for as long as it can be used: the recovery model that keeps these
    // callbacks is itself owned by Live.
    Live* live = live_.get();
    live_->recovery->setKit(
        [box, live](QStringList words, std::function<bool()> pageOpen) {
          // The kit has to say where the library is, so without a known home nothing is printed
          // and the user is told why.
          const auto& home = box->read(homeStoreProvider);
          if (!home) {
            showToast("The home is not known on this device.", std::nullopt, ToastKind::info);
            return;
          }
          // The printer is made at the first print and then kept, because closing the page has to
          // reach the same printer that may still be busy.
          if (!live->kitPrinter) {
            KitPrintParts parts;
            parts.cacheDir = box->read(appDirsProvider).cache();
            parts.render = renderEmergencyKitPdf;
            parts.renderPicture = renderEmergencyKitPng;
            parts.print = [channel = live->handoff](int fd) -> QCoro::Task<std::optional<bool>> {
              if (!channel) co_return std::nullopt;
              ChannelMap arguments{{"fd", ChannelValue(int64_t(fd))},
                                   {"title", ChannelValue(std::string("Ombrel emergency kit"))}};
              const ChannelReply reply = co_await channel->call("print", ChannelValue(std::move(arguments)));
              // No print dialog here (or a host without one): the file route.
              if (!reply.isSuccess()) co_return std::nullopt;
              // Three answers are possible: nothing when there was no dialog, otherwise the flag
              // from the reply. A success that carries no flag counts as false.
              co_return reply.value().toBool().value_or(false);
            };
            parts.openElsewhere = [apps = live->openElsewhere](std::string path) -> QCoro::Task<bool> {
              if (!apps) co_return false;
              co_return co_await apps->open(std::move(path), std::string("image/png"));
            };
            parts.toast = [](const std::string& text, bool error) {
              showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
            };
            live->kitPrinter = std::make_unique<KitPrinter>(std::move(parts));
          }
          // The facts are gathered anew for each print, unlike the printer's parts, so a home,
          // library or device name changed since the last kit is printed as it is now.
          EmergencyKitFacts facts;
          facts.words = std::move(words);
          facts.kind = home->kind();
          facts.config = home->config();
          auto session = box->read(sessionProvider);
          // A session that is loading or locked leaves the library id unset; the kit is printed
          // without it.
          if (session.value())
            if (const auto* unlocked = std::get_if<Unlocked>(&*session.value()))
              facts.libraryId = unlocked->bundle->libraryId();
          facts.deviceName = live->name.value_or("");
          facts.made = QDateTime::currentDateTime();
          live->kitPrinter->print(std::move(facts), std::move(pageOpen));
        },
        [live] {
          // No printer means nothing was ever printed, so there is nothing to tell.
          if (live->kitPrinter) live->kitPrinter->pageClosed();
        });
  }

  ProviderContainer* box = &container_;
  live_->lostDevice = std::make_unique<LostDeviceModel>(
      [box](const std::string& route) { box->read(routerProvider)->push(route); },
      [channel = live_->handoff](const std::string& address) {
        [](std::shared_ptr<MethodChannel> channel, std::string address) -> QCoro::Task<> {
          bool took = false;
          if (channel) took = co_await openExternalUrl(channel, std::move(address));
          if (!took) showToast("No browser took the link.", std::nullopt, ToastKind::info);
        }(channel, address);
      });
  FeatureScreens::instance().setModel(QStringLiteral("LostDeviceScreen"), live_->lostDevice.get());

  // The storage keys page works through these functions and does not know the container. `save`
  // writes the keys to the device's secrets and `replace` swaps them in the running app. The s3
  // listener further down hands the current configuration to the model.
  StorageKeysParts keyParts;
  keyParts.open = [](const storage::S3Config& config) { return openS3Store(config); };
  // Gives an id only for an unlocked session; loading and locked sessions both read as none.
  keyParts.libraryId = [box]() -> std::optional<std::string> {
    auto value = box->read(sessionProvider);
    if (!value.value()) return std::nullopt;
    if (const auto* unlocked = std::get_if<Unlocked>(&*value.value())) return unlocked->bundle->libraryId();
    return std::nullopt;
  };
  keyParts.save = [box](storage::S3Config config) -> QCoro::Task<> {
    co_await box->read(secretsProvider)->replaceS3Config(std::move(config));
  };
  keyParts.replace = [box](const storage::S3Config& config) {
    box->notifier(s3ConfigProvider).replace(config);
  };
  live_->storageKeys = std::make_unique<StorageKeysModel>(std::move(keyParts), [box] {
    showToast("Storage keys replaced on this device", std::nullopt, ToastKind::info);
    box->read(routerProvider)->pop();
  });
  FeatureScreens::instance().setModel(QStringLiteral("StorageKeysScreen"), live_->storageKeys.get());

  live_->aboutActions = std::make_unique<LiveAboutActions>(container, live_->handoff);
  live_->about = std::make_unique<AboutModel>(
      *live_->aboutActions, versionLabel(OMBREL_VERSION, OMBREL_BUILD_NUMBER, OMBREL_CHANNEL),
      OMBREL_MAKER_HOST);
  FeatureScreens::instance().setModel(QStringLiteral("AboutScreen"), live_->about.get());

  live_->bundleActions = std::make_unique<LiveBundleCardActions>(container);
  live_->bundleCard = std::make_unique<BundleCardModel>(*live_->bundleActions);
  FeatureScreens::instance().setModel(QStringLiteral("BucketBundleCard"), live_->bundleCard.get());
  // The face depends on the session and on the home, so this reads both afresh and does not use
  // the value a listener brings. That way either listener can call it, and the order in which the
  // two change does not matter.
  auto showFace = [box, card = live_->bundleCard.get()] {
    const auto& home = box->read(homeStoreProvider);
    const std::string place = storeWordOf(home ? std::optional(home->kind()) : std::nullopt);
    auto value = box->read(sessionProvider);
    const bool older = box->notifier(sessionProvider).olderBucketCopy().has_value();
    card->setFace(bundleCardFace(value.value() ? &*value.value() : nullptr, older, place), place);
  };
  live_->bundleSession = container_.listen(
      sessionProvider, [showFace](const AsyncValue<SessionState>&) { showFace(); }, true);
  live_->bundleHome =
      container_.listen(homeStoreProvider, [showFace](const std::optional<HomeStore>&) { showFace(); });
  Live* about = live_.get();
  live_->deviceName = container_.listen(
      deviceNameProvider,
      [about](const AsyncValue<std::string>& name) {
        // The about page takes name and id together. Each listener stores its own value and passes
        // on the other's last one, so a name that arrives first is shown with no id and is not
        // lost when the id follows.
        about->name = name.hasData() ? std::optional(*name.value()) : std::nullopt;
        about->about->setDevice(about->name, about->id);
      },
      true, [](std::exception_ptr) {});
  live_->deviceId = container_.listen(
      deviceIdProvider,
      [this, about](const AsyncValue<std::string>& id) {
        about->id = id.hasData() ? std::optional(*id.value()) : std::nullopt;
        about->about->setDevice(about->name, about->id);
        // The devices model is made further down, so it may not exist yet when this runs. Once it
        // does, a new id has to rebuild the list, since deviceViews is given this device's id.
        if (about->devices) publishDevices();
      },
      true, [](std::exception_ptr) {});
  LostDeviceModel* lost = live_->lostDevice.get();
  live_->home = container_.listen(
      homeStoreProvider,
      [lost](const std::optional<HomeStore>& home) {
        std::optional<LostDeviceOffer> offer;
        // An offer is found only for an S3 home whose configuration matches a known storage
        // option. Otherwise it stays empty, and the steps speak of "your storage provider" without
        // a link.
        if (home && home->kind() == storage::StoreKind::s3)
          if (auto config = home->s3Config())
            if (const StorageOption* option = storageOptionOf(*config))
              offer = LostDeviceOffer{option->name, storageGuideFor(option->id)};
        lost->setHome(home ? std::optional(home->kind()) : std::nullopt, offer);
      },
      true);
  live_->devicesActions = std::make_unique<LiveDevicesActions>(container);
  live_->devices = std::make_unique<DevicesModel>(*live_->devicesActions);
  FeatureScreens::instance().setModel(QStringLiteral("DevicesScreen"), live_->devices.get());
  // The actions come before the model, which keeps a reference to them. The callback closes a
  // circle: the page reports that it is shown to the model, the model to the actions, and these to
  // followCache.
  live_->actions =
      std::make_unique<LiveSettingsActions>(container, [this](bool shown) { followCache(shown); });
  live_->model = std::make_unique<SettingsModel>(*live_->actions);
  live_->passphraseActions = std::make_unique<LiveChangePassphraseActions>(container);
  live_->passphrase = std::make_unique<ChangePassphraseModel>(*live_->passphraseActions);
  FeatureScreens::instance().setModel(QStringLiteral("ChangePassphraseScreen"), live_->passphrase.get());
  // From here on listeners call publish, which sends the whole view to the settings model. So the
  // model has to exist and the fixed parts of the view have to be set before the first of them.
  live_->view.version = QCoreApplication::applicationVersion().toStdString();
  Live* live = live_.get();
  live_->settings = container_.listen(
      appSettingsProvider,
      [this, live](const AsyncValue<AppSettings>& value) {
        // A state without a value, such as the first load, changes nothing, so settings already
        // shown stay on the page.
        if (!value.value()) return;
        const AppSettings& s = *value.value();
        // Filled by position, so the order must follow SettingsView::Device. The two switches
        // stand side by side and would swap without a compiler error.
        live->view.device = SettingsView::Device{s.cacheLimitBytes, s.exportXmpSidecars, s.appLockEnabled,
                                                 s.appLockTimeoutSeconds};
        publish();
      },
      true);
  live_->s3 = container_.listen(
      s3ConfigProvider,
      [this, live](const std::optional<storage::S3Config>& config) {
        // One configuration feeds two places: its presence decides whether the settings page has a
        // storage keys row, and its content goes to the page behind that row.
        live->view.s3Home = config.has_value();
        live->storageKeys->setConfig(config);
        publish();
      },
      true);
  live_->binding = container_.listen(
      indexBindingProvider,
      [this, live](const std::optional<IndexBinding>& binding) {
        // A binding alone is not enough: the index counts as encrypted only if the binding has a
        // key.
        live->view.indexEncrypted = binding && binding->key;
        publish();
      },
      true);
  // Comes after the models are made, because follow publishes to both the settings and the devices
  // model.
  live_->session = container_.listen(
      sessionProvider,
      [this](const AsyncValue<SessionState>& value) {
        follow(value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked);
      },
      true);
  FeatureScreens::instance().setModel(kSettingsScreen, live_->model.get());
}

SettingsWiring::~SettingsWiring() {
  // The registry was given plain pointers to models that Live owns. Live is destroyed after this
  // body, so each name set in the constructor has to be cleared here first, or a page could reach
  // a model that is gone. A new screen needs a line in both places.
  FeatureScreens::instance().setModel(kSettingsScreen, nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("ChangePassphraseScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("RecoveryKeyScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("LostDeviceScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("StorageKeysScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("AboutScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("BucketBundleCard"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("DevicesScreen"), nullptr);
}

SettingsModel* SettingsWiring::model() const {
  return live_->model.get();
}

// The library's own values come while one is open.
void SettingsWiring::follow(bool unlocked) {
  Live* live = live_.get();
  // The old listeners are closed before their values are cleared, so nothing from the previous
  // library can arrive in between. This also runs when one unlocked state follows another, and
  // then starts again from empty.
  live->failed.close();
  live->trash.close();
  live->deviceRows.close();
  live->revocations.close();
  live->deviceNotes.close();
  live->rows.reset();
  live->revocationState.reset();
  live->notes.reset();
  live->devicesFailed = false;
  live->view.failedUploads.reset();
  live->view.trashDays.reset();
  if (unlocked) {
    live->failed = container_.listen(
        diagnostics::failedUploadCountProvider,
        [this, live](const AsyncValue<int64_t>& count) {
          if (!count.value()) return;
          live->view.failedUploads = *count.value();
          publish();
        },
        true, [](std::exception_ptr) {});
    live->trash = container_.listen(
        trashRetentionProvider,
        [this, live](const AsyncValue<int64_t>& days) {
          if (!days.value()) return;
          live->view.trashDays = *days.value();
          publish();
        },
        true, [](std::exception_ptr) {});
    // Shared by the three device sources: a failure of any one is enough to mark the list as
    // failed while a part is missing.
    auto failed = [this, live](std::exception_ptr) {
      live->devicesFailed = true;
      publishDevices();
    };
    live->deviceRows = container_.listen(
        deviceRowsProvider,
        [this, live](const AsyncValue<DeviceRows>& rows) {
          // A state without a value keeps the rows already known, so the list does not vanish
          // during a reload.
          if (rows.value()) live->rows = *rows.value();
          publishDevices();
        },
        true, failed);
    live->revocations = container_.listen(
        revocationStateProvider,
        [this, live](const AsyncValue<RevocationStateValue>& state) {
          if (state.value()) live->revocationState = *state.value();
          publishDevices();
        },
        true, failed);
    live->deviceNotes = container_.listen(
        deviceNotesProvider,
        [this, live](const AsyncValue<DeviceNotes>& notes) {
          if (notes.value()) live->notes = *notes.value();
          publishDevices();
        },
        true, failed);
  }
  // Published for a locked session as well, so that the pages drop the counts and devices of the
  // library that was open before.
  publishDevices();
  publish();
}

// The cache figures are measured while a settings page shows them.
void SettingsWiring::followCache(bool shown) {
  Live* live = live_.get();
  // Counts pages, since a new one can appear before the old one reports that it went. The floor of
  // zero keeps an extra "gone" from taking the count to -1, after which the next page would bring
  // it only to 0 and get no figures.
  live->shownPages = std::max(0, live->shownPages + (shown ? 1 : -1));
  if (live->shownPages == 0) {
    live->cache.close();
    // Back to the loading state, so that the next page to open does not start with figures
    // measured long before.
    live->view.cache = CacheUsageView{};
    publish();
    return;
  }
  // With more than one page the listener already running serves them all.
  if (live->shownPages > 1) return;
  live->cache = container_.listen(
      cacheUsageProvider,
      [this, live](const AsyncValue<CacheUsage>& usage) {
        CacheUsageView view;
        // A value wins, even if an error came with it. Without a value an error reads as failed,
        // and neither of the two leaves the sizes empty, which the row shows as loading.
        if (usage.value()) {
          view.thumbnailBytes = usage.value()->thumbnailBytes;
          view.originalBytes = usage.value()->originalBytes;
        } else {
          view.failed = usage.error() != nullptr;
        }
        live->view.cache = view;
        publish();
      },
      true, [](std::exception_ptr) {});
}

void SettingsWiring::publishDevices() {
  Live* live = live_.get();
  // Until all three parts are there no list is given, and the flag alone tells the page whether it
  // is waiting or has failed.
  if (!live->rows || !live->revocationState || !live->notes) {
    live->devices->setViews(std::nullopt, live->devicesFailed);
    return;
  }
  // A complete set clears an earlier failure. So a refresh that fails while the last parts are
  // still held goes on showing the last known list.
  live->devicesFailed = false;
  live->devices->setViews(deviceViews(*live->rows, *live->revocationState, *live->notes, live->id), false);
}

void SettingsWiring::publish() {
  // Sends a copy of the whole view, and the model then signals one change for all its rows.
  // Callers can therefore set a single field and publish without saying which one it was.
  live_->model->setView(live_->view);
}

}  // namespace ombrel::settings
