/*
 * Connects the scan rows to the live scanners and the database. A change in one of the four
 * scanner providers runs follow(), which reads all four and gives them to the view. Pausing or
 * resuming runs writeFlag(), which writes on a worker and calls back once the write is done; the
 * callback is dropped if the screens object is gone by then.
 */
#include "features/background/screens/work_rows_screens.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/feature_screens.h"
#include "core_sync/src/db/queries.h"
#include "features/sync/scan/scan_schedule.h"

namespace ombrel::background {
namespace {

const ScopedLog kWorkRowsLog("background");

const bool kWorkRowsRegistered = [] {
  FeatureScreens::instance().add(QString::fromLatin1(kLibraryWorkRowsScreen),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Background/qml/LibraryWorkRows.qml"));
  return true;
}();

void logSwitchFailed(std::exception_ptr error) {
  kWorkRowsLog.w("switching a scan failed", error);
}

// The key and the callback are taken by value, since the caller does not wait and its arguments
// may be gone after the first suspension.
QCoro::Task<> writeFlag(ProviderContainer* container, std::string key, bool set, std::function<void()> then,
                        std::weak_ptr<bool> alive) {
  // A failure of the database read or of the write is logged and ends here, so then() is not
  // called for a switch that was not stored.
  try {
    auto db = container->read(databaseProvider);
    auto writing = onWorker([db, key, set] {
      if (set) {
        db->putKv(key, "1");
      } else {
        sync::db::deleteKv(*db, key);
      }
    });
    co_await std::move(writing);
  } catch (...) {
    logSwitchFailed(std::current_exception());
    co_return;
  }
  if (!alive.expired()) then();
}

}  // namespace

WorkRowsScreens::WorkRowsScreens(ProviderContainer& container, UiTimers* timers) : container_(container) {
  (void)kWorkRowsRegistered;
  ProviderContainer* box = &container;
  WorkRowsView::Actions actions;
  std::weak_ptr<bool> alive = alive_;
  actions.setFlag = [box, alive](const std::string& key, bool set, std::function<void()> then) {
    writeFlag(box, key, set, std::move(then), alive);
  };
  actions.allowOnBattery = [box] { box->notifier(scanOnBatteryProvider).allow(); };
  view_ = std::make_unique<WorkRowsView>(std::move(actions), timers);
  for (const auto* provider :
       {&faceScanWorkProvider, &textScanWorkProvider, &clipScanWorkProvider, &nearScanWorkProvider})
    scanners_.push_back(container_.listen(
        *provider, [this](const std::shared_ptr<LibraryScanner>&) { follow(); }, false,
        [this](std::exception_ptr) { follow(); }));
  // Fills the view once from all four scanners before the page can find it as a model.
  follow();
  FeatureScreens::instance().setModel(QString::fromLatin1(kLibraryWorkRowsScreen), view_.get());
}

WorkRowsScreens::~WorkRowsScreens() {
  *alive_ = false;
  FeatureScreens::instance().setModel(QString::fromLatin1(kLibraryWorkRowsScreen), nullptr);
  scanners_.clear();
}

// Reads all four whichever one changed; setScanners() returns early when the pointers are the
// same.
void WorkRowsScreens::follow() {
  auto read = [this](const Provider<std::shared_ptr<LibraryScanner>>& provider) {
    try {
      return container_.read(provider);
    } catch (const std::exception&) {
      return std::shared_ptr<LibraryScanner>();  // a scanner that could not start has no row
    }
  };
  view_->setScanners({read(faceScanWorkProvider), read(textScanWorkProvider), read(clipScanWorkProvider),
                      read(nearScanWorkProvider)});
}

}  // namespace ombrel::background
