#pragma once

// Runs the store checks of this device: results load from the kv table once unlocked, and every five
// minutes one due store (not the home, open, not leaving) is read back, unless moves, mirror passes or
// the upload drain are under way.

#include <qcoro/qcorotask.h>

#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core_base/src/clock.h"
#include "features/stores/check/store_check.h"
#include "features/stores/check/store_check_result.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

struct StoreCheckState {
  std::map<std::string, StoreCheckResult> results;
  std::optional<std::string> runningId;
  int64_t done = 0;
  int64_t total = 0;
};

// What the move controller tells the checks: whether a move runs, and a request for a run soon.
class MoveActivity {
 public:
  virtual ~MoveActivity() = default;
  virtual bool running() const { return false; }
  virtual void soon() {}
};

// What the mirror engine tells the checks: the store a pass runs on. Idle until the mirror engine binds it.
class MirrorActivity {
 public:
  virtual ~MirrorActivity() = default;
  virtual std::optional<std::string> runningId() const { return std::nullopt; }
  virtual void forget(const std::string& /*storeId*/) {}
};

// The rest of what holds a tick back: the upload drain, and the move lease of any engine of this device.
struct StoreCheckGates {
  std::function<bool()> uploadsDraining = [] { return false; };
  std::function<bool()> moveLeaseHeld = [] { return false; };
  Clock* clock = nullptr;  // the system clock when none
};

extern const Provider<std::shared_ptr<MoveActivity>> moveActivityProvider;
extern const Provider<std::shared_ptr<MirrorActivity>> mirrorActivityProvider;
extern const Provider<StoreCheckGates> storeCheckGatesProvider;

inline constexpr int kStoreCheckTickMs = 300'000;

class StoreCheckController : public Notifier<StoreCheckState> {
 public:
  StoreCheckState build(Ref& ref) override;
  // One check of the store; none when a check runs, the controller ended, or the check failed.
  QCoro::Task<std::optional<StoreCheckResult>> check(std::string storeId);
  // The store page's button: only for an open store that is not the home and not leaving.
  QCoro::Task<> checkNow(std::string storeId);
  // One store at most.
  QCoro::Task<> tick();
  // Loads the stored results.
  QCoro::Task<> loadResults();

 private:
  void end();
  void start();

  ProviderContainer* container_ = nullptr;
  bool ended_ = true;
  bool running_ = false;
  std::unique_ptr<QTimer> timer_;
  std::shared_ptr<bool> current_;
  // The stores whose stored results were asked for; none before the library's stores have loaded.
  std::set<std::string> loadedIds_;
  // Expires with the controller: work that outlives it touches nothing.
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<StoreCheckController> storeCheckProvider;

}  // namespace ombrel::stores
