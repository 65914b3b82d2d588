#pragma once

// The thumbnail pack map the fetcher and the pack job share, and the pack job of the unlocked library on
// a thread of its own.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/library/packs/thumb_pack_job.h"
#include "features/library/packs/thumb_pack_map.h"

namespace ombrel {

struct FaceScanStatus;

// Why the pack job waits now, or none: uploads draining first, then the face scan (whose charger rule
// it follows, having none of its own).
std::optional<std::string> packWaitReason(bool uploadsDraining, const FaceScanStatus& faceScan);

// A pack job running on its own thread. Stopping does not wait for it: the thread ends at its next check
// and keeps what the job uses alive until then. Two jobs never run at once.
class PackJobThread {
 public:
  PackJobThread(std::shared_ptr<library::ThumbPackJob> job, std::shared_ptr<void> keep);
  ~PackJobThread();
  PackJobThread(const PackJobThread&) = delete;
  PackJobThread& operator=(const PackJobThread&) = delete;

  void stop();
  bool finished() const { return state_->finished; }

 private:
  struct State {
    std::atomic<bool> finished{false};
  };
  std::shared_ptr<library::ThumbPackJob> job_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The clock the pack job reads and waits its pauses on: the system clock. A test gives one that passes
// the short pauses between fetches at once.
extern const Provider<Clock*> packJobClockProvider;
// The map of the bound index; rebuilt with it.
extern const Provider<std::shared_ptr<library::ThumbPackMap>> thumbPackMapProvider;
// The running pack job of the unlocked library, or none (no library's store yet, locked, no face scanner,
// or it could not start); a change of what it is made from stops it and starts a new one.
extern const Provider<std::shared_ptr<PackJobThread>> thumbPackJobProvider;

}  // namespace ombrel
