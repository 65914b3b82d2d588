/*
 * Builds the UploadStatusView from the worker's progress, the queue totals, the import activity
 * and a database read of the bytes still waiting. Changed inputs lead to publish(), which runs
 * compute() and calls the listener when the new view differs from the stored one. compute() is
 * more than a getter: it feeds the meters, moves the baselines of a run, starts and stops timers
 * and asks for reads. Reads can answer late or from inside a computation, so the callbacks check
 * alive_, and computing_ and again_ turn a nested publish into another round.
 */
#include "features/upload/status/upload_status.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/size_format.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/upload/screens/deliver.h"
#include "features/upload/status/byte_text.h"

namespace ombrel {
namespace {

const ScopedLog kLog("upload.status");

constexpr int64_t kHoldMs = 2'500;
constexpr int64_t kFinishedMs = 4'000;
constexpr int64_t kTickMs = 1'000;
constexpr int64_t kReadGapMs = 2'000;
// The meters are fed on each computation while busy, but the texts made from them are kept this
// long.
constexpr int64_t kRateTextMs = 5'000;
constexpr int64_t kTimeLeftTextMs = 15'000;
constexpr int64_t kFocusMs = 5'000;
// Assumed for hashing and encrypting until the local meter has a rate of its own.
constexpr double kAssumedLocalRate = 104'857'600;

// Cuts to thousandths instead of rounding: 0.9996 becomes 0.999, so an unfinished transfer does
// not read as 1.0. Smaller movements also compare equal in publish() and cause no change on their
// own.
double floor3(double value) {
  return std::floor(std::clamp(value, 0.0, 1.0) * 1000.0) / 1000.0;
}

// A missing total gives 0 instead of a division by zero. The quotient is not clamped here;
// fileLine() does that through floor3().
double stepOf(const InFlightFile& file) {
  if (file.stepTotal < 1) return 0.0;
  return static_cast<double>(file.stepDone) / static_cast<double>(file.stepTotal);
}

bool anyIn(const std::vector<InFlightFile>& files, std::initializer_list<InFlightPhase> phases) {
  return std::any_of(files.begin(), files.end(), [&](const InFlightFile& f) {
    return std::find(phases.begin(), phases.end(), f.phase) != phases.end();
  });
}

// atMs is compared with timers_.nowMs(), while the holds, gaps and text ages in this code use
// steadyMs(). The two clocks must not be mixed.
struct RetryAt {
  int64_t atMs = 0;
  bool network = false;
};

// The earliest retry among waiting files, and whether any waits for the network.
std::optional<RetryAt> earliestRetry(const std::vector<InFlightFile>& files) {
  std::optional<RetryAt> earliest;
  bool network = false;
  for (const auto& file : files) {
    if (!file.retryAtMs) continue;
    // A new earliest entry starts with network false, so the flag is collected separately and set
    // after the loop. With one network retry at 9,000 and another kind at 4,000 the result is
    // 4,000 with network true.
    if (!earliest || *file.retryAtMs < earliest->atMs) earliest = RetryAt{*file.retryAtMs};
    network = network || file.lastError == "network";
  }
  if (earliest) earliest->network = network;
  return earliest;
}

}  // namespace

void IndexStatusReads::waitingBytes(const std::set<int64_t>& excluded,
                                    std::function<void(UploadPendingBytes)> done,
                                    std::function<void(std::exception_ptr)> failed) {
  // The job gets its own copies of the shared database handle and of the set, so while it runs
  // elsewhere it depends on neither this object nor the caller's set.
  deliver(onWorker([db = db_, excluded] { return readWaitingBytes(*db, excluded); }), std::move(done),
          std::move(failed));
}

void IndexStatusReads::pauseSwitch(std::function<void(bool)> done,
                                   std::function<void(std::exception_ptr)> failed) {
  // The presence of the key is the switch; its value is not looked at.
  deliver(onWorker([db = db_] { return sync::db::getKv(*db, "uploadsPaused").has_value(); }), std::move(done),
          std::move(failed));
}

// Failed files or import problems alone do not make the status visible.
bool UploadStatusView::visible() const {
  return available && (busy || pending >= 1 || justFinished || !sources.empty() || !activity.empty());
}

std::string fileCountLabel(int64_t count) {
  return count == 1 ? "1 file" : sync::groupedCount(count) + " files";
}

// Rounds up, to steps of 5 s below a minute and to whole minutes from there. 500 ms gives "in 5
// s", 7,000 ms "in 10 s", 60,000 ms "in 1 min" and 61,000 ms "in 2 min".
std::string retryWhen(int64_t ms) {
  if (ms <= 0) return "soon";
  const int64_t s = ms / 1000;
  if (s < 60) return "in " + std::to_string(std::clamp<int64_t>((s + 4) / 5, 1, 12) * 5) + " s";
  return "in " + std::to_string((s + 59) / 60) + " min";
}

std::string waitReasonText(const std::string& heldBy) {
  // The keys must equal the worker's reason text exactly; a reason worded differently falls
  // through to its short form.
  static const std::map<std::string, std::string> kTexts{
      {"Waiting for Wi-Fi",
       "Waiting for Wi-Fi, since Wi-Fi only is on. Uploads go on by themselves on Wi-Fi, also with the app "
       "closed."},
      {"Waiting: this Wi-Fi is metered",
       "Android counts this Wi-Fi as metered, as it does a phone's hotspot, and Wi-Fi only uploads on "
       "unmetered "
       "networks. Uploads go on by themselves on another Wi-Fi. To use this one, set it to unmetered in "
       "Android's Wi-Fi settings, or turn off Wi-Fi only."},
      {"Waiting: this network is metered",
       "Android counts this network as metered, and Wi-Fi only uploads on unmetered networks. Uploads go on "
       "by "
       "themselves on Wi-Fi."},
      {"Waiting for the charger",
       "Waiting for the charger, since Only while charging is on. Uploads go on by themselves once the phone "
       "is "
       "plugged in."},
      {"Waiting: this device is on a camera's Wi-Fi",
       "This device is on the camera's own Wi-Fi to bring its photos in, and has no internet meanwhile. "
       "Uploads "
       "go on once it is back on its own network."},
      {"Waiting: the library's home is moving",
       "This device is switching to the library's new home. Uploads go on by themselves once it has."},
  };
  auto it = kTexts.find(heldBy);
  return it == kTexts.end() ? heldBy : it->second;
}

UploadStatusNotifier::UploadStatusNotifier(UiTimers& timers, UploadStatusReads& reads,
                                           UploadStatusWorker* worker, std::function<void()> drainImports)
    : timers_(timers), reads_(reads), worker_(worker), drainImports_(std::move(drainImports)) {
  holdUntil_ = timers_.steadyMs();
  if (worker_) {
    // compute() stores the busy state, the hold reason and the counts it saw, so this callback
    // compares a new record with the last computation.
    subscription_ = worker_->onProgress([this] {
      auto p = worker_->progress();
      // The file counts follow the worker at once, so every display reads the same numbers as the
      // grid; between these edges the 1 s tick keeps the bytes and rates fresh.
      if ((p.draining || p.active > 0) == lastBusy_ && p.heldBy == lastHeldBy_ && countsOf(p) == lastCounts_)
        return;
      publish();
    });
  }
  publishSoon();
  refreshWaitingBytes();
  // The answer may come after this object is gone. The destructor resets alive_, which expires the
  // weak pointer, and the callback then returns before it touches a member.
  std::weak_ptr<bool> alive = alive_;
  reads_.pauseSwitch(
      [this, alive](bool stored) {
        if (alive.expired() || stored == paused_) return;
        paused_ = stored;
        publish();
      },
      [](std::exception_ptr error) { kLog.d("reading the pause failed: " + errorTypeName(error)); });
  // No listener can be set yet, so the first view is stored directly. The flag keeps a read that
  // answers inside compute() from starting a second computation within the first.
  computing_ = true;
  view_ = compute();
  computing_ = false;
}

// The flag and the reset serve different holders: setQueueTotals() keeps a shared copy and reads
// the flag, while pending reads hold weak pointers that expire. Both are done before the
// subscription and the timers are dropped.
UploadStatusNotifier::~UploadStatusNotifier() {
  *alive_ = false;
  alive_.reset();
  subscription_.reset();
  tick_.reset();
  finishedTimer_.reset();
  holdTimer_.reset();
}

void UploadStatusNotifier::publish() {
  if (!alive_) return;
  // A read that answers at once publishes from inside a computation; compute once more afterwards.
  if (computing_) {
    again_ = true;
    return;
  }
  do {
    again_ = false;
    computing_ = true;
    auto next = compute();
    // Cleared before the listener runs, so a setter called from the listener computes at once
    // instead of just asking for another round.
    computing_ = false;
    if (next != view_) {
      view_ = std::move(next);
      if (listener_) listener_(view_);
    }
  } while (again_ && alive_);
}

// compute() calls this when a drain ends. If that is at 10,000, the worker's pending count is used
// until 12,500; the timer then publishes again so the view changes over to the queue totals
// without another event. A repeated call replaces the timer and extends the hold.
void UploadStatusNotifier::publishSoon() {
  holdUntil_ = timers_.steadyMs() + kHoldMs;
  holdTimer_ = timers_.start(std::chrono::milliseconds(kHoldMs), [this] {
    spent_ = std::move(holdTimer_);
    publish();
  });
}

void UploadStatusNotifier::startTick() {
  tick_ = timers_.start(std::chrono::milliseconds(kTickMs), [this] {
    spent_ = std::move(tick_);
    // The timer fires once, so the next one is started here, and before publish(): compute() drops
    // tick_ when the worker is idle. In the reverse order the ticking would go on after the run.
    startTick();
    publish();
  });
}

void UploadStatusNotifier::setQueueTotals(std::optional<QueueTotals> totals) {
  const std::optional<QueueTotals> before = totals_;
  totals_ = totals;
  publish();
  refreshWaitingBytes();
  // Held for the round: a listener may drop its own handle, or add another, while it runs.
  std::vector<std::shared_ptr<TotalsListener>> live;
  std::erase_if(totalsListeners_, [&live](const std::weak_ptr<TotalsListener>& weak) {
    auto listener = weak.lock();
    if (!listener) return true;
    live.push_back(std::move(listener));
    return false;
  });
  // A listener may destroy the notifier. This copy keeps the flag readable after that, and the
  // loop otherwise uses locals, so it can stop without touching a member.
  auto alive = alive_;
  for (const auto& listener : live) {
    if (!*alive) return;
    (*listener)(before, totals);
  }
}

// The list keeps a weak pointer, so the returned handle is the sole lasting owner: a caller that
// ignores it is unsubscribed at once. Expired entries are removed at the next setQueueTotals().
std::shared_ptr<void> UploadStatusNotifier::onTotals(TotalsListener listener) {
  auto held = std::make_shared<TotalsListener>(std::move(listener));
  totalsListeners_.push_back(held);
  return held;
}

void UploadStatusNotifier::setPlace(std::string place) {
  if (place == place_) return;
  place_ = std::move(place);
  publish();
}

void UploadStatusNotifier::setImport(ImportActivity import) {
  if (import == import_) return;
  import_ = std::move(import);
  publish();
}

// At most one read runs at a time, and unforced reads start at least 2 s apart. `force` skips the
// gap, but not a read in flight; that case is remembered in readAgain_.
void UploadStatusNotifier::refreshWaitingBytes(bool force) {
  if (!worker_) return;
  // The read in flight may have started before this change: it is read again when that one ends.
  if (reading_) {
    readAgain_ = true;
    return;
  }
  const int64_t now = timers_.steadyMs();
  // The gap counts from the start of the last read. With a read at 10,000 and a call at 10,700,
  // the timer is set for 1,300 ms; further calls until then share it.
  if (!force && lastReadAt_ && now - *lastReadAt_ < kReadGapMs) {
    // Read at the end of the gap: while nothing ticks (paused, idle) no later call would come.
    if (!gapTimer_)
      gapTimer_ = timers_.start(std::chrono::milliseconds(kReadGapMs - (now - *lastReadAt_)), [this] {
        spent_ = std::move(gapTimer_);
        refreshWaitingBytes();
      });
    return;
  }
  gapTimer_.reset();
  readAgain_ = false;
  reading_ = true;
  lastReadAt_ = now;
  // The worker's files enter the byte totals from its own record, so their rows are left out of
  // the read. Otherwise they would count twice.
  std::set<int64_t> excluded;
  for (const auto& file : worker_->progress().files)
    excluded.insert(file.rowId);
  std::weak_ptr<bool> alive = alive_;
  reads_.waitingBytes(
      excluded,
      [this, alive](UploadPendingBytes bytes) {
        if (alive.expired()) return;
        // Cleared before publish(), because compute() asks for a refresh while busy and would
        // otherwise just set readAgain_.
        reading_ = false;
        pendingBytes_ = std::move(bytes);
        publish();
        if (readAgain_) refreshWaitingBytes();
      },
      [this, alive](std::exception_ptr error) {
        kLog.d("reading the waiting bytes failed: " + errorTypeName(error));
        // The last known bytes stay in use after a failure. During a run, the next tick asks
        // again.
        if (!alive.expired()) reading_ = false;
      });
}

void UploadStatusNotifier::pause() {
  if (!worker_) return;
  // Both flags are set before the worker is told, so a record it publishes while stopping already
  // reads as a pause. compute() clears pausingRequested_ once the worker is idle, while paused_
  // stays.
  pausingRequested_ = true;
  paused_ = true;
  worker_->pause([](std::exception_ptr error) {
    if (error) kLog.w("remembering the pause failed", error);
  });
  publish();
}

void UploadStatusNotifier::resume() {
  paused_ = false;
  publish();
  // The worker's answer may outlive this object, so the callback gets a copy of the function and
  // not `this`. It runs the import drain even if clearing the stored switch failed.
  auto drain = drainImports_;
  if (!worker_) {
    if (drain) drain();
    return;
  }
  worker_->resume([drain](std::exception_ptr) {
    if (drain) drain();
  });
}

// Works from one snapshot of the worker and one reading of the steady clock, so the counts, bytes
// and lines of a view agree. The order matters: run edges first, then baselines, byte totals, bar
// and rates, and the view last.
UploadStatusView UploadStatusNotifier::compute() {
  if (!worker_) return {};
  const WorkerProgress p = worker_->progress();
  const int64_t now = timers_.steadyMs();

  const bool busy = p.draining || p.active > 0;
  // Must come before pending is chosen below, since it sets the holdUntil_ that the choice reads.
  if (lastBusy_ && !busy) publishSoon();
  lastBusy_ = busy;
  lastHeldBy_ = p.heldBy;
  lastCounts_ = countsOf(p);

  // Right after a drain the worker's own count is fresher than the totals, which follow the index.
  const int64_t pending = busy || now < holdUntil_ ? p.pending : (totals_ ? totals_->pending : p.pending);
  const int64_t failed = totals_ ? totals_->failed : 0;

  std::vector<std::string> sources;
  if (import_.reading) sources.push_back(*import_.reading);
  sources.insert(sources.end(), import_.scanningFolders.begin(), import_.scanningFolders.end());
  if (import_.photosScanning) sources.emplace_back("Apple Photos");

  // A new run starts with empty meters, so speeds from before the break do not carry over. The bar
  // and the baselines are left alone here: a run that stopped with files waiting continues them
  // after a resume.
  if (busy && !wasActive_) {
    wasActive_ = true;
    uploadMeter_ = {};
    localMeter_ = {};
    rate_ = {};
    timeLeft_ = {};
    refreshWaitingBytes(true);
  } else if (!busy && wasActive_) {
    wasActive_ = false;
    fileMeters_.clear();
    firstSeen_.clear();
    fileTimeLeft_.clear();
    refreshWaitingBytes(true);
  }
  if (!busy) pausingRequested_ = false;

  const bool idleEmpty = !busy && pending == 0;
  // Taken before the baselines catch up below. Afterwards the comparison would be false at the
  // very moment a run ends, and the finished notice would not appear.
  const bool progressMade = baseDone_ < p.done || baseDuplicates_ < p.duplicates;
  // The bar, the byte text and the estimate describe the current run only.
  if (idleEmpty) {
    // If the worker's done count is 40 when the queue empties, baseDone_ becomes 40; at 43 the
    // next run counts 3 files.
    baseDuplicates_ = p.duplicates;
    bar_.reset();
    baseFinishedBytes_ = p.finishedBytes;
    baseDone_ = p.done;
  }

  if (!busy)
    tick_.reset();
  else if (!tick_)
    startTick();

  // Stays empty when nothing is queued, before the first read has answered, or when a size is
  // unknown. The view then has no byte text and no total time left, and the bar is not updated.
  std::optional<ByteTotals> totals;
  if (!idleEmpty && pendingBytes_) {
    auto t =
        ByteTotals::of(p.files, p.finishedBytes - baseFinishedBytes_, p.done - baseDone_, *pendingBytes_);
    if (!t.unknown) totals = t;
  }
  if (totals) bar_.update(totals->done, totals->remaining);

  if (busy) {
    updateRates(p, totals, now);
    // Called on each tick, but the 2 s gap in refreshWaitingBytes() limits the actual reads.
    refreshWaitingBytes();
  }

  UploadStatusView v;
  if (busy)
    for (const auto& file : p.files)
      v.lines.push_back(fileLine(file, now));
  // Files that left the worker's list lose their meter, first-seen time and cached estimate, so a
  // row that comes back starts afresh. A file waiting to retry is still in the list and keeps
  // them.
  std::set<int64_t> inFlight;
  for (const auto& file : p.files)
    inFlight.insert(file.rowId);
  std::erase_if(fileMeters_, [&](const auto& e) { return !inFlight.contains(e.first); });
  std::erase_if(firstSeen_, [&](const auto& e) { return !inFlight.contains(e.first); });
  std::erase_if(fileTimeLeft_, [&](const auto& e) { return !inFlight.contains(e.first); });

  const bool hasWork = busy || pending >= 1 || !sources.empty() || !import_.activity.empty();

  // A pause ends by itself once nothing is left to upload.
  if (paused_ && !hasWork && totals_ && totals_->pending == 0) {
    // Needs a totals reading of 0. Before the first reading, an empty worker count alone does not
    // end a stored pause.
    paused_ = false;
    worker_->resume([](std::exception_ptr) {});
  }

  // Holds just on the change from work to no work. Later idle computations enter neither branch,
  // so the notice lasts until its timer fires; new work or a failed file ends it sooner.
  if (lastHasWork_ && !hasWork && failed == 0 && import_.problems == 0 && progressMade) {
    justFinished_ = true;
    finishedTimer_ = timers_.start(std::chrono::milliseconds(kFinishedMs), [this] {
      spent_ = std::move(finishedTimer_);
      justFinished_ = false;
      publish();
    });
  } else if (hasWork || failed > 0) {
    justFinished_ = false;
    finishedTimer_.reset();
  }
  lastHasWork_ = hasWork;

  v.available = true;
  v.pending = pending;
  v.active = p.active;
  v.done = p.done;
  v.duplicates = p.duplicates;
  v.failed = failed;
  v.problemCount = import_.problems;
  v.busy = busy;
  v.pausing = pausingRequested_ && busy;
  v.justFinished = justFinished_;
  v.fraction = floor3(bar_.fraction());
  if (totals && totals->done + totals->remaining > 0)
    v.bytesText = formatTransferred(totals->done, totals->done + totals->remaining, totals->about);
  // While draining with no active file, the rate and time left are hidden, but their cached texts
  // are kept.
  if (busy && p.active > 0) {
    v.rateText = rate_.text;
    v.timeLeft = timeLeft_.text;
  }
  v.sources = std::move(sources);
  v.activity = import_.activity;
  // A sole active file gets the focus line after 5 s in flight, so a series of small files does
  // not make it flicker.
  if (v.lines.size() == 1 && p.active == 1) {
    auto seen = firstSeen_.find(v.lines.front().id);
    if (seen != firstSeen_.end() && now - seen->second >= kFocusMs) v.focusLine = v.lines.front();
  }
  v.hint = hint(p, busy, pending);
  v.paused = paused_;
  // A hold takes precedence over a retry or a stop, so heldBy and waitReason are not both set.
  if (!busy && !paused_ && pending >= 1) {
    v.heldBy = p.heldBy;
    if (!p.heldBy) v.waitReason = waitReason(p);
  }
  return v;
}

void UploadStatusNotifier::updateRates(const WorkerProgress& p, const std::optional<ByteTotals>& totals,
                                       int64_t now) {
  uploadMeter_.add(now, p.bytesSentThisSession, anyIn(p.files, {InFlightPhase::uploading}));
  const auto uploadRate = uploadMeter_.bytesPerSecond();
  if (!uploadRate) {
    // Also clears the time stamp, so the next measured rate is shown at once instead of after 5 s.
    rate_ = {};
  } else if (!rate_.at || now - *rate_.at >= kRateTextMs) {
    rate_ = {formatBytes(std::llround(*uploadRate)) + "/s", now};
  }

  localMeter_.add(now, p.localBytes, anyIn(p.files, {InFlightPhase::checking, InFlightPhase::encrypting}));
  if (!totals) {
    timeLeft_ = {};
  } else if (!timeLeft_.at || now - *timeLeft_.at >= kTimeLeftTextMs) {
    // The upload rate may still be missing here and is passed on as it is, while the local rate
    // falls back to the assumed one.
    const auto seconds =
        timeLeftAt(*totals, uploadRate, localMeter_.bytesPerSecond().value_or(kAssumedLocalRate));
    timeLeft_.text.reset();
    if (seconds) timeLeft_.text = sync::timeLeftText(std::chrono::seconds(*seconds));
    // Stamped even when there was no estimate, so a blank is also kept for 15 s.
    timeLeft_.at = now;
  }
}

// Besides building the line, this feeds the file's meter and records when the file was first seen,
// so it has to run for each file on each computation while busy.
UploadFileLine UploadStatusNotifier::fileLine(const InFlightFile& file, int64_t now) {
  auto& meter = fileMeters_[file.rowId];
  firstSeen_.try_emplace(file.rowId, now);
  const bool uploading = file.phase == InFlightPhase::uploading;
  // Fed in every phase, but marked active just while uploading, so time spent on checking or
  // encrypting does not lower the file's rate.
  meter.add(now, file.sentBytes, uploading);

  const double step = stepOf(file);
  const bool isSending = file.sentBytes >= 1 && file.sizeBytes >= 1;
  const double sendFraction = file.sendFraction();
  const int64_t sent = file.plainSent();
  const std::string byteDefault = isSending            ? formatTransferred(sent, file.sizeBytes)
                                  : file.sizeBytes < 1 ? ""
                                                       : formatBytes(file.sizeBytes);

  // Starts out showing the share sent. Opening, preparing and retrying change just the label;
  // phases that measure local work replace the detail and the fraction below.
  UploadFileLine line{.id = file.rowId,
                      .name = file.displayName(),
                      .phase = file.phase,
                      .fileId = file.fileId,
                      .mediaKind = file.mediaKind,
                      .detail = byteDefault,
                      .fraction = sendFraction,
                      .sending = isSending};
  switch (file.phase) {
    case InFlightPhase::opening:
      line.label = "Opening";
      break;
    case InFlightPhase::checking:
      // When part of the file is already sent, the bar keeps the sent share and the check's
      // progress goes into the label. Otherwise the check itself drives the bar.
      if (isSending) {
        line.label = file.stepTotal < 1
                         ? "Checking"
                         : "Checking " + std::to_string(int64_t(std::floor(step * 100))) + " %";
        line.sending = true;
      } else {
        line.label = "Checking";
        if (file.stepDone > 0) line.detail = formatTransferred(file.stepDone, file.stepTotal);
        line.fraction = step;
        line.sending = false;
      }
      break;
    case InFlightPhase::preparing:
      line.label = "Preparing";
      break;
    case InFlightPhase::encrypting:
      line.label = "Encrypting";
      // The share of the step is applied to the file's size: step 1 of 4 on 10,000,000 bytes shows
      // 2,500,000.
      if (file.stepDone > 0)
        line.detail = formatTransferred(
            static_cast<int64_t>(std::floor(static_cast<double>(file.sizeBytes) * step)), file.sizeBytes);
      line.fraction = step;
      line.sending = false;
      break;
    case InFlightPhase::uploading:
      line.label = "Uploading";
      // Unlike the default detail, this shows a transferred amount even while nothing has been
      // sent.
      line.detail = file.sizeBytes < 1 ? "" : formatTransferred(sent, file.sizeBytes);
      line.sending = true;
      break;
    case InFlightPhase::finishing:
      line.label = "Finishing";
      line.detail = formatBytes(file.sizeBytes);
      line.fraction = 1.0;
      line.sending = true;
      break;
    case InFlightPhase::retrying:
      // A missing or past retry time gives 0 or less, which reads as "soon".
      line.label = "Retrying " + retryWhen(file.retryAtMs ? *file.retryAtMs - timers_.nowMs() : 0);
      break;
  }
  line.fraction = floor3(line.fraction);

  if (uploading) {
    const auto rate = meter.bytesPerSecond();
    if (!rate) {
      // Dropping the cached text lets the next rate give a new estimate at once.
      fileTimeLeft_.erase(file.rowId);
    } else {
      auto cached = fileTimeLeft_.find(file.rowId);
      if (cached != fileTimeLeft_.end() && cached->second.at && now - *cached->second.at < kTimeLeftTextMs) {
        line.timeLeft = cached->second.text;
      } else {
        // Falls back to the file size when the send total is not known. With 50,000,000 in total,
        // 20,000,000 sent and 2,000,000 per second, 15 s are left. A rate of 0 leaves the text
        // empty instead of dividing by it.
        const int64_t total = file.sendTotal < 1 ? file.sizeBytes : file.sendTotal;
        if (*rate > 0)
          line.timeLeft = sync::timeLeftText(
              std::chrono::seconds(std::llround(static_cast<double>(total - file.sentBytes) / *rate)));
        fileTimeLeft_[file.rowId] = {line.timeLeft, now};
      }
    }
  }
  return line;
}

// A scheduled retry comes before the reason of the last stop, as it says when uploads go on.
std::optional<std::string> UploadStatusNotifier::waitReason(const WorkerProgress& p) const {
  if (auto retry = earliestRetry(p.files))
    return (retry->network ? "no connection, trying again " : "trying again ") +
           retryWhen(retry->atMs - timers_.nowMs());
  if (p.stoppedBy) return "stopped: " + *p.stoppedBy;
  return std::nullopt;
}

// The first match wins: pausing, busy, nothing waiting, paused, held, retry, stopped, then the
// plain waiting text. Moving a case changes which reason a person sees when several hold.
std::optional<std::string> UploadStatusNotifier::hint(const WorkerProgress& p, bool busy,
                                                      int64_t pending) const {
  auto retryHint = [&]() -> std::optional<std::string> {
    const auto retry = earliestRetry(p.files);
    if (!retry) return std::nullopt;
    const std::string when = retryWhen(retry->atMs - timers_.nowMs());
    return retry->network ? "No connection to the " + place_ + ". Trying again " + when + "."
                          : "Waiting to try again " + when + ".";
  };
  if (pausingRequested_ && busy)
    return "Pausing. Large files stop now and keep the parts in the " + place_ +
           "; a part on its way is sent again on resume. Files under " +
           formatBytes(sync::db::kUploadPartBytes) + " finish their upload, for 30 seconds at most.";
  // A busy worker gets a hint just when no file is active although some are pending, which is when
  // a retry time explains the standstill.
  if (busy) return p.active < 1 && pending != 0 ? retryHint() : std::nullopt;
  if (pending == 0) return std::nullopt;
  // Only the person's own pause reads as paused; any other wait says what it waits for.
  if (paused_) return "Paused. Nothing uploads until you resume, also after a restart.";
  if (p.heldBy) return waitReasonText(*p.heldBy);
  if (auto retry = retryHint()) return retry;
  if (p.stoppedBy)
    return "Uploads stopped: " + *p.stoppedBy + ". They start again with the next import or retry.";
  return "Waiting to upload " + fileCountLabel(pending) + ". Uploads start by themselves.";
}

}  // namespace ombrel
