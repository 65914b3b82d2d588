/*
 * Registers two QML screens by name during static initialisation, then gives both the same view
 * object as their model. Statuses reach that view through a listener on the current sync service,
 * replaced when the container hands over another one. Device names and a one-minute timer only
 * make the view build its texts again.
 */
#include "features/sync/status/sync_screens.h"

#include "core/ui/feature_screens.h"
#include "features/sync/service/sync_service_providers.h"

namespace ombrel {
namespace {

const bool kSyncScreensRegistered = [] {
  auto& screens = FeatureScreens::instance();
  screens.add(QString::fromLatin1(kSyncRowScreen), QStringLiteral("qrc:/qt/qml/Ombrel/Sync/qml/SyncRow.qml"));
  screens.add(QString::fromLatin1(kSyncDetailsScreen),
              QStringLiteral("qrc:/qt/qml/Ombrel/Sync/qml/SyncDetailsSection.qml"));
  return true;
}();

}  // namespace

SyncScreens::SyncScreens(ProviderContainer& container, SyncProblemWords problem) : container_(container) {
  (void)kSyncScreensRegistered;
  SyncView::Seams seams;
  seams.problem = std::move(problem);
  // The closures read service_ and devices_ when called, so the one view keeps working after
  // either is replaced.
  seams.requestSync = [this] {
    if (service_) (void)service_->requestSync();
  };
  seams.deviceName = [this](const std::string& id) -> std::optional<std::string> {
    if (!devices_) return std::nullopt;
    const auto* row = devices_->find(id);
    if (!row) return std::nullopt;
    return row->name();
  };
  view_ = std::make_unique<SyncView>(std::move(seams));
  // view_ must exist by now: the final true delivers the current service at once, and follow()
  // writes to the view.
  serviceWatch_ = container_.listen(
      syncServiceProvider, [this](const std::shared_ptr<AppSyncService>& service) { follow(service); }, true);
  try {
    devicesWatch_ = container_.listen(
        devicesByIdProvider,
        [this](const AsyncValue<DevicesByIdPtr>& value) {
          // A state without a value keeps the devices known before.
          if (!value.value()) return;
          devices_ = *value.value();
          view_->refresh();
        },
        true);
  } catch (const std::exception&) {
    // Without the library's devices a catch-up names each one "Another device".
  }
  tick_.setInterval(60'000);
  connect(&tick_, &QTimer::timeout, this, [this] { view_->refresh(); });
  tick_.start();
  FeatureScreens::instance().setModel(QString::fromLatin1(kSyncRowScreen), view_.get());
  FeatureScreens::instance().setModel(QString::fromLatin1(kSyncDetailsScreen), view_.get());
}

SyncScreens::~SyncScreens() {
  // The screens hold a plain pointer to view_, so it is taken back before the members are
  // destroyed.
  FeatureScreens::instance().setModel(QString::fromLatin1(kSyncRowScreen), nullptr);
  FeatureScreens::instance().setModel(QString::fromLatin1(kSyncDetailsScreen), nullptr);
  statuses_.reset();
  devicesWatch_.close();
  serviceWatch_.close();
}

void SyncScreens::follow(const std::shared_ptr<AppSyncService>& service) {
  // The old listener goes first, so that a status of the former service cannot overwrite the new
  // one's.
  statuses_.reset();
  service_ = service;
  if (!service) {
    view_->setStatus(std::nullopt);
    return;
  }
  statuses_ = service->listen([this](const SyncStatus& status) { view_->setStatus(status); });
  view_->setStatus(service->status());
}

}  // namespace ombrel
