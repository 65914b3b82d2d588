/*
 * Mirrors the lock provider's cover flag into a Qt property, and turns the controller's release
 * callbacks into integer claims that QML can hold.
 */
#include "core/app_lock/app_lock_view.h"

#include "core/app_lock/app_lock.h"

namespace ombrel {

AppLockView::AppLockView(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  subscription_ = container_.listen(
      appLockProvider,
      [this](bool covered) {
        if (covered == covered_) return;
        covered_ = covered;
        Q_EMIT coveredChanged();
      },
      true);
}

int AppLockView::holdOpen() {
  const int claim = nextClaim_++;
  claims_.emplace(claim, container_.notifier(appLockProvider).holdOpen());
  return claim;
}

void AppLockView::release(int claim) {
  auto found = claims_.find(claim);
  // An unknown or already released number is ignored, so a second release cannot run the callback
  // twice.
  if (found == claims_.end()) return;
  found->second();
  claims_.erase(found);
}

}  // namespace ombrel
