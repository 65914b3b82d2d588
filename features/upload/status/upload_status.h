#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core_base/src/byte_bar.h"
#include "features/upload/status/byte_estimate.h"
#include "features/upload/status/in_flight_file.h"
#include "features/upload/status/upload_throughput.h"

namespace ombrel {

// What the status reads of the upload worker's published record.
struct WorkerProgress {
  int64_t pending = 0;
  int64_t active = 0;
  int64_t done = 0;
  int64_t duplicates = 0;
  int64_t bytesSentThisSession = 0;
  bool draining = false;
  // Running and waiting-to-retry files, in the worker's order.
  std::vector<InFlightFile> files;
  int64_t finishedBytes = 0;
  // A hold or device reason that keeps uploads waiting.
  std::optional<std::string> heldBy;
  // Why the last drain ended with rows still waiting (it could not start, or failed).
  std::optional<std::string> stoppedBy;
  int64_t localBytes = 0;
};

// The upload worker as the status sees it.
class UploadStatusWorker {
 public:
  virtual ~UploadStatusWorker() = default;
  virtual WorkerProgress progress() const = 0;
  // `changed` runs after every published record until the returned handle is destroyed.
  virtual std::shared_ptr<void> onProgress(std::function<void()> changed) = 0;
  // Stops the drain and stores the pause switch; `done` gets the failure or null.
  virtual void pause(std::function<void(std::exception_ptr)> done) = 0;
  // Clears the pause switch; starts nothing by itself.
  virtual void resume(std::function<void(std::exception_ptr)> done) = 0;
};

// The index reads of the status; they run off the UI thread and answer on it.
class UploadStatusReads {
 public:
  virtual ~UploadStatusReads() = default;
  virtual void waitingBytes(const std::set<int64_t>& excluded, std::function<void(UploadPendingBytes)> done,
                            std::function<void(std::exception_ptr)> failed) = 0;
  // True while the stored pause switch ("uploadsPaused") is set.
  virtual void pauseSwitch(std::function<void(bool)> done,
                           std::function<void(std::exception_ptr)> failed) = 0;
};

namespace sync::db {
class LibraryDb;
}

// The status's reads on the open index, on the blocking pool; answers come back on the UI thread.
class IndexStatusReads final : public UploadStatusReads {
 public:
  explicit IndexStatusReads(std::shared_ptr<sync::db::LibraryDb> db) : db_(std::move(db)) {}
  void waitingBytes(const std::set<int64_t>& excluded, std::function<void(UploadPendingBytes)> done,
                    std::function<void(std::exception_ptr)> failed) override;
  void pauseSwitch(std::function<void(bool)> done, std::function<void(std::exception_ptr)> failed) override;

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
};

// The queue's counts outside cancelled imports.
struct QueueTotals {
  int64_t pending = 0;
  int64_t failed = 0;
  bool operator==(const QueueTotals&) const = default;
};

// What the folder and Photos imports are doing.
struct ImportActivity {
  std::optional<std::string> reading;
  // Display names of watched folders being scanned that show no activity of their own.
  std::vector<std::string> scanningFolders;
  std::vector<std::string> activity;
  int64_t problems = 0;
  bool photosScanning = false;
  bool operator==(const ImportActivity&) const = default;
};

struct UploadFileLine {
  int64_t id = 0;
  std::string name{};
  InFlightPhase phase = InFlightPhase::opening;
  std::optional<std::string> fileId{};
  std::optional<std::string> mediaKind{};
  std::string label{};
  std::string detail{};
  std::optional<std::string> timeLeft{};
  double fraction = 0.0;
  // The fraction is the share sent to the bucket, not local work.
  bool sending = false;
  bool operator==(const UploadFileLine&) const = default;
};

// One picture of the uploads for every status display.
struct UploadStatusView {
  bool available = false;
  int64_t pending = 0;
  int64_t active = 0;
  int64_t done = 0;
  int64_t duplicates = 0;
  int64_t failed = 0;
  int64_t problemCount = 0;
  bool busy = false;
  bool pausing = false;
  bool justFinished = false;
  double fraction = 0.0;
  std::optional<std::string> bytesText;
  std::optional<std::string> rateText;
  std::optional<std::string> timeLeft;
  std::vector<std::string> sources;
  std::vector<std::string> activity;
  std::vector<UploadFileLine> lines;
  std::optional<UploadFileLine> focusLine;
  std::optional<std::string> hint;
  // Paused by the person (the stored switch), and nothing else.
  bool paused = false;
  std::optional<std::string> heldBy;
  // Idle with files waiting, not paused and not held: why, in a few words for one-line displays.
  std::optional<std::string> waitReason;

  bool visible() const;
  bool operator==(const UploadStatusView&) const = default;
};

// "1 file", "0 files", "1,234 files".
std::string fileCountLabel(int64_t count);
// When a retry comes: "soon", "in 5 s" .. "in 60 s", "in 2 min".
std::string retryWhen(int64_t ms);
// The explanation of a wait reason; unknown reasons are shown as they are.
std::string waitReasonText(const std::string& heldBy);

// Turns the worker's progress, the queue totals and the imports into one UploadStatusView, and owns pause
// and resume. Lives on the UI thread.
class UploadStatusNotifier {
 public:
  // Without a worker the view stays unavailable. `drainImports` runs after a resume.
  UploadStatusNotifier(UiTimers& timers, UploadStatusReads& reads, UploadStatusWorker* worker,
                       std::function<void()> drainImports = {});
  ~UploadStatusNotifier();
  UploadStatusNotifier(const UploadStatusNotifier&) = delete;
  UploadStatusNotifier& operator=(const UploadStatusNotifier&) = delete;

  const UploadStatusView& view() const { return view_; }
  // Runs after each change of the view.
  void onChange(std::function<void(const UploadStatusView&)> listener) { listener_ = std::move(listener); }
  using TotalsListener =
      std::function<void(const std::optional<QueueTotals>& before, const std::optional<QueueTotals>& now)>;
  // Runs after each new reading of the queue totals, with the reading before it (none at first), until the
  // returned handle is dropped. Any number may listen; the handle may outlive the notifier.
  std::shared_ptr<void> onTotals(TotalsListener listener);

  void pause();
  void resume();
  void setQueueTotals(std::optional<QueueTotals> totals);
  void setImport(ImportActivity import);
  // Keeps the worker's own waiting count for 2.5 s, then publishes.
  void publishSoon();
  void refreshWaitingBytes(bool force = false);
  // The home's word for where uploads go ("bucket", "folder"; see homeStoreWord), for the hints.
  void setPlace(std::string place);

 private:
  struct TimedText {
    std::optional<std::string> text;
    std::optional<int64_t> at;
  };
  // The worker's file counts a display shows: waiting, in flight, uploaded, already there.
  using Counts = std::array<int64_t, 4>;
  static Counts countsOf(const WorkerProgress& p) { return {p.pending, p.active, p.done, p.duplicates}; }

  void publish();
  UploadStatusView compute();
  void startTick();
  void updateRates(const WorkerProgress& p, const std::optional<ByteTotals>& totals, int64_t now);
  UploadFileLine fileLine(const InFlightFile& file, int64_t now);
  std::optional<std::string> hint(const WorkerProgress& p, bool busy, int64_t pending) const;
  std::optional<std::string> waitReason(const WorkerProgress& p) const;

  UiTimers& timers_;
  UploadStatusReads& reads_;
  UploadStatusWorker* worker_;
  std::function<void()> drainImports_;
  std::function<void(const UploadStatusView&)> listener_;
  std::vector<std::weak_ptr<TotalsListener>> totalsListeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<void> subscription_;
  UploadStatusView view_;
  bool computing_ = false;
  bool again_ = false;

  std::unique_ptr<OneShotTimer> tick_, finishedTimer_, holdTimer_, gapTimer_;
  // The timer whose callback runs now: a timer is not destroyed from inside its own callback.
  std::unique_ptr<OneShotTimer> spent_;
  int64_t holdUntil_ = 0;
  bool lastBusy_ = false;
  std::optional<std::string> lastHeldBy_;
  Counts lastCounts_{};
  bool lastHasWork_ = false;
  bool wasActive_ = false;
  bool pausingRequested_ = false;
  bool justFinished_ = false;
  bool paused_ = false;
  int64_t baseFinishedBytes_ = 0, baseDone_ = 0, baseDuplicates_ = 0;
  ThroughputMeter uploadMeter_, localMeter_;
  ByteBar bar_;
  std::map<int64_t, ThroughputMeter> fileMeters_;
  std::map<int64_t, int64_t> firstSeen_;
  std::map<int64_t, TimedText> fileTimeLeft_;
  std::optional<UploadPendingBytes> pendingBytes_;
  std::optional<int64_t> lastReadAt_;
  bool reading_ = false;
  // A change came while a read was in flight.
  bool readAgain_ = false;
  TimedText rate_, timeLeft_;
  std::optional<QueueTotals> totals_;
  ImportActivity import_;
  std::string place_ = "bucket";
};

}  // namespace ombrel
