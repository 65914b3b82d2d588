#pragma once

// The sync views joined to the live app: the view follows the container's sync service and the library's
// devices, and is found by name for the settings ("SyncRow") and the activity page ("SyncDetailsSection").

#include <QObject>
#include <QTimer>
#include <memory>

#include "core/container/provider_container.h"
#include "features/albums/data/album_providers.h"
#include "features/sync/status/sync_view.h"

namespace ombrel {

inline constexpr const char* kSyncRowScreen = "SyncRow";
inline constexpr const char* kSyncDetailsScreen = "SyncDetailsSection";

class AppSyncService;

class SyncScreens : public QObject {
  Q_OBJECT

 public:
  // `problem` turns a round's error into a sentence; none: one plain sentence for every error.
  SyncScreens(ProviderContainer& container, SyncProblemWords problem = {});
  ~SyncScreens() override;

  SyncView& view() { return *view_; }

 private:
  void follow(const std::shared_ptr<AppSyncService>& service);

  ProviderContainer& container_;
  std::unique_ptr<SyncView> view_;
  std::shared_ptr<AppSyncService> service_;
  std::shared_ptr<void> statuses_;
  Subscription serviceWatch_;
  Subscription devicesWatch_;
  DevicesByIdPtr devices_;
  // The relative times ("2 min ago") move on.
  QTimer tick_;
};

}  // namespace ombrel
