/*
 * Turns the sync status into the placeholder shown until the library has arrived.
 * libraryArrivingView works out the texts, the bar and the retry button from the status alone. The
 * model keeps the latest view and signals when a new one differs. prepare() ties it to the current
 * sync service and moves on to the next one when the service is replaced; retry() asks that
 * service for a sync.
 */
#include "features/stores/screens/library_arriving.h"

#include "features/stores/texts/store_texts.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"

namespace ombrel::stores {

LibraryArrivingView libraryArrivingView(const std::optional<SyncStatus>& status) {
  LibraryArrivingView view;
  view.arrival = libraryArrival(status);
  const auto* activity = status && status->activity ? &*status->activity : nullptr;
  switch (view.arrival) {
    case LibraryArrival::loading: {
      view.title = "Loading your library";
      if (activity) {
        std::string detail;
        // Keeps what follows the first comma: "Getting files, 3 of 10" with "2 min left" becomes
        // "3 of 10, 2 min left". A title without a comma leaves just the time, or an empty detail.
        if (auto comma = activity->title.find(", "); comma != std::string::npos)
          detail = activity->title.substr(comma + 2);
        if (activity->timeLeft) detail += (detail.empty() ? "" : ", ") + *activity->timeLeft;
        view.detail = detail;
      }
      break;
    }
    case LibraryArrival::settled:
    case LibraryArrival::checking:
      view.title = "Looking for your library";
      view.detail = "Asking your bucket what it holds.";
      break;
    case LibraryArrival::unreachable:
      view.title = activity ? "Trying again" : "Could not load your library";
      // Reads status without a test, so libraryArrival must not answer unreachable when there is
      // no status.
      view.detail = syncProblemText(status->lastError.value_or(""));
      view.tryAgain = true;
      // While an activity runs the button stays visible but disabled, as a try is already under
      // way.
      view.tryAgainEnabled = activity == nullptr;
      break;
  }
  if (activity && activity->fraction) view.fraction = *activity->fraction;
  return view;
}

LibraryArrivingModel::LibraryArrivingModel(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

LibraryArrivingModel::~LibraryArrivingModel() = default;

void LibraryArrivingModel::show(const std::optional<SyncStatus>& status) {
  auto view = libraryArrivingView(status);
  if (view == view_) return;
  view_ = std::move(view);
  Q_EMIT changed();
}

QString LibraryArrivingModel::state() const {
  switch (view_.arrival) {
    case LibraryArrival::loading:
      return QStringLiteral("loading");
    case LibraryArrival::checking:
      return QStringLiteral("checking");
    case LibraryArrival::unreachable:
      return QStringLiteral("unreachable");
    case LibraryArrival::settled:
      break;
  }
  return QStringLiteral("settled");
}

void LibraryArrivingModel::prepare() {
  if (!container_ || prepared_) return;
  prepared_ = true;
  auto follow = [this](const std::shared_ptr<AppSyncService>& service) {
    // The old service's statuses are let go first, so they can't overwrite the view of the new
    // service or the blank one.
    statuses_.reset();
    if (!service) {
      show(std::nullopt);
      return;
    }
    statuses_ = service->listen([this](const SyncStatus& status) { show(status); });
    // The listener reports later changes; this shows the state the service is in already.
    show(service->status());
  };
  service_ = container_->listen(syncServiceProvider, follow, true);
}

void LibraryArrivingModel::retry() {
  if (!container_ || !view_.tryAgainEnabled) return;
  if (auto service = container_->read(syncServiceProvider)) (void)service->requestSync();
}

}  // namespace ombrel::stores
