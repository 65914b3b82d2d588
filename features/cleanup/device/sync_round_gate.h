#pragma once

// The gate that must pass before any local file moves: a sync round that succeeded after the gate was
// asked. Asked on the UI thread; the engine asks through EngineGate from its worker threads.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "features/cleanup/engine/free_space_engine.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel {
class AppSyncService;
}

namespace ombrel::cleanup {

// What the gate needs of the sync service.
class RoundSource {
 public:
  virtual ~RoundSource() = default;
  // A full round, joined when one is running; its failure shows in the status.
  virtual QCoro::Task<> syncNow() = 0;
  virtual SyncStatus status() const = 0;
};

std::shared_ptr<RoundSource> roundsOf(std::shared_ptr<AppSyncService> service);

inline const std::string kSyncFailedPrefix =
    "The last sync failed, so the bucket may not know about every file: ";
inline const std::string kNoRoundText =
    "Sync did not finish a round just now, so the bucket may not know about every file.";

class SyncRoundGate {
 public:
  SyncRoundGate(std::shared_ptr<RoundSource> rounds, const Clock& clock)
      : rounds_(std::move(rounds)), clock_(clock) {}
  // None when a round succeeded after the gate was asked; else the refusal for the user.
  QCoro::Task<std::optional<std::string>> check();

 private:
  std::shared_ptr<RoundSource> rounds_;
  const Clock& clock_;
};

}  // namespace ombrel::cleanup
