#pragma once

// The headless run's work: with the engine lease taken, the container's upload worker empties the queue,
// then the moves of originals between stores run when due; a status line follows it and a closing note
// tells how it ended. The app and a headless run take turns
// through the same lease: the app, finding it held, leaves a take-back request that the run obeys.

#include "features/upload/providers/upload_providers.h"
// So must the move job's.
#include "features/stores/move/move_controller.h"

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/background/headless/drain_report.h"
#include "features/sync/leases/engine_lease.h"

namespace ombrel::background {

// The lease both the app and a headless run hold while they upload.
inline constexpr const char* kUploadEngineLease = kForegroundEngineLease;
// Left in the support folder by an app that wants the uploads back.
inline constexpr const char* kTakeBackRequest = "take_back.request";
// The hold on the app's uploads while a headless run has them.
inline constexpr const char* kBackgroundRunHold = "Waiting: Ombrel finishes uploads in the background";

void requestTakeBack(const std::filesystem::path& support);
// True when the plain index is there without its encrypted successor: only the app moves it.
bool indexWaitsForApp(const std::filesystem::path& support);

class HeadlessDrain : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::function<void(const StatusLine&)> update;
    std::function<void(const FinalNote&)> finish;
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds startDelay{6000};
    std::chrono::milliseconds passGap{5000};
    // How long the device may hold the uploads before the run gives up.
    std::chrono::milliseconds deviceWait{180'000};
    LeaseOptions lease;
    Clock* clock = nullptr;
  };

  HeadlessDrain(ProviderContainer& container, const std::filesystem::path& support, Options options);
  ~HeadlessDrain() override;

  void start();
  // "taken_back", "paused", or another word (ends as failed); ignored once the end is decided.
  void stop(const std::string& reason);
  std::optional<DrainEnd> end() const { return ended_; }
  // Files uploaded by this run.
  int64_t done() const;

 Q_SIGNALS:
  void finished();

 private:
  void begin();
  void pass();
  void onTick();
  void afterPass();
  // After the uploads: moves between stores while they are due.
  QCoro::Task<> movePhase();
  void decide(DrainEnd end);
  void close();
  int64_t nowMs() const { return clock_.nowMs(); }

  ProviderContainer& container_;
  std::filesystem::path support_;
  Options options_;
  Clock& clock_;
  EngineLease lease_;
  bool leaseTaken_ = false;
  QTimer ticker_;
  Subscription session_;
  bool sessionSeen_ = false;
  std::shared_ptr<QueueUploadWorker> worker_;
  std::optional<std::shared_future<void>> running_;
  std::shared_ptr<std::atomic<bool>> keepGoing_ = std::make_shared<std::atomic<bool>>(true);
  std::optional<DrainEnd> end_;    // decided
  std::optional<DrainEnd> ended_;  // reported
  int64_t startedMs_ = 0;
  int64_t lastTouchMs_ = 0;
  int64_t nextPassMs_ = -1;
  std::optional<int64_t> heldSinceMs_;
  std::optional<std::string> heldBy_;
  int64_t doneBase_ = 0;
  int64_t failedBase_ = 0;
  std::optional<int64_t> lastCount_;
  int unchangedPasses_ = 0;
  int passesDone_ = 0;
  bool quiet_ = false;  // ends without a note
  int64_t queuedAtStart_ = 0;
  bool moving_ = false;        // the move phase began
  bool movesRunning_ = false;  // a move job is under way
  std::shared_ptr<MoveLease> moveLease_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
  DrainLineBuilder lines_;
  LineThrottle throttle_;
};

}  // namespace ombrel::background
