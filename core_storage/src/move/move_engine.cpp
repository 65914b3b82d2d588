/*
 * Carries out one move run over the ledger's items. run() takes the lease, queues the items that
 * need work now, sets byte budgets for the stores that lack copies and lets worker threads draw
 * items through a shared cursor. place() sends deleted files to placeGone() and the others to
 * placeLive(), which fills missing targets through copyTo() before it marks or deletes extra
 * copies. The workers touch the shared counters, budgets and store sets under locked(), and
 * going() is the stop test they share. The ledger is flushed before the report counts what is
 * left.
 */
#include "core_storage/src/move/move_engine.h"

#include <algorithm>
#include <thread>
#include <typeinfo>

#include "core_base/src/cancel_token.h"
#include "core_storage/src/common/move_source_reader.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/move/bucket_lease.h"
#include "core_storage/src/move/copy_object.h"

namespace ombrel::storage {

const char* nameOf(MoveOutcome outcome) {
  switch (outcome) {
    case MoveOutcome::busy:
      return "busy";
    case MoveOutcome::complete:
      return "complete";
    case MoveOutcome::partial:
      return "partial";
    case MoveOutcome::failed:
      return "failed";
  }
  return "failed";
}

namespace {

// The type name of a store error, with its HTTP status when it has one: "StoreFull", "StoreUnavailable
// (503)".
std::string errorName(const std::exception& error) {
  // The caught error is matched by its dynamic type, so a StoreException reports its own class
  // name and a SourceStoreFailure is unpacked below to the store error it carries.
  if (const auto* store = dynamic_cast<const StoreException*>(&error)) {
    std::string text = store->className();
    if (store->status()) text += " (" + std::to_string(*store->status()) + ")";
    return text;
  }
  if (const auto* source = dynamic_cast<const SourceStoreFailure*>(&error)) {
    try {
      // An exception_ptr can be looked into only by rethrowing it. A cause that is not a
      // StoreException is swallowed here and ends as plain "Error".
      std::rethrow_exception(source->cause());
    } catch (const StoreException& e) {
      return errorName(e);
    } catch (...) {
    }
  }
  return "Error";
}

// The source's own error is kept whole only in the failure's cause.
template <class T>
bool causeIs(const SourceStoreFailure& failure) {
  // Rethrowing tests the cause against T and its subclasses; a cause of another type gives false
  // and does not escape.
  try {
    std::rethrow_exception(failure.cause());
  } catch (const T&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isAuthFailure(const std::exception& error) {
  return dynamic_cast<const StoreAuthFailure*>(&error) != nullptr;
}

// The ids in a that b lacks: {x, y, z} without {y} gives {x, z}. Both inputs must be sorted, which
// std::set guarantees.
std::set<std::string> without(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

bool includesAll(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// The maps point into parts_.stores, so that vector must not grow or be reordered after
// construction. The queue, cursor and counters are not reset by run(), so one engine object
// carries the state of one run.
MoveEngine::MoveEngine(MoveEngineParts parts)
    : parts_(std::move(parts)), clock_(parts_.clock ? *parts_.clock : SystemClock::instance()) {
  for (size_t i = 0; i < parts_.stores.size(); ++i) {
    storesById_[parts_.stores[i].id] = &parts_.stores[i];
    storeOrder_[parts_.stores[i].id] = i;
  }
}

// The time used for the lease and for rests, which other devices also compare: the local clock
// plus the server's offset when the lease store knows one. The run's deadline uses the bare local
// clock, so a change of the offset cannot stretch or cut the run.
int64_t MoveEngine::now() const {
  int64_t offset = 0;
  if (const auto* server = dynamic_cast<const ServerClock*>(parts_.leaseStore.get()))
    offset = server->offsetMs().value_or(0);
  return clock_.nowMs() + offset;
}

// Checked between steps, not during them: a failed run, a lost lease, a refusal by keepGoing or
// the passed deadline each make it false.
bool MoveEngine::going() {
  if (locked([&] { return failed_ || leaseLost_; })) return false;
  if (parts_.keepGoing && !parts_.keepGoing()) return false;
  return clock_.nowMs() < deadline_;
}

// Puts ids into the order of parts_.stores instead of the set's alphabetical order, and drops ids
// the engine has no store for. With stores configured as z, a, the set {a, z} comes out as z, a.
std::vector<const MoveStore*> MoveEngine::ordered(const std::set<std::string>& ids) const {
  std::vector<const MoveStore*> out;
  for (const auto& id : ids)
    if (auto it = storesById_.find(id); it != storesById_.end()) out.push_back(it->second);
  std::sort(out.begin(), out.end(), [&](const MoveStore* a, const MoveStore* b) {
    return storeOrder_.at(a->id) < storeOrder_.at(b->id);
  });
  return out;
}

std::string MoveEngine::note(const std::exception& error) {
  std::string text = errorName(error);
  locked([&] { lastError_ = text; });
  return text;
}

// Takes a store out of use for the rest of the run; an auth failure also lists it as refused.
// note() takes the mutex itself, so it has to be called after locked() has returned, as the mutex
// is not recursive.
void MoveEngine::lose(const std::string& storeId, const std::exception& error) {
  locked([&] {
    lost_.insert(storeId);
    if (isAuthFailure(error)) refused_.insert(storeId);
  });
  note(error);
}

bool MoveEngine::isLost(const std::string& storeId) {
  return locked([&] { return lost_.count(storeId) > 0; });
}

void MoveEngine::release(const std::string& storeId, int64_t bytes) {
  locked([&] {
    auto it = budget_.find(storeId);
    // A store that reported itself full keeps its budget at zero, even when other workers hand
    // back what they had reserved.
    if (it != budget_.end() && it->second.bytes && !full_.count(storeId)) *it->second.bytes += bytes;
  });
}

void MoveEngine::shortOf(const std::string& storeId, int64_t bytes) {
  locked([&] {
    auto& [sum, files] = shortfall_[storeId];
    sum += bytes;
    files += 1;
  });
}

bool MoveEngine::reserve(const std::string& storeId, int64_t bytes) {
  return locked([&] {
    auto it = budget_.find(storeId);
    // No entry or no known free space means no limit, and the copy is simply tried.
    if (it == budget_.end() || !it->second.bytes) return true;
    // Test and subtraction share one lock, so two workers cannot both spend the same bytes. With
    // 100 left, a file of 70 leaves 30, one of 40 is then refused and one of 20 still fits.
    if (*it->second.bytes < bytes) return false;
    *it->second.bytes -= bytes;
    return true;
  });
}

void MoveEngine::report() {
  if (!parts_.onProgress) return;
  // One call at a time, in order: the workers report from their own threads.
  std::lock_guard calls(callbackMutex_);
  // The counts are taken while callbackMutex_ is held, so a later call cannot carry older numbers
  // than an earlier one. mutex_ is free again before the callback runs.
  auto progress = locked([&] {
    return MoveProgress{static_cast<int64_t>(queue_.size()), totalBytes_, doneFiles_, doneBytes_};
  });
  parts_.onProgress(progress);
}

MoveReport MoveEngine::run() {
  BucketLease lease(
      *parts_.leaseStore, kMoveLeaseKey, parts_.holder, [this] { return now(); }, parts_.leaseLifetimeMs);
  // A default report has the outcome busy; nothing was queued or changed.
  if (!lease.take()) return MoveReport{};

  CancelToken stopRenewing;
  std::thread renewer([&] {
    // Renews once per interval until the sleep reports that it was cancelled. A failed renewal
    // sets leaseLost_, which makes going() false for the workers.
    while (!clock_.sleepFor(parts_.renewal, &stopRenewing))
      if (!lease.renew()) {
        locked([&] { leaseLost_ = true; });
        return;
      }
  });
  auto stopRenewal = [&] {
    stopRenewing.cancel();
    if (renewer.joinable()) renewer.join();
  };
  // Runs on every way out of run(), exceptions included. The renewer is joined before the lease is
  // released, so no renewal can follow the release, and a thread still joinable at its destruction
  // would terminate the process.
  struct Ending {
    std::function<void()> stop;
    BucketLease& lease;
    ~Ending() {
      stop();
      lease.release();
    }
  } ending{stopRenewal, lease};

  const int64_t startedAt = now();
  for (auto& item : parts_.ledger->items()) {
    if (parts_.leaveNowFrom) {
      const auto& from = *parts_.leaveNowFrom;
      // When a store is being emptied, the run takes only items that have a copy there, should not
      // have one and already hold every target. Such items have nothing to copy, so this run only
      // checks, marks and deletes.
      if (item.gone || !item.present.count(from) || item.targets.count(from) ||
          !includesAll(item.present, item.targets))
        continue;
    } else if (!item.gone && (item.settled() || item.isResting(startedAt))) {
      continue;
    }
    queue_.push_back(std::move(item));
  }

  // Only stores that lack at least one queued file get a budget, so the others are not asked for
  // their free space.
  std::vector<std::string> missing;
  for (const auto& item : queue_) {
    if (item.gone) continue;
    for (const auto& id : without(item.targets, item.present))
      if (storesById_.count(id) && std::find(missing.begin(), missing.end(), id) == missing.end())
        missing.push_back(id);
  }
  for (const auto& id : missing) {
    try {
      auto space = spaceOf(*storesById_.at(id)->store);
      Budget budget;
      // Keeps the headroom out of the budget and never starts below zero: 100,000,000 bytes free
      // less the default 67,108,864 leaves 32,891,136 to fill.
      if (space && space->free) budget.bytes = std::max<int64_t>(0, *space->free - parts_.headroomBytes);
      budget_[id] = budget;
    } catch (const StoreException& e) {
      // A store that cannot even answer for its space is skipped for the whole run.
      lose(id, e);
    }
  }

  for (const auto& item : queue_)
    totalBytes_ += item.bytes;
  // The time budget starts here, after the lease and the space queries, and must be set before the
  // workers start because going() compares with it.
  deadline_ = clock_.nowMs() + parts_.runBudgetMs;
  report();

  std::vector<std::thread> workers;
  for (int i = 0; i < std::max(1, parts_.workers); ++i)
    workers.emplace_back([this] { work(); });
  for (auto& worker : workers)
    worker.join();
  // The records the ledger kept back are written before anything counts them, also after a failure.
  std::exception_ptr flushError;
  try {
    parts_.ledger->flush();
  } catch (...) {
    flushError = std::current_exception();
  }
  // A worker's error wins over a flush error, since it came first and may have caused the other.
  if (workerError_) std::rethrow_exception(workerError_);
  if (flushError) std::rethrow_exception(flushError);

  // The last renewal has its say before the outcome: a lease lost to another device ends the run partial.
  stopRenewal();
  MoveReport out;
  const int64_t endedAt = now();
  // Asks the ledger afresh instead of counting the queue, so partly placed items and ones that now
  // merely rest are judged by their recorded state.
  for (const auto& item : parts_.ledger->items())
    if (!item.settled() && !item.isResting(endedAt)) {
      out.leftFiles += 1;
      out.leftBytes += item.bytes;
    }
  for (const auto& [id, owed] : shortfall_) {
    StoreShortfall shortfall;
    shortfall.neededBytes = owed.first;
    try {
      // Asked again at the end, so the free space shown with a shortfall reflects the copies this
      // run made. If the store fails to answer, the needed bytes are still reported.
      auto space = spaceOf(*storesById_.at(id)->store);
      if (space) shortfall.freeBytes = space->free;
    } catch (const StoreException&) {
    }
    out.shortfalls[id] = shortfall;
  }
  // The cursor only tells that every item was handed out, so going() must also hold: a run whose
  // last item ends past the deadline is partial.
  const bool reachedEnd = cursor_ >= queue_.size();
  if (failed_)
    out.outcome = MoveOutcome::failed;
  else if (reachedEnd && going())
    out.outcome = MoveOutcome::complete;
  else
    out.outcome = MoveOutcome::partial;
  out.copied = copied_;
  out.removed = removed_;
  out.beganToWait = beganToWait_;
  out.lost = lost_;
  out.refused = refused_;
  out.failedChecks = failedChecks_;
  out.tooLarge = tooLarge_;
  out.lastError = lastError_;
  return out;
}

void MoveEngine::work() {
  while (true) {
    if (!going()) return;
    // Copies the item out and advances the cursor under one lock, so each queue entry goes to one
    // worker.
    std::optional<MoveItem> item = locked([&]() -> std::optional<MoveItem> {
      if (cursor_ >= queue_.size()) return std::nullopt;
      return queue_[cursor_++];
    });
    if (!item) return;
    try {
      place(*item);
      locked([&] { consecutiveFailures_ = 0; });
    } catch (const StoreException& e) {
      note(e);
      locked([&] {
        // The fifth store failure in a row, counted over all workers, ends the run; any item
        // placed without an error sets the count back to zero.
        if (++consecutiveFailures_ > 4) failed_ = true;
      });
    } catch (const SourceStoreFailure& e) {
      note(e);
      locked([&] {
        if (++consecutiveFailures_ > 4) failed_ = true;
      });
    } catch (...) {
      // The first unexpected error is kept for run() to rethrow after the join, because an
      // exception leaving a thread's function would terminate the process.
      locked([&] {
        if (!workerError_) workerError_ = std::current_exception();
        failed_ = true;
      });
      return;
    }
    // An item that met a store error counts as done too: progress measures items dealt with, not
    // items that succeeded.
    locked([&] {
      doneFiles_ += 1;
      doneBytes_ += item->bytes;
    });
    report();
  }
}

void MoveEngine::place(const MoveItem& item) {
  if (item.gone)
    placeGone(item);
  else
    placeLive(item);
}

void MoveEngine::placeGone(const MoveItem& item) {
  const std::string key = originalKeyOf(item.fileId);
  for (const auto* store : ordered(item.present)) {
    if (isLost(store->id)) continue;
    try {
      store->store->deleteObject(key);
    } catch (const StoreAuthFailure& e) {
      lose(store->id, e);
      continue;
    }
    // Recorded after the delete, so an interruption in between leaves the copy listed and a later
    // run deletes it again.
    parts_.ledger->stored(item.fileId, store->id, false);
    locked([&] { removed_ += 1; });
  }
}

std::optional<bool> MoveEngine::tryVerify(const MoveItem& item, const MoveStore& store) {
  try {
    return parts_.ledger->verify(item.fileId, *store.store);
  } catch (const StoreException& e) {
    note(e);
    // The store is listed as refused but not as lost, so later steps may still try it.
    if (isAuthFailure(e)) locked([&] { refused_.insert(store.id); });
    return std::nullopt;
  }
}

void MoveEngine::placeLive(const MoveItem& item) {
  // have is the set of known stores believed to hold the file, and confirmed the subset whose
  // content was read back in this run. Removing extras needs the first to cover the targets and
  // the second to be non-empty.
  std::set<std::string> have;
  for (const auto& id : item.present)
    if (storesById_.count(id)) have.insert(id);
  std::set<std::string> confirmed;
  bool allOk = true;

  for (const auto* target : ordered(without(item.targets, item.present))) {
    if (!going()) {
      allOk = false;
      break;
    }
    if (isLost(target->id)) {
      allOk = false;
      continue;
    }
    if (target->maxFileBytes && *target->maxFileBytes < item.bytes) {
      locked([&] { tooLarge_[target->id] += 1; });
      allOk = false;
      continue;
    }
    if (!reserve(target->id, item.bytes)) {
      shortOf(target->id, item.bytes);
      allOk = false;
      continue;
    }
    try {
      switch (copyTo(item, *target)) {
        case Placed::checked:
          have.insert(target->id);
          confirmed.insert(target->id);
          break;
        case Placed::adopted:
          have.insert(target->id);
          break;
        case Placed::none:
          allOk = false;
          break;
      }
    } catch (const CopyStopped&) {
      allOk = false;
      break;
    } catch (const StoreAuthFailure& e) {
      lose(target->id, e);
      allOk = false;
    }
  }

  const auto extras = without(have, item.targets);
  // Extras stay untouched until every target holds a copy. A target the engine has no store for
  // can never enter have, so it keeps the extras in place too.
  if (!allOk || extras.empty() || !includesAll(have, item.targets)) return;

  // Sorts extras by their rest. With since = 1,000 and the default rest of 604,800,000, a copy is
  // due from t = 604,801,000 on. An unmarked copy begins its wait, and one still waiting lands in
  // neither list.
  const int64_t t = now();
  std::vector<const MoveStore*> due, toMark;
  for (const auto* store : ordered(extras)) {
    auto since = item.leaving.find(store->id);
    if ((parts_.leaveNowFrom && *parts_.leaveNowFrom == store->id) ||
        (since != item.leaving.end() && t >= since->second + parts_.restMs))
      due.push_back(store);
    else if (since == item.leaving.end())
      toMark.push_back(store);
  }
  if (due.empty() && toMark.empty()) return;

  const std::string key = originalKeyOf(item.fileId);
  std::vector<const MoveStore*> bad;
  // Without a copy read back by copyTo(), the targets are checked in store order until one is
  // good. One that mismatches goes to bad; one whose store gave an error proves nothing either way
  // and is left out.
  if (confirmed.empty()) {
    for (const auto* target : ordered(item.targets)) {
      auto ok = tryVerify(item, *target);
      if (ok && *ok) {
        confirmed.insert(target->id);
        break;
      }
      if (ok) bad.push_back(target);
    }
  }
  auto dropCopy = [&](const MoveStore& store) {
    store.store->deleteObject(key);
    parts_.ledger->stored(item.fileId, store.id, false);
  };
  if (confirmed.empty()) {
    locked([&] { failedChecks_ += 1; });
    bool goodElsewhere = false;
    for (const auto* extra : ordered(extras)) {
      auto ok = tryVerify(item, *extra);
      if (ok && *ok) {
        goodElsewhere = true;
        break;
      }
    }
    // Bad copies go only while a good one is left to copy them again from.
    if (goodElsewhere)
      for (const auto* target : bad)
        dropCopy(*target);
    return;
  }
  if (!bad.empty()) {
    locked([&] { failedChecks_ += 1; });
    for (const auto* target : bad) {
      // A second check has to fail as well before a bad target is dropped. The item then ends here
      // with its extras kept, since the target must first be copied again.
      auto ok = tryVerify(item, *target);
      if (ok && !*ok) dropCopy(*target);
    }
    return;
  }

  for (const auto* store : toMark) {
    parts_.ledger->leaving(item.fileId, store->id, t);
    locked([&] { beganToWait_ += 1; });
  }
  for (const auto* store : due) {
    // The lease may have been lost during the checks above, so each delete asks again.
    if (!going()) return;
    if (isLost(store->id)) continue;
    bool anotherConfirmed = false;
    // The copy that vouches for the file must sit in a store other than the one about to lose its
    // own.
    for (const auto& id : have)
      if (id != store->id && confirmed.count(id)) anotherConfirmed = true;
    if (!anotherConfirmed) return;
    try {
      store->store->deleteObject(key);
    } catch (const StoreAuthFailure& e) {
      lose(store->id, e);
      continue;
    }
    have.erase(store->id);
    parts_.ledger->stored(item.fileId, store->id, false);
    locked([&] { removed_ += 1; });
  }
}

MoveEngine::Placed MoveEngine::copyTo(const MoveItem& item, const MoveStore& target) {
  const std::string key = originalKeyOf(item.fileId);
  try {
    auto info = target.store->head(key);
    // An object of the right size may be a copy the ledger has not recorded yet. If the ledger
    // recorded the store as not holding the file, the object is not trusted by size and is copied
    // over.
    if (info && info->size == item.bytes && !item.absent.count(target.id)) {
      // When extra copies exist, they may be deleted on the strength of this one, so it is read
      // back first. A mismatch falls through to a fresh copy.
      const bool checkFirst = !without(item.present, item.targets).empty();
      bool readBack = false;
      bool keep = true;
      if (checkFirst) {
        try {
          readBack = parts_.ledger->verify(item.fileId, *target.store);
          keep = readBack;
        } catch (const StoreAuthFailure&) {
          throw;
        } catch (const StoreException& e) {
          note(e);
          release(target.id, item.bytes);
          return Placed::none;
        }
      }
      if (keep) {
        // An adopted copy takes no new space, so its reservation goes back.
        release(target.id, item.bytes);
        parts_.ledger->stored(item.fileId, target.id, true);
        return readBack ? Placed::checked : Placed::adopted;
      }
    }

    // Stores recorded as holding the file come first, then all other known stores, which may hold
    // an unrecorded copy.
    std::vector<const MoveStore*> sources;
    for (const auto* store : ordered(item.present))
      sources.push_back(store);
    std::set<std::string> others;
    for (const auto& [id, store] : storesById_)
      if (!item.present.count(id)) others.insert(id);
    for (const auto* store : ordered(others))
      sources.push_back(store);

    bool wroteBad = false;
    std::function<void(int64_t)> onBytes;
    if (parts_.onBytes)
      onBytes = [this](int64_t n) {
        std::lock_guard calls(callbackMutex_);
        parts_.onBytes(n);
      };
    CopyCallbacks callbacks{[this] { return going(); }, onBytes, &clock_};
    for (const auto* source : sources) {
      if (source->id == target.id || isLost(source->id)) continue;
      try {
        // The reader turns the source's errors into SourceStoreFailure, so a failing source leads
        // to the next one, while the target's own errors reach the handlers at the end.
        MoveSourceReader reads(*source->store);
        copyObject(key, item.bytes, reads, *target.store, callbacks);
      } catch (const SourceStoreFailure& e) {
        if (causeIs<StoreAuthFailure>(e)) locked([&] { refused_.insert(source->id); });
        // A source without the object is expected among the unrecorded stores, so it is not kept
        // as the last error.
        if (!causeIs<ObjectNotFound>(e)) note(e);
        continue;
      }
      auto ok = tryVerify(item, target);
      if (ok && *ok) {
        parts_.ledger->stored(item.fileId, target.id, true);
        locked([&] { copied_ += 1; });
        return Placed::checked;
      }
      // A copy that is wrong or could not be read back is removed before the next source is tried;
      // failure to remove it does not stop the attempt.
      try {
        target.store->deleteObject(key);
      } catch (const StoreException&) {
      }
      wroteBad = true;
    }
    release(target.id, item.bytes);
    if (wroteBad) locked([&] { failedChecks_ += 1; });
    return Placed::none;
  } catch (const StoreException& e) {
    // The reservation is not returned here: the store's real space is gone, so its budget drops to
    // zero and later files with any bytes count as shortfall.
    if (typeid(e) == typeid(StoreFull)) {
      locked([&] {
        full_.insert(target.id);
        budget_[target.id].bytes = 0;
      });
      shortOf(target.id, item.bytes);
      return Placed::none;
    }
    release(target.id, item.bytes);
    throw;
  } catch (...) {
    release(target.id, item.bytes);
    throw;
  }
}

}  // namespace ombrel::storage
