#include "features/sync/service/sync_service_providers.h"

#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"

namespace ombrel {

const Provider<bool> syncAutoStartProvider("syncAutoStartProvider", [](Ref&) { return true; });

const Provider<UiTimers*> syncTimersProvider("syncTimersProvider", [](Ref&) { return &UiTimers::system(); });

const Provider<AppLifecycle*> syncLifecycleProvider("syncLifecycleProvider",
                                                    [](Ref&) { return &AppLifecycle::application(); });

const Provider<std::shared_ptr<AppSyncService>> syncServiceProvider(
    "syncServiceProvider",
    [](Ref& ref) {
      ProviderContainer* container = &ref.container();
      AppSyncService::Parts parts;
      auto work = containerSyncWork(*container);
      parts.work = work;
      parts.timers = ref.read(syncTimersProvider);
      parts.lifecycle = ref.read(syncLifecycleProvider);
      // Cleared when the container goes: a round still running then reads nothing of it.
      auto alive = std::make_shared<bool>(true);
      parts.bulkPull = [container, alive]() -> std::shared_ptr<sync::BulkPull> {
        if (!*alive) return nullptr;
        try {
          return container->read(bulkPullProvider);
        } catch (...) {
          return nullptr;
        }
      };
      auto service = std::make_shared<AppSyncService>(std::move(parts));
      // The session stops the service and waits for it before it locks.
      auto handle = ref.read(syncServiceHandleProvider);
      std::weak_ptr<AppSyncService> weak = service;
      handle->stopAndSettle = [weak]() -> QCoro::Task<> {
        auto held = weak.lock();
        if (!held) co_return;
        held->stop();
        co_await held->settle();
      };
      handle->pushOnly = [weak]() -> QCoro::Task<> {
        auto held = weak.lock();
        if (!held) co_return;
        auto turn = held->pushOnly();
        co_await turn;
      };
      ref.onDispose([weak, handle, work, alive] {
        *alive = false;
        handle->stopAndSettle = nullptr;
        handle->pushOnly = nullptr;
        // A round still running finishes without the container.
        work->dispose();
        if (auto held = weak.lock()) {
          held->stop();
          held->closeStatus();
        }
      });
      if (ref.read(syncAutoStartProvider)) {
        ref.listen(
            sessionProvider,
            [weak](const AsyncValue<SessionState>& value) {
              auto held = weak.lock();
              if (!held) return;
              // A loading or failed value carries the state before it: a reload does not stop the service.
              const bool unlocked = value.value() && std::holds_alternative<Unlocked>(*value.value());
              if (unlocked)
                held->start();
              else
                held->stop();
            },
            true);
      }
      return service;
    },
    Lifetime::keep);

}  // namespace ombrel
