/*
 * Turns a sync status into at most one line for the status bar and passes it on when it differs
 * from the line before. The feed follows the container's sync service: a new service replaces the
 * status subscription, and its present status then takes the same path as later ones. The notifier
 * follows the service in a similar way for the library's arrival state.
 */
#include "features/sync/status/sync_status_line.h"

#include "features/sync/service/sync_service_providers.h"

namespace ombrel {

std::optional<SyncLine> syncLineOf(const std::optional<SyncStatus>& given) {
  const auto status = viewedSyncStatus(given);
  if (!status) return std::nullopt;
  const auto& activity = status->activity;
  if (!activity || !activity->shown) {
    if (status->justFinished) return SyncLine{"Up to date", 1.0, false, false, false};
    // Only a library that never synced gets the error line: a known success, even one at 1 ms,
    // gives no line here.
    if (status->finishedARound && status->lastError && !status->lastSuccessMs && !status->earlierSuccessMs)
      return SyncLine{"Could not load your library", 0.0, false, true, true};
    return std::nullopt;
  }
  SyncLine line;
  line.text = activity->resumed ? "Paused in the background, going on now" : activity->title;
  // "Catching up, 40%" with "About 2 minutes left" becomes "Catching up, 40%, About 2 minutes
  // left".
  if (activity->timeLeft) line.text += ", " + *activity->timeLeft;
  line.fraction = activity->fraction.value_or(0.0);
  line.syncing = !activity->resumed;
  line.prominent = activity->prominent;
  return line;
}

SyncLineFeed::SyncLineFeed(ProviderContainer& container,
                           std::function<void(const std::optional<SyncLine>&)> show)
    : show_(std::move(show)) {
  service_ = container.listen(
      syncServiceProvider, [this](const std::shared_ptr<AppSyncService>& service) { follow(service); }, true);
}

SyncLineFeed::~SyncLineFeed() {
  statuses_.reset();
  service_.close();
}

void SyncLineFeed::follow(const std::shared_ptr<AppSyncService>& service) {
  statuses_.reset();
  if (!service) {
    update(std::nullopt);
    return;
  }
  statuses_ = service->listen([this](const SyncStatus& status) { update(status); });
  update(service->status());
}

void SyncLineFeed::update(const std::optional<SyncStatus>& status) {
  auto line = syncLineOf(status);
  // line_ starts as none, so without shownOnce_ a first status without a line would count as
  // unchanged and never reach show_.
  if (shownOnce_ && line == line_) return;
  shownOnce_ = true;
  line_ = std::move(line);
  if (show_) show_(line_);
}

void SyncLineFeed::reapply() {
  if (show_) show_(line_);
}

LibraryArrival LibraryArrivalNotifier::build(Ref& ref) {
  auto service = ref.watch(syncServiceProvider);
  if (!service) return LibraryArrival::settled;
  statuses_ = service->listen([this](const SyncStatus& status) {
    const auto arrival = libraryArrival(status);
    // Setting only a different arrival spares the listeners repeats, as many statuses map to the
    // same one.
    if (!hasState() || state() != arrival) setState(arrival);
  });
  ref.onDispose([this] { statuses_.reset(); });
  return libraryArrival(service->status());
}

const NotifierProvider<LibraryArrivalNotifier> libraryArrivalProvider("libraryArrivalProvider");

}  // namespace ombrel
