#pragma once

// Owns the bucket check in the app: loads the last result, checks by itself when one is due and the
// device has been idle a minute (every 3 days in front, about monthly behind), checks when the person
// asks, and writes the library back to mend a broken history. A lock stops a running check.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core/startup/app_lifecycle.h"
#include "core_sync/src/write_back/write_back.h"
#include "features/background/headless/drain_report.h"
#include "features/background/health/health_run.h"

namespace ombrel::background {

enum class HealthActivityKind { checking, writingBack };

struct HealthActivity {
  HealthActivityKind kind = HealthActivityKind::checking;
  HealthStep step;
  bool operator==(const HealthActivity&) const = default;
};

struct HealthState {
  bool unlocked = false;
  bool loaded = false;
  std::optional<HealthResult> last;
  std::optional<HealthActivity> activity;
  std::optional<std::string> problem;
  std::optional<std::string> note;
  std::optional<int64_t> writtenBackMs;
  // The home's word for where the library is kept: "bucket", "folder" (homeStoreWord).
  std::string place = "bucket";
  bool operator==(const HealthState&) const = default;
};

// The problem a check the person asked for shows when the home cannot be reached.
std::string healthUnreachableProblem(const std::string& place);

// The write back's step label as the person sees it.
std::string writeBackStepLabel(sync::WriteBackStep step, const std::string& place);

class HealthController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    Clock* clock = nullptr;
    std::chrono::milliseconds tick{60'000};
    // The app's lifecycle: a return to the front reloads the kept result (another engine may have stored
    // one), and "in front" is its resumed state (or not known yet).
    AppLifecycle* lifecycle = nullptr;
    // Nothing else runs: no sync round, no upload drain.
    std::function<bool()> idle;
    // A full sync round before a write back; none skips it.
    std::function<QCoro::Task<>()> syncNow;
    // A closing note of a check behind the window, for the host to show.
    std::function<void(const FinalNote&)> finish;
    HealthBudget budget;
  };

  HealthController(ProviderContainer& container, Options options);
  ~HealthController() override;

  const HealthState& state() const { return state_; }
  bool hasProblem() const { return state_.last && !state_.last->isFine(); }

  // Each starts and returns at once; skipped while busy or locked.
  void check(bool userAsked, bool background);
  void recheck() { check(true, false); }
  void writeBack();
  // The 60 s tick and the reload on return to the front.
  void tick();
  void reload();

 Q_SIGNALS:
  void changed();

 private:
  void keysChanged(bool unlocked);
  // The word for the current home; "bucket" while none is known.
  std::string homeWord();
  void setState(HealthState next);
  QCoro::Task<> load(std::shared_ptr<bool> live);
  QCoro::Task<> runCheck(bool userAsked, bool background, std::shared_ptr<bool> live);
  QCoro::Task<> runWriteBack(std::shared_ptr<bool> live);
  // Runs on a worker thread: hands a step to the UI thread, where the controller is looked for.
  static void postStep(QPointer<HealthController> self, HealthActivityKind kind, HealthStep step,
                       std::shared_ptr<bool> live);

  ProviderContainer& container_;
  Options options_;
  Clock& clock_;
  HealthState state_;
  QTimer timer_;
  Subscription keys_;
  Subscription home_;
  std::shared_ptr<bool> live_;  // this unlock's; reset by a lock
  CancelToken cancel_;
  bool busy_ = false;
  int idleTicks_ = 0;
  std::optional<std::string> lastStoredText_;
};

}  // namespace ombrel::background
