#pragma once

// The sync service in the container: made once, started while the session is unlocked, stopped when it
// is not, and reachable by the session before it locks.

#include <memory>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/startup/app_lifecycle.h"
#include "features/sync/service/app_sync_service.h"

namespace ombrel {

// False in containers without a window: there the service never starts and serves only push-only and
// pull-only turns.
extern const Provider<bool> syncAutoStartProvider;
// The timers and the lifecycle the service follows; tests give a fake clock and a lifecycle of their own.
extern const Provider<UiTimers*> syncTimersProvider;
extern const Provider<AppLifecycle*> syncLifecycleProvider;
extern const Provider<std::shared_ptr<AppSyncService>> syncServiceProvider;

}  // namespace ombrel
