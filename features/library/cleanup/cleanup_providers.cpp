/*
 * Wires the cleanup helpers to the running app. The change counter hears the lifecycle signal
 * until its provider is disposed, and the busy flags are one object handed to whoever reads the
 * provider. Lifecycle and clock come through providers of their own, so either can be replaced
 * without touching the counter.
 */
#include "features/library/cleanup/cleanup_providers.h"

#include <QObject>

namespace ombrel {

const Provider<AppLifecycle*> originalsHereLifecycleProvider("originalsHereLifecycleProvider", [](Ref&) {
  return &AppLifecycle::application();
});

const Provider<const Clock*> originalsHereClockProvider("originalsHereClockProvider",
                                                        [](Ref&) -> const Clock* {
                                                          return &SystemClock::instance();
                                                        });

const Provider<std::shared_ptr<library::OriginalsHereChanged>> originalsHereChangedProvider(
    "originalsHereChangedProvider", [](Ref& ref) {
      auto changed = std::make_shared<library::OriginalsHereChanged>(*ref.read(originalsHereClockProvider));
      auto connection = QObject::connect(ref.read(originalsHereLifecycleProvider), &AppLifecycle::changed,
                                         [weak = std::weak_ptr(changed)](AppLifecycleState state) {
                                           // Held weakly, so the handler does not keep the counter
                                           // alive; once the counter is gone, a signal does
                                           // nothing.
                                           auto counter = weak.lock();
                                           if (counter && state == AppLifecycleState::resumed)
                                             counter->resumed();
                                         });
      // The connection names no receiver object, so it would not end with the counter and has to
      // be cut here.
      ref.onDispose([connection] { QObject::disconnect(connection); });
      return changed;
    });

const Provider<std::shared_ptr<CleanupRunning>> cleanupRunningProvider("cleanupRunningProvider", [](Ref&) {
  return std::make_shared<CleanupRunning>();
});

}  // namespace ombrel
