/*
 * Keeps an in-memory index of the files waiting to upload and tells listeners when it changes. A
 * paced watch on the queue table delivers JSON snapshots, which are posted to a serial loop; there
 * onRows() compares each with the last one, sorts out what became of rows that left, and rebuild()
 * merges the queue with recently landed files. publish() swaps the index in under mutex_ and then
 * calls the listeners without holding it. Landed files linger until a timer on the same loop lets
 * them expire. dispose() cuts the watch before it drains the loop, so no snapshot is handled
 * afterwards.
 */
#include "features/upload/pending/pending_store.h"

#include <algorithm>
#include <future>
#include <unordered_set>

#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/db_errors.h"
#include "features/upload/pending/pending_queries.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {
namespace {

using sync::db::isIndexClosed;

constexpr const char* kPendingLogScope = "upload.pending";

// A closed index is an expected state, so it is passed over silently; other errors are logged by
// type.
void warnUnlessClosed(const char* message, const std::exception_ptr& error) {
  if (!isIndexClosed(error)) logMessage(LogLevel::warning, kPendingLogScope, message, exceptionType(error));
}

std::optional<int64_t> intOrNone(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<int64_t>();
}

// Large snapshots are handled on a short-lived worker; the result is the same either way.
template <class F>
auto sizedOffThread(size_t chars, F work) {
  if (chars < kSnapshotWorkerChars) return work();
  // The caller still blocks in get(), so steps keep their order, and an exception from the work is
  // rethrown here as if it had been called directly.
  return std::async(std::launch::async, std::move(work)).get();
}

// Both inputs must already be in pendingGridBefore() order. Captures 300, 100 merged with 200 give
// 300, 200, 100: 300 beats 200, 200 beats 100, and the remaining 100 is appended. On a full tie
// the item of the first list comes first.
std::vector<PendingItem> mergeByGridOrder(const std::vector<PendingItem>& first,
                                          const std::vector<PendingItem>& second) {
  std::vector<PendingItem> merged;
  merged.reserve(first.size() + second.size());
  size_t i = 0, j = 0;
  while (i < first.size() && j < second.size()) {
    const auto& a = first[i];
    const auto& b = second[j];
    bool takeSecond = b.entry.captureMs > a.entry.captureMs ||
                      (b.entry.captureMs == a.entry.captureMs && a.fileId() > b.fileId());
    merged.push_back(takeSecond ? second[j++] : first[i++]);
  }
  merged.insert(merged.end(), first.begin() + i, first.end());
  merged.insert(merged.end(), second.begin() + j, second.end());
  return merged;
}

}  // namespace

WaitingUpload WaitingUpload::fromRow(const Json& row) {
  // Extra columns are tolerated, missing ones are not.
  if (!row.is_array() || row.size() < 10) throw std::invalid_argument("queue snapshot row");
  WaitingUpload w;
  w.rowId = row[0].get<int64_t>();
  w.status = row[1].get<std::string>();
  w.collectionId = row[2].get<std::string>();
  w.fileId = row[3].get<std::string>();
  w.captureMs = row[4].get<int64_t>();
  w.tzOffsetMin = intOrNone(row[5]);
  // Unknown dimensions become 0, while time zone and duration stay absent.
  w.width = intOrNone(row[6]).value_or(0);
  w.height = intOrNone(row[7]).value_or(0);
  w.isVideo = !row[8].is_null() && row[8].get<int64_t>() == 1;
  w.durationMs = intOrNone(row[9]);
  return w;
}

PendingItem WaitingUpload::toItem() const {
  PendingItem item;
  item.rowId = rowId;
  item.entry.id = fileId;
  item.entry.captureMs = captureMs;
  item.entry.tzOffsetMin = tzOffsetMin;
  item.entry.width = width;
  item.entry.height = height;
  item.entry.isVideo = isVideo;
  item.entry.durationMs = durationMs;
  item.entry.pending = true;
  item.collectionId = collectionId;
  item.phase = pendingPhaseOf(status);
  return item;
}

// Newest capture first, equal times by ascending file id. mergeByGridOrder() repeats this rule, so
// the two must change together.
bool pendingGridBefore(const PendingItem& a, const PendingItem& b) {
  if (a.entry.captureMs != b.entry.captureMs) return a.entry.captureMs > b.entry.captureMs;
  return a.fileId() < b.fileId();
}

std::vector<PendingItem> parsePendingItems(const std::string& json) {
  auto parsed = parseJson(json);
  // One malformed row fails the whole snapshot; onRows() catches that and the previous index stays
  // published.
  if (!parsed || !parsed->is_array()) throw std::invalid_argument("queue snapshot");
  std::vector<PendingItem> items;
  items.reserve(parsed->size());
  for (const auto& row : *parsed)
    items.push_back(WaitingUpload::fromRow(row).toItem());
  std::stable_sort(items.begin(), items.end(), pendingGridBefore);
  return items;
}

PendingIndexPtr buildPendingIndex(const std::string& json, const std::vector<PendingItem>& lingering) {
  auto items = parsePendingItems(json);
  if (lingering.empty()) return std::make_shared<const PendingIndex>(std::move(items));
  std::unordered_set<std::string> queued;
  for (const auto& item : items)
    queued.insert(item.fileId());
  std::vector<PendingItem> extras;
  std::set<std::string> landed;
  // A file that is queued again wins over its landed copy, so it appears once and does not count
  // as landed.
  for (const auto& item : lingering)
    if (!queued.count(item.fileId())) {
      extras.push_back(item);
      landed.insert(item.fileId());
    }
  // The lingering items arrive ordered by id, not by capture time, and the merge needs grid order.
  std::stable_sort(extras.begin(), extras.end(), pendingGridBefore);
  return std::make_shared<const PendingIndex>(mergeByGridOrder(items, extras), std::move(landed));
}

std::chrono::milliseconds snapshotGap(size_t chars) {
  return chars > kLargeSnapshotChars ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(400);
}

std::string toastSkippedWaiting(size_t count) {
  if (count == 0) return {};
  if (count == 1) return "Skipped 1 file still waiting to upload";
  return "Skipped " + std::to_string(count) + " files still waiting to upload";
}

// Holds only weak references: the pointer handed to the subscriber owns the entry, and dropping it
// ends the subscription.
struct PendingStore::Listeners {
  struct Entry {
    Listener listener;
  };
  std::mutex mutex;
  std::vector<std::weak_ptr<Entry>> entries;
  bool closed = false;
  // Streams that still owe their listener the index of the first load.
  std::vector<std::weak_ptr<Entry>> awaitingReady;

  // Returns strong references so that callbacks run without this mutex and may subscribe
  // themselves. An entry dropped during a round can therefore still be called in that round.
  std::vector<std::shared_ptr<Entry>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Entry>> out;
    std::erase_if(entries, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : entries)
      if (auto entry = weak.lock()) out.push_back(entry);
    return out;
  }
};

// The queue watch and the loop it feeds; cleared on dispose so that no snapshot arrives after it.
struct PendingStore::Watch {
  std::mutex mutex;
  SerialLoop* loop = nullptr;
  std::unique_ptr<sync::db::PacedSubscription> subscription;

  // Does nothing once dispose() has cleared the loop pointer.
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (loop) loop->post(std::move(work));
  }
  void pause() {
    std::lock_guard lock(mutex);
    if (subscription) subscription->pause();
  }
  void resume() {
    std::lock_guard lock(mutex);
    if (subscription) subscription->resume();
  }
};

PendingStore::PendingStore(std::shared_ptr<sync::db::LibraryDb> db, OnGone onGone, Clock& clock)
    : db_(std::move(db)),
      onGone_(std::move(onGone)),
      clock_(clock),
      listeners_(std::make_shared<Listeners>()),
      ready_(readyPromise_.get_future().share()),
      watch_(std::make_shared<Watch>()) {
  watch_->loop = &loop_;
  sync::db::PacedOptions options;
  options.costFactor = 8;
  // Weak, because the watch owns the subscription and the subscription owns these callbacks; a
  // strong pointer would form a cycle.
  std::weak_ptr<Watch> weak = watch_;
  std::unique_ptr<sync::db::PacedSubscription> subscription;
  try {
    subscription = std::make_unique<sync::db::PacedSubscription>(sync::db::watchPaced<std::string>(
        db_->database(), clock_, sync::db::TableSet{"upload_queue"}, options,
        [](sync::db::DbContext& context) { return sync::db::pendingQueueSnapshot(context); },
        [this, weak](const std::string& json) {
          auto watch = weak.lock();
          if (!watch) return;
          // One snapshot at a time: changes meanwhile give one new read once this one is handled.
          watch->pause();
          watch->post([this, json] {
            onRows(json);
            watch_->resume();
          });
        },
        [this, weak](std::exception_ptr error) {
          if (auto watch = weak.lock()) watch->post([this, error] { onError(error); });
        },
        [](const std::string& json) { return snapshotGap(json.size()); }));
  } catch (...) {
    // An index that is closed already (the library is locked) fails like a failing read.
    auto error = std::current_exception();
    loop_.post([this, error] { onError(error); });
  }
  std::lock_guard lock(watch_->mutex);
  watch_->subscription = std::move(subscription);
}

// Stops the loop only after dispose() has posted its last work to it.
PendingStore::~PendingStore() {
  dispose();
  loop_.stop();
}

PendingIndexPtr PendingStore::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// Reports later changes only; indexes() also delivers the present state.
std::shared_ptr<void> PendingStore::listen(Listener listener) {
  auto entry = std::make_shared<Listeners::Entry>(Listeners::Entry{std::move(listener)});
  std::lock_guard lock(listeners_->mutex);
  if (!listeners_->closed) listeners_->entries.push_back(entry);
  return entry;
}

std::shared_ptr<void> PendingStore::indexes(Listener listener) {
  auto entry = std::make_shared<Listeners::Entry>(Listeners::Entry{std::move(listener)});
  {
    std::lock_guard lock(listeners_->mutex);
    if (listeners_->closed) return entry;
    listeners_->entries.push_back(entry);
  }
  std::weak_ptr<Listeners::Entry> weak = entry;
  // The first delivery goes through the loop, so it cannot overlap with onRows(). Before the first
  // load the stream is noted as owed instead. The weak pointer lets a subscriber leave before this
  // runs.
  loop_.post([this, weak] {
    if (!readyDone_) {
      std::lock_guard lock(listeners_->mutex);
      listeners_->awaitingReady.push_back(weak);
      return;
    }
    auto live = weak.lock();
    if (live && !listeners_->closed) live->listener(current());
  });
  return entry;
}

void PendingStore::dispose() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
  }
  std::unique_ptr<sync::db::PacedSubscription> subscription;
  {
    std::lock_guard lock(watch_->mutex);
    watch_->loop = nullptr;
    subscription = std::move(watch_->subscription);
  }
  // Cancelled with the watch mutex released, so a callback in progress can still take it.
  if (subscription) subscription->cancel();
  // The timer belongs to the loop, so it is destroyed there.
  loop_.post([this] { landedTimer_.reset(); });
  {
    std::lock_guard lock(listeners_->mutex);
    listeners_->closed = true;
    listeners_->entries.clear();
    listeners_->awaitingReady.clear();
  }
  completeReady();
  // A listener that is being called finishes before dispose returns; none is called afterwards.
  if (!loop_.onLoop()) {
    std::promise<void> drained;
    if (loop_.post([&drained] { drained.set_value(); })) drained.get_future().wait();
  }
}

void PendingStore::completeReady() {
  std::lock_guard lock(mutex_);
  // Snapshots, errors and dispose can each get here, and setting the promise twice would throw.
  if (readyDone_) return;
  readyDone_ = true;
  readyPromise_.set_value();
}

void PendingStore::followWorker(const UploadProgress& progress) {
  const std::array<int64_t, 5> counts{progress.pending, progress.active, progress.done, progress.failed,
                                      progress.duplicates};
  const bool nothingLeft = progress.pending == 0 && progress.active == 0;
  bool took = false;
  {
    std::lock_guard lock(mutex_);
    if (disposed_ || counts == workerCounts_) return;
    // Index 1 is the active count: going from 1 to 2 means the worker took a file, going from 2 to
    // 1 does not.
    took = progress.active > workerCounts_[1];
    workerCounts_ = counts;
  }
  // A large queue is not read again for every progress step, only once nothing is pending or
  // active.
  if (largeQueue_ && !nothingLeft) return;
  std::lock_guard lock(watch_->mutex);
  if (!watch_->subscription) return;
  // A file the worker just took is marked in the queue only once its upload begins, a moment later: that
  // change is read at once too.
  if (took) watch_->subscription->editMade();
  watch_->subscription->paceChanged();
}

void PendingStore::onRows(const std::string& json) {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
  }
  largeQueue_ = json.size() > kLargeSnapshotChars;
  try {
    if (json != lastJson_) {
      std::string before = lastJson_;
      // Finds the items of the previous snapshot that the new one lacks. The larger of the two
      // sizes decides whether a worker thread is used, since both are parsed.
      auto departed = sizedOffThread(std::max(before.size(), json.size()), [before, json] {
        auto now = parsePendingItems(json);
        std::unordered_set<std::string> still;
        for (const auto& item : now)
          still.insert(item.fileId());
        std::vector<PendingItem> gone;
        for (auto& item : parsePendingItems(before))
          if (!still.count(item.fileId())) gone.push_back(std::move(item));
        return gone;
      });
      // Moved on only after both snapshots parsed, so a malformed one is not taken as the base for
      // the next comparison.
      lastJson_ = json;
      if (!departed.empty()) {
        std::vector<std::string> ids;
        for (const auto& item : departed)
          ids.push_back(item.fileId());
        std::set<std::string> finished;
        try {
          finished = sync::db::filesPresent(*db_, ids);
        } catch (...) {
          warnUnlessClosed("checking finished rows failed", std::current_exception());
        }
        // Leaving the snapshot does not tell whether a file was uploaded; a files row does. Such
        // files go into landed_ before rebuild(), so they pass from queued to landed within one
        // publish and do not vanish in between.
        const int64_t expiry = clock_.nowMs() + kLandedLinger.count();
        std::vector<std::string> gone;
        for (const auto& item : departed) {
          if (finished.count(item.fileId()))
            landed_.insert_or_assign(item.fileId(), std::make_pair(item, expiry));
          else
            gone.push_back(item.fileId());
        }
        // Called on the loop before rebuild(), thus before listeners get an index without these
        // files.
        if (!gone.empty() && onGone_) onGone_(gone);
      }
    }
    rebuild();
  } catch (...) {
    warnUnlessClosed("building the index failed", std::current_exception());
  }
  if (!readyDone_) completeReady();
  std::vector<std::weak_ptr<Listeners::Entry>> owed;
  {
    std::lock_guard lock(listeners_->mutex);
    // Swapped out under the lock, so each owed stream is served once and the callbacks run
    // unlocked.
    owed.swap(listeners_->awaitingReady);
  }
  for (const auto& weak : owed)
    if (auto live = weak.lock()) live->listener(current());
}

void PendingStore::onError(std::exception_ptr error) {
  // A failed first read also counts as ready, otherwise those waiting for it would hang. The index
  // stays as it was.
  if (!readyDone_) completeReady();
  if (!isIndexClosed(error))
    logMessage(LogLevel::warning, kPendingLogScope, "reading the queue failed", exceptionType(error));
  std::vector<std::weak_ptr<Listeners::Entry>> owed;
  {
    std::lock_guard lock(listeners_->mutex);
    owed.swap(listeners_->awaitingReady);
  }
  for (const auto& weak : owed)
    if (auto live = weak.lock()) live->listener(current());
}

void PendingStore::rebuild() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
  }
  landedTimer_.reset();
  const int64_t now = clock_.nowMs();
  // Removing entries that expire exactly now keeps the timer delay below at least 1 ms.
  std::erase_if(landed_, [now](const auto& entry) { return entry.second.second <= now; });
  if (!landed_.empty()) {
    // One timer serves all entries. With expiries 5000 and 8000 at time 4000 it is set for 1000
    // ms; that run drops the first entry and sets a new timer for the second.
    int64_t earliest = landed_.begin()->second.second;
    for (const auto& [id, held] : landed_)
      earliest = std::min(earliest, held.second);
    landedTimer_ =
        std::make_unique<LoopTimer>(loop_, clock_, std::chrono::milliseconds(earliest - now), [this] {
          try {
            rebuild();
          } catch (...) {
            warnUnlessClosed("building the index failed", std::current_exception());
          }
        });
  }
  std::set<std::string> landedIds;
  std::vector<PendingItem> lingering;
  for (const auto& [id, held] : landed_) {
    landedIds.insert(id);
    lingering.push_back(held.first);
  }
  const std::string json = lastJson_;
  // Nothing is published when neither the queue text nor the landed ids changed.
  if (json == builtJson_ && landedIds == builtLanded_) return;
  auto index = sizedOffThread(json.size(), [json, lingering] { return buildPendingIndex(json, lingering); });
  // Recorded only after a successful build, so a failed one is tried again on the next rebuild.
  builtJson_ = json;
  builtLanded_ = std::move(landedIds);
  publish(index->isEmpty() ? PendingIndex::empty() : index);
}

void PendingStore::publish(PendingIndexPtr index) {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    // Set before the listeners run, so one that calls current() does not see an older index than
    // it was given.
    current_ = index;
  }
  for (const auto& entry : listeners_->live())
    entry->listener(index);
}

// Keeps the ids that are not waiting, in their given order and with duplicates. Ids in the index
// are checked against the database, since a lingering file is listed although it has landed.
std::vector<std::string> PendingStore::settledIds(const std::vector<std::string>& ids) {
  auto index = current();
  std::vector<std::string> candidates;
  for (const auto& id : ids)
    if (index->contains(id)) candidates.push_back(id);
  if (candidates.empty()) return ids;
  auto present = sync::db::filesPresent(*db_, candidates);
  std::vector<std::string> settled;
  for (const auto& id : ids)
    if (!index->contains(id) || present.count(id)) settled.push_back(id);
  return settled;
}

// Returns how many ids were skipped: of 5 ids with 3 settled, the action gets 3 and the result is
// 2. With none settled the action is not called.
size_t PendingStore::runOnSettled(const std::vector<std::string>& ids,
                                  const std::function<void(const std::vector<std::string>&)>& action) {
  auto settled = settledIds(ids);
  if (!settled.empty()) action(settled);
  return ids.size() - settled.size();
}

}  // namespace ombrel
