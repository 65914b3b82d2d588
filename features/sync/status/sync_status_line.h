#pragma once

// The sync's one line for the status bar, from the sync service's status, and a feed that follows it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel {

class AppSyncService;

struct SyncLine {
  std::string text;
  double fraction = 0.0;
  // A round runs now (not one going on after a stall in the background).
  bool syncing = false;
  // The line takes the bar even while uploads have one.
  bool prominent = false;
  bool isError = false;
  bool operator==(const SyncLine&) const = default;
};

// None while there is nothing worth a line.
std::optional<SyncLine> syncLineOf(const std::optional<SyncStatus>& status);

// Hands the line of every status of the container's sync service to `show`, on the UI thread.
class SyncLineFeed {
 public:
  SyncLineFeed(ProviderContainer& container, std::function<void(const std::optional<SyncLine>&)> show);
  ~SyncLineFeed();
  SyncLineFeed(const SyncLineFeed&) = delete;
  SyncLineFeed& operator=(const SyncLineFeed&) = delete;

  // Shows the current line again (for a bar made anew).
  void reapply();
  const std::optional<SyncLine>& line() const { return line_; }

 private:
  void follow(const std::shared_ptr<AppSyncService>& service);
  void update(const std::optional<SyncStatus>& status);

  std::function<void(const std::optional<SyncLine>&)> show_;
  Subscription service_;
  std::shared_ptr<void> statuses_;
  std::optional<SyncLine> line_;
  bool shownOnce_ = false;
};

// Whether the library's data is still arriving, for the library screens' waiting view; follows every status
// of the container's sync service.
class LibraryArrivalNotifier : public Notifier<LibraryArrival> {
 public:
  LibraryArrival build(Ref& ref) override;

 private:
  std::shared_ptr<void> statuses_;
};
extern const NotifierProvider<LibraryArrivalNotifier> libraryArrivalProvider;

}  // namespace ombrel
