/*
 * Brings a target store up to what a source store holds, one pass per run(). A pass takes a lease
 * on the target, checks the source's key bundle, copies the bundle, walks both stores, drops stale
 * multipart uploads, copies with several threads, and deletes extras only after a complete copy
 * phase. MirrorState carries what must outlast a pass, such as unfinished uploads, pending deletes
 * and holds. While the threads run, stateMutex_ guards that state and counterMutex_ the job
 * counters. Finished parts also go to a log, which is cleared once the state is stored whole.
 */
#include "core_storage/src/mirror/mirror_engine.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/public_access.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/mirror/bundle_identity.h"
#include "core_storage/src/move/bucket_lease.h"
#include "core_storage/src/move/copy_object.h"

namespace ombrel::storage {

namespace {

constexpr const char* kMirrorBundleKey = "keys/bundle.v1";
constexpr int64_t kMirrorMiB = 1'048'576;

// Copy failures that count against the one object and start it over once.
class CopyCorrupt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// This and the next two types leave copyInParts after the key's progress entry was dropped, so
// another attempt begins with a new upload. They are not StoreExceptions, so handlers for store
// errors let them through. copyOne starts over once with the source's current info; a second one
// counts as a failed object.
struct SourceChanged : std::exception {
  const char* what() const noexcept override { return "SourceChanged"; }
};
struct UploadGone : std::exception {
  const char* what() const noexcept override { return "UploadGone"; }
};
struct UploadRefused : std::exception {
  const char* what() const noexcept override { return "UploadRefused"; }
};

// Rounds up, for a >= 0 and b > 0: ceilDiv(10, 4) is 3 and ceilDiv(0, 4) is 0.
int64_t ceilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// The most specific name at hand: the store's own code, else the status, else the class.
// copyInParts compares it with "NoSuchUpload".
std::string errorCode(const StoreException& error) {
  if (error.code()) return *error.code();
  if (error.status()) return std::to_string(*error.status());
  return error.className();
}

}  // namespace

const char* mirrorOutcomeName(MirrorOutcome outcome) {
  switch (outcome) {
    case MirrorOutcome::busy:
      return "busy";
    case MirrorOutcome::complete:
      return "complete";
    case MirrorOutcome::failed:
      return "failed";
    case MirrorOutcome::partial:
      return "partial";
  }
  return "failed";
}

// How many replacements or deletes one pass may make unasked: a quarter of t but at most 200, or a
// tenth where that is more. 100 objects give 25, 1000 give 200 and 5000 give 500.
int64_t mirrorChangeLimit(int64_t t) {
  int64_t tenth = ceilDiv(t, 10);
  int64_t quarter = ceilDiv(t, 4);
  return std::max(tenth, std::min<int64_t>(quarter, 200));
}

// Keeps an upload to 9000 parts or fewer, unless the store dictates its part size. 90,000,000,000
// bytes want 10,000,000 per part; with a smaller minimum that rounds up to 10 MiB (10,485,760),
// which makes 8584 parts.
int64_t mirrorPartSize(int64_t size, const StoreCapabilities& caps, int64_t smallest) {
  if (caps.fixedPartSize) return *caps.fixedPartSize;
  int64_t wanted = ceilDiv(size, 9000);
  if (wanted <= smallest) return smallest;
  return ceilDiv(wanted, kMirrorMiB) * kMirrorMiB;
}

// Returns true when the target holds a tail beyond what the source is known to have had, which
// means something else wrote there. Source tails only move up, so a source that falls back does
// not lower the mark. A device unknown to the source counts as 0, so a target tail of 1 is enough.
bool noteTails(MirrorState& state, const MirrorWalk& walk) {
  for (const auto& [device, seq] : walk.sourceTails) {
    auto& known = state.sourceTails[device];
    known = std::max(known, seq);
  }
  for (const auto& [device, seq] : walk.targetTails) {
    auto known = state.sourceTails.find(device);
    if (seq > (known == state.sourceTails.end() ? 0 : known->second)) return true;
  }
  return false;
}

// Decides whether the deletes must wait for an approval. The tests run from the gravest reason
// down and the first match names the hold. An empty source returns before the approval is looked
// at, so no approval lifts it. With a high-water mark of 1000, 499 source files hold as
// primaryShrunk and 500 do not. An approval of 300 deletes lets 300 through and holds 301.
std::optional<DeleteHold> decideDeleteHold(std::optional<DeleteHold> approvedHold, int64_t approved,
                                           int64_t deletes, bool foreign, int64_t highWater,
                                           int64_t targetFileObjects, int64_t sourceFileObjects) {
  if (deletes == 0) return std::nullopt;
  if (sourceFileObjects == 0) return DeleteHold::primaryEmpty;
  std::optional<DeleteHold> hold;
  if (foreign)
    hold = DeleteHold::foreignWriter;
  else if (sourceFileObjects * 2 < highWater)
    hold = DeleteHold::primaryShrunk;
  else if (deletes > mirrorChangeLimit(targetFileObjects))
    hold = DeleteHold::tooMany;
  // The approval was given for one hold and one count: another hold, or more deletes, still hold.
  if (hold && approvedHold == hold && approved >= deletes) return std::nullopt;
  return hold;
}

// The text that ends up in lastError or a log: a CopyCorrupt with "read 5 of 9 bytes" becomes
// "Corrupt(read 5 of 9 bytes)".
std::string MirrorEngine::describe(const std::exception& error) {
  if (const auto* store = dynamic_cast<const StoreException*>(&error)) return store->toString();
  if (const auto* failure = dynamic_cast<const MirrorFailure*>(&error)) return failure->what();
  if (dynamic_cast<const MirrorStateUnreadable*>(&error)) return "MirrorStateUnreadable";
  if (dynamic_cast<const FormatError*>(&error)) return "FormatError";
  if (dynamic_cast<const CopyCorrupt*>(&error)) return std::string("Corrupt(") + error.what() + ")";
  return error.what();
}

// The working state of one pass. It keeps references to the settings and to run()'s MirrorState,
// so both must outlive it. The copy counters are never reset, so copyPhase is meant to run once
// per Pass. Everything but the copying happens on the caller's thread.
class MirrorEngine::Pass {
 public:
  Pass(const MirrorEngineSettings& s, MirrorState& state)
      : s_(s),
        source_(*s.source),
        target_(*s.target),
        store_(s.statePath),
        clock_(s.clock ? *s.clock : SystemClock::instance()),
        state_(state) {}

  int64_t now() const { return clock_.nowMs(); }

  // The lease is timed by the store's clock where its offset is known, so devices whose own clocks
  // disagree still judge it alike. Otherwise the local clock serves.
  int64_t serverNow(ObjectStore& store) const {
    int64_t offset = 0;
    if (const auto* server = dynamic_cast<const ServerClock*>(&store))
      offset = server->offsetMs().value_or(0);
    return clock_.nowMs() + offset;
  }

  // Returns false when the lease could not be had; lease_ is emptied then, so neither going() nor
  // releaseLease() touches it. Store errors become a MirrorFailure against the target.
  bool takeLease() {
    lease_.emplace(
        target_, kMirrorLeaseKey, s_.holder, [this] { return serverNow(target_); }, s_.leaseForMs);
    try {
      if (!lease_->take()) {
        lease_.reset();
        return false;
      }
      lastRenewMs_ = now();
      // The lease as stored, for the question whether this store's ETags are MD5 digests.
      try {
        auto data = target_.getObject(kMirrorLeaseKey);
        // One half of the question whether ETags can be compared between the stores. checkSource
        // asks the other half of the source, with its key bundle.
        leaseMd5_ = sameEtag(data.info.etag, md5Hex(data.bytes));
      } catch (const ObjectNotFound&) {
        leaseMd5_ = false;
      }
    } catch (const StoreException& error) {
      lease_.reset();
      throw MirrorFailure(MirrorProblem::targetUnreachable, error.toString());
    }
    return true;
  }

  // The state was just written whole, with every part the log held when it was read.
  void clearPartsLog() { partsLog_.clear(); }

  void releaseLease() {
    if (lease_) lease_->release();
  }

  // Asked before each step: false once the caller says stop or the lease went to another device. The
  // lease is renewed here when it is due, so a device that stalled finds out before its next write.
  bool going() {
    {
      // Held through the renewal: one worker renews, and those waiting then find a fresh
      // lastRenewMs_. Once the lease is lost, later calls return false without asking the store
      // again.
      std::lock_guard lock(renewMutex_);
      if (leaseLost_) return false;
      if (lease_ && now() - lastRenewMs_ >= s_.renewEveryMs) {
        if (!lease_->renew()) {
          leaseLost_ = true;
          if (s_.warn) s_.warn("the mirror lease went to another device; this pass stops");
          return false;
        }
        lastRenewMs_ = now();
      }
    }
    // Called outside the lock, so a slow callback does not hold up the other workers.
    return !s_.go || s_.go();
  }

  bool leaseLost() {
    std::lock_guard lock(renewMutex_);
    return leaseLost_;
  }

  void progress(const MirrorProgress& p) {
    if (s_.onProgress) s_.onProgress(p);
  }

  // The state as it is now, written outside its lock so that the copies go on meanwhile; saves land in
  // the order they were asked for.
  void save() {
    // The caller must not hold stateMutex_, which is taken below and is not recursive.
    std::lock_guard order(saveMutex_);
    MirrorState now;
    {
      std::lock_guard lock(stateMutex_);
      now = state_;
    }
    store_.save(now);
  }

  // Proves that the source holds a readable bundle of this library before anything is copied or
  // deleted. The result is true only when both stores' ETags were seen to be MD5 digests, which
  // lets the walk compare them.
  bool checkSource() {
    ObjectData data;
    try {
      data = source_.getObject(kMirrorBundleKey);
    } catch (const ObjectNotFound&) {
      throw MirrorFailure(MirrorProblem::sourceNoBundle);
    } catch (const StoreException& error) {
      throw MirrorFailure(MirrorProblem::sourceUnreachable, error.toString());
    }
    BundleIdentity identity;
    try {
      identity = BundleIdentity::parse(data.bytes);
    } catch (const FormatError&) {
      throw MirrorFailure(MirrorProblem::sourceBundleUnreadable);
    }
    if (identity.libraryId != s_.libraryId) throw MirrorFailure(MirrorProblem::sourceOtherLibrary);
    return sameEtag(data.info.etag, md5Hex(data.bytes)) && leaseMd5_;
  }

  // Writes our bundle when the target has none or an older generation: 3 gives way to 5, while 5
  // or 6 stays. A local bundle that does not parse or names another library is skipped without
  // failing the pass, but a foreign or unreadable bundle on the target does fail it.
  void copyBundle() {
    std::optional<BundleIdentity> ours;
    try {
      ours = BundleIdentity::parse(s_.bundle);
    } catch (const FormatError&) {
      return;
    }
    if (ours->libraryId != s_.libraryId) return;
    std::optional<ObjectData> theirs;
    try {
      theirs = target_.getObject(kMirrorBundleKey);
    } catch (const ObjectNotFound&) {
    } catch (const StoreException& error) {
      throw MirrorFailure(MirrorProblem::targetUnreachable, error.toString());
    }
    try {
      if (!theirs) {
        try {
          // The condition protects a bundle that another device put there since the read above. A
          // store without such conditions gets a head check in its place.
          target_.put(kMirrorBundleKey, s_.bundle,
                      PutOptions{.contentType = "application/json", .ifNoneMatch = true});
        } catch (const UnsupportedCondition&) {
          if (!target_.head(kMirrorBundleKey))
            target_.put(kMirrorBundleKey, s_.bundle, PutOptions{.contentType = "application/json"});
        }
        return;
      }
      BundleIdentity identity;
      try {
        identity = BundleIdentity::parse(theirs->bytes);
      } catch (const FormatError&) {
        throw MirrorFailure(MirrorProblem::targetBundleUnreadable);
      }
      if (identity.libraryId != s_.libraryId) throw MirrorFailure(MirrorProblem::targetOtherLibrary);
      if (identity.generation >= ours->generation) return;
      // Without an ETag there is nothing to tie the write to.
      if (!theirs->info.etag) {
        target_.put(kMirrorBundleKey, s_.bundle, PutOptions{.contentType = "application/json"});
        return;
      }
      try {
        // Ties the write to the very bundle whose generation was compared, so a newer one written
        // since is not overwritten.
        target_.put(kMirrorBundleKey, s_.bundle,
                    PutOptions{.contentType = "application/json", .ifMatch = theirs->info.etag});
      } catch (const UnsupportedCondition&) {
        target_.put(kMirrorBundleKey, s_.bundle, PutOptions{.contentType = "application/json"});
      }
    } catch (const PreconditionFailed&) {
      // Another device wrote first; the next pass looks again.
    } catch (const StoreException& error) {
      throw MirrorFailure(MirrorProblem::targetUnreachable, error.toString());
    }
  }

  // going() is handed in so that a long listing can renew the lease or stop. run() turns a
  // MirrorStopped into a partial pass.
  MirrorWalk walk(bool etagsComparable) {
    MirrorWalkOptions options;
    options.etagsComparable = etagsComparable;
    options.go = [this] { return going(); };
    options.onListed = [this](int64_t listed) { progress({MirrorPhase::listing, 0, 0, 0, 0, listed}); };
    options.isOriginalKey = s_.isOriginalKey;
    return walkStores(source_, target_, options);
  }

  // An upload is kept only while its key still has a copy job of the same size and, if an ETag was
  // noted, the same ETag. Otherwise old parts would be joined with new content. An upload begun
  // for 50 MB is given up when the object now has 60 MB. No worker runs yet, so state_ is used
  // without its lock.
  void pruneMultipart(const MirrorWalk& walk) {
    if (state_.multipart.empty()) return;
    std::map<std::string, const MirrorCopyJob*> byKey;
    for (const auto& job : walk.jobs)
      byKey[job.info.key] = &job;
    std::vector<std::string> keys;
    for (const auto& [key, p] : state_.multipart)
      keys.push_back(key);
    // The keys were copied out because the loop erases from the map it would otherwise be walking.
    for (const auto& key : keys) {
      const auto& p = state_.multipart.at(key);
      auto job = byKey.find(key);
      bool stays = job != byKey.end() && job->second->info.size == p.size &&
                   (!p.etag || (job->second->info.etag &&
                                normalizeEtag(*job->second->info.etag) == normalizeEtag(*p.etag)));
      if (stays) continue;
      try {
        target_.abortMultipartUpload(key, p.uploadId);
      } catch (const StoreException&) {
      }
      // p refers to this entry, so it goes after the abort has used the upload id. It goes even
      // when the abort failed.
      state_.multipart.erase(key);
    }
    save();
  }

  // Picks the jobs, lets the workers run through them and turns their counters into the state and
  // an outcome. Failed copies or a recorded problem give failed; jobs left over by a stop, the
  // deadline or a lost lease give partial.
  MirrorOutcome copyPhase(const MirrorWalk& walk) {
    int64_t replacing =
        std::count_if(walk.jobs.begin(), walk.jobs.end(), [](const auto& j) { return j.replace; });
    // With 100 objects on the target the limit is 25: 25 replacements all run, but at 26 only
    // those under "devices/" do. Copies of new objects are not affected.
    bool limit = replacing > mirrorChangeLimit(walk.targetObjects);
    for (const auto& job : walk.jobs)
      if (!limit || !job.replace || job.info.key.rfind("devices/", 0) == 0) jobs_.push_back(job);
    for (const auto& job : jobs_)
      total_ += job.info.size;
    // Looked at only between jobs, so a copy under way may run past it.
    deadline_ = now() + s_.budgetMs;
    progress({MirrorPhase::copying, static_cast<int64_t>(jobs_.size()), total_, 0, 0, 0});

    std::vector<std::thread> workers;
    // One slot per worker and at least one worker. The vector keeps its size, so each thread
    // writes its own slot without a lock.
    std::vector<std::exception_ptr> errors(static_cast<size_t>(std::max(1, s_.workers)));
    for (size_t i = 0; i < errors.size(); ++i)
      workers.emplace_back([this, &errors, i] {
        try {
          worker();
        } catch (...) {
          // An exception that leaves a thread function ends the process, so it is carried over and
          // rethrown once all threads are joined. A store error from a lease renewal between jobs
          // arrives this way.
          errors[i] = std::current_exception();
        }
      });
    for (auto& w : workers)
      w.join();
    for (auto& error : errors)
      if (error) std::rethrow_exception(error);

    std::lock_guard lock(counterMutex_);
    // Objects that vanished from the source since the walk are not missing: of 10 jobs with 7
    // copied and 1 not found, 2 are missing.
    int64_t missing = static_cast<int64_t>(jobs_.size()) - copied_ - notFound_;
    {
      std::lock_guard stateLock(stateMutex_);
      state_.targetObjects = walk.targetObjects + copied_;
      state_.targetBytes = walk.targetBytes + bytesDone_;
      state_.missingObjects = missing;
      // An object that grew since the walk reports more bytes than total_ counted for it, so the
      // difference could fall below 0.
      state_.missingBytes = std::max<int64_t>(0, total_ - bytesDone_);
      state_.failedObjects = failed_;
      if (lastError_) state_.lastError = *lastError_;
      if (problem_) {
        state_.problem = problem_;
        return MirrorOutcome::failed;
      }
    }
    if (failed_ > 0) return MirrorOutcome::failed;
    if (next_ < jobs_.size() || missing > 0 || leaseLost()) return MirrorOutcome::partial;
    return MirrorOutcome::complete;
  }

  // Removes what the source no longer has, in stages: forget pending keys that are no longer
  // extras, decide on a hold, note when each extra was first seen, and after the grace period ask
  // the source again before deleting. The workers are joined by now, so state_ needs no lock here.
  void deletePhase(const MirrorWalk& walk, bool foreign) {
    // A key that came back loses its first-seen time, so a later disappearance starts a new grace
    // period.
    for (auto it = state_.pendingDeletes.begin(); it != state_.pendingDeletes.end();)
      it = walk.extras.count(it->first) ? std::next(it) : state_.pendingDeletes.erase(it);
    if (state_.baselineLost) {
      // The old baseline was lost with an unreadable state file: what the mirror holds stands in for it.
      state_.highWaterFileObjects = std::max(state_.highWaterFileObjects, walk.targetFileObjects);
      state_.baselineLost = false;
    }
    auto deletes = static_cast<int64_t>(walk.extras.size());
    auto hold = decideDeleteHold(state_.approvedDeletes > 0 ? state_.approvedHold : std::nullopt,
                                 state_.approvedDeletes, deletes, foreign, state_.highWaterFileObjects,
                                 walk.targetFileObjects, walk.sourceFileObjects);
    state_.hold = hold;
    state_.heldDeletes = hold ? deletes : 0;
    if (hold) {
      save();
      return;
    }
    // The mark only rises while no approval stands. An approved pass sets it to the present count:
    // after an approved shrink from 1000 files to 400, a mark still at 1000 would hold the next
    // pass again, since 800 is below 1000.
    state_.highWaterFileObjects = state_.approvedDeletes < 1
                                      ? std::max(state_.highWaterFileObjects, walk.sourceFileObjects)
                                      : walk.sourceFileObjects;
    // With nothing left to delete the approval ends, so it cannot cover deletes that turn up
    // later.
    if (walk.extras.empty()) {
      state_.approvedDeletes = 0;
      state_.approvedHold.reset();
      return;
    }
    // emplace leaves an existing entry alone, so passes do not restart the grace period. With a
    // grace of 1000 ms, a key first seen at 5000 is due from 6000 on.
    int64_t at = now();
    for (const auto& key : walk.extras)
      state_.pendingDeletes.emplace(key, at);
    save();
    std::vector<std::string> due;
    for (const auto& [key, first] : state_.pendingDeletes)
      if (at - first >= s_.deleteGraceMs) due.push_back(key);
    if (due.empty()) return;
    progress({MirrorPhase::deleting, 0, 0, 0, 0, 0});
    std::vector<std::string> confirmed;
    for (const auto& key : due) {
      if (!going()) break;
      try {
        // The copy phase may have taken long since the walk, so an object that is back in the
        // source is dropped from the list here. After a store error the remaining keys wait for a
        // later pass, while those already confirmed still go.
        if (source_.head(key))
          state_.pendingDeletes.erase(key);
        else
          confirmed.push_back(key);
      } catch (const StoreException& error) {
        state_.lastError = error.toString();
        break;
      }
    }
    // A device that lost the lease meanwhile deletes nothing: the holder decides now.
    if (confirmed.empty() || leaseLost()) return;
    try {
      target_.deleteMany(confirmed);
    } catch (const StoreException& error) {
      // The keys stay pending with their old times, so the next pass that gets this far tries them
      // again.
      state_.lastError = error.toString();
      return;
    }
    auto n = static_cast<int64_t>(confirmed.size());
    for (const auto& key : confirmed)
      state_.pendingDeletes.erase(key);
    state_.deletedObjects += n;
    state_.targetObjects -= n;
    // Deletes use up the approval: 300 approved and 120 done leave 180.
    state_.approvedDeletes = std::max<int64_t>(0, state_.approvedDeletes - n);
    if (state_.approvedDeletes == 0) state_.approvedHold.reset();
    save();
  }

 private:
  // n may be negative: a copy in parts that starts over takes back what it had reported. The
  // callback runs outside the lock.
  void onBytes(int64_t n) {
    MirrorProgress p;
    {
      std::lock_guard lock(counterMutex_);
      bytesDone_ += n;
      p = {MirrorPhase::copying, static_cast<int64_t>(jobs_.size()), total_, copied_, bytesDone_, 0};
    }
    progress(p);
  }

  // Takes jobs in order until none is left or the phase stops. A failure is put down to its object
  // and the loop goes on, except for those that set stop_, which ends the other workers too at
  // their next job.
  void worker() {
    while (true) {
      MirrorCopyJob job;
      {
        // Looked at first so that no lease is renewed when no job is left. The test comes again
        // below, because another worker may take the last job while the lock is free.
        std::lock_guard lock(counterMutex_);
        if (stop_ || next_ >= jobs_.size()) return;
      }
      if (!going() || now() >= deadline_) return;
      {
        std::lock_guard lock(counterMutex_);
        if (stop_ || next_ >= jobs_.size()) return;
        job = jobs_[next_++];
      }
      try {
        bool ok = copyOne(job, false);
        MirrorProgress p;
        {
          std::lock_guard lock(counterMutex_);
          // copyOne returns false when it was told to stop. The job then counts as missing, which
          // makes the pass partial.
          if (ok) {
            ++copied_;
            consecutive_ = 0;
          }
          p = {MirrorPhase::copying, static_cast<int64_t>(jobs_.size()), total_, copied_, bytesDone_, 0};
        }
        progress(p);
      } catch (const MirrorStopped&) {
        return;
      } catch (const ObjectNotFound&) {
        std::lock_guard lock(counterMutex_);
        ++notFound_;
      } catch (const StoreAuthFailure& error) {
        // Refused credentials would fail the other jobs too, so one such error ends the phase.
        // StoreAuthFailure is itself a StoreException, so its handler must stand before the
        // general one.
        std::lock_guard lock(counterMutex_);
        lastError_ = error.toString();
        stop_ = true;
        problem_ = MirrorProblem::copyFailed;
      } catch (const StoreException& error) {
        std::lock_guard lock(counterMutex_);
        lastError_ = error.toString();
        ++failed_;
        // Shared by all workers and reset only by a finished copy. From the fifth store failure in
        // a row, a retryable one ends the phase, since the trouble then hardly lies with one
        // object.
        ++consecutive_;
        if (error.retryable() && consecutive_ >= 5) {
          stop_ = true;
          problem_ = MirrorProblem::copyFailed;
        }
      } catch (const CopyCorrupt& error) {
        std::lock_guard lock(counterMutex_);
        lastError_ = describe(error);
        ++failed_;
      } catch (const SourceChanged& error) {
        std::lock_guard lock(counterMutex_);
        lastError_ = error.what();
        ++failed_;
      } catch (const UploadGone& error) {
        std::lock_guard lock(counterMutex_);
        lastError_ = error.what();
        ++failed_;
      } catch (const UploadRefused& error) {
        std::lock_guard lock(counterMutex_);
        lastError_ = error.what();
        ++failed_;
      }
    }
  }

  // Copies an object whole, in parts or through copyObject, depending on its size and on what the
  // target can do. again marks the second attempt and limits the recursion to one restart. False
  // means stopped, not failed.
  bool copyOne(const MirrorCopyJob& job, bool again) {
    const auto& key = job.info.key;
    StoreCapabilities caps = capabilitiesOf(target_);
    int64_t single = caps.fixedPartSize ? *caps.fixedPartSize : s_.partSize;
    if (job.info.size <= single) {
      Bytes bytes = source_.get(key);
      if (static_cast<int64_t>(bytes.size()) != job.info.size) {
        // A record rewritten since the walk (settings, a device's note) is no corrupt read: it is copied
        // once as the home holds it now. A read that disagrees with the home's own size stays corrupt.
        if (!again) {
          auto info = source_.head(key);
          // The same error that reading a missing object gives, so the worker counts it as not
          // found and not as failed.
          if (!info) throw ObjectNotFound("object not found", 404, "NoSuchKey");
          if (info->size != job.info.size) return copyOne(MirrorCopyJob{*info, job.replace}, true);
        }
        throw CopyCorrupt("read " + std::to_string(bytes.size()) + " of " + std::to_string(job.info.size) +
                          " bytes");
      }
      // A replacement overwrites. A new object is written only while its key is free, and finding
      // the key taken counts as copied.
      if (job.replace) {
        target_.put(key, bytes);
      } else {
        try {
          target_.put(key, bytes, PutOptions{.ifNoneMatch = true});
        } catch (const PreconditionFailed&) {
          // Another writer put it there first.
        } catch (const UnsupportedCondition&) {
          target_.put(key, bytes);
        }
      }
      onBytes(static_cast<int64_t>(bytes.size()));
      return true;
    }
    if (caps.multipart) {
      auto fresh = [&]() -> bool {
        auto info = source_.head(key);
        if (!info) throw ObjectNotFound("object not found", 404, "NoSuchKey");
        return copyOne(MirrorCopyJob{*info, job.replace}, true);
      };
      try {
        return copyInParts(job.info);
      } catch (const StoreException& error) {
        // The capabilities are asked anew, because they may differ after the refusal. Without
        // multipart the second attempt goes on to copyObject below.
        if (!again && error.code() == "NotImplemented" && !capabilitiesOf(target_).multipart)
          return copyOne(job, true);
        throw;
      } catch (const SourceChanged&) {
        if (again) throw;
        return fresh();
      } catch (const UploadGone&) {
        if (again) throw;
        return fresh();
      } catch (const UploadRefused&) {
        if (again) throw;
        return fresh();
      }
    }
    StoreCopySource from(source_);
    CopyCallbacks callbacks;
    callbacks.go = [this] { return going(); };
    callbacks.onBytes = [this](int64_t n) { onBytes(n); };
    callbacks.clock = &clock_;
    try {
      copyObject(key, job.info.size, from, target_, callbacks);
    } catch (const CopyStopped&) {
      return false;
    }
    return true;
  }

  // For changes the parts log does not carry: a new upload, a refusal or a removed entry. These
  // must be on disk at once.
  void setProgress(const std::string& key, const std::optional<MultipartProgress>& p) {
    noteProgress(key, p);
    save();
  }

  // Changes the memory only. After each part this is enough, because the parts log puts the part
  // on disk without writing the whole state.
  void noteProgress(const std::string& key, const std::optional<MultipartProgress>& p) {
    std::lock_guard lock(stateMutex_);
    if (p)
      state_.multipart[key] = *p;
    else
      state_.multipart.erase(key);
  }

  // Uploads the parts still missing, in order, then completes the upload. A recorded upload goes
  // on with its own part size, even if the settings changed since. Returns false when told to
  // stop, with the progress kept for a later pass, and true once the object is in place. reported
  // holds what onBytes was told, so that a restart can take it back.
  bool copyInParts(const ObjectInfo& info) {
    const auto& key = info.key;
    const int64_t size = info.size;
    int64_t reported = 0;
    std::optional<MultipartProgress> found;
    {
      std::lock_guard lock(stateMutex_);
      auto it = state_.multipart.find(key);
      if (it != state_.multipart.end()) found = it->second;
    }
    MultipartProgress p;
    if (!found) {
      std::string uploadId = target_.createMultipartUpload(key);
      p = MultipartProgress{uploadId,  size, mirrorPartSize(size, capabilitiesOf(target_), s_.partSize),
                            info.etag, {},   0};
      // Saved before the first part goes out: a pass that is cut off can only be continued, or its
      // upload aborted, if the upload id is on disk.
      setProgress(key, p);
    } else {
      p = *found;
      // The last part is shorter: with size 25 and part size 10, finished parts 1 and 3 count 10 +
      // 5 = 15 bytes.
      int64_t done = 0;
      for (const auto& part : p.parts)
        done += std::max<int64_t>(0, std::min(p.partSize, size - (part.partNumber - 1) * p.partSize));
      if (done > 0) {
        onBytes(done);
        reported += done;
      }
    }
    const int64_t count = ceilDiv(size, p.partSize);
    // Each part's line in the parts log is flushed while the next parts travel. A loaded disk holds a
    // flush up for hundreds of milliseconds now and then, several parts' time: up to eight lines are
    // under way, so only a longer stall holds the copy back, and a line that fails stops the copy eight
    // parts later at the latest. A restart trusts only the lines on disk.
    std::deque<std::future<void>> saving;
    // Waits for the oldest lines until at most underWay are left; get() passes a line's failure
    // on. When the function leaves by an exception, the futures' destructors wait for the rest, so
    // no line outlives the call.
    auto settle = [&](size_t underWay) {
      while (saving.size() > underWay) {
        std::future<void> oldest = std::move(saving.front());
        saving.pop_front();
        oldest.get();
      }
    };
    // To be called only inside a catch block, since its bare throw passes on the exception being
    // handled. Returns true when the object turns out to be in place already; otherwise it leaves
    // by an exception.
    auto handle = [&](const StoreException& error) {
      if (dynamic_cast<const StoreAuthFailure*>(&error)) throw;
      std::string code = errorCode(error);
      if (code == "NoSuchUpload" || uploadGone(key, p.uploadId)) {
        setProgress(key, std::nullopt);
        try {
          // An upload is also gone when it was completed and only the answer got lost, so an
          // object of the full size counts as the finished copy.
          auto there = target_.head(key);
          if (there && there->size == size) return true;
        } catch (const StoreException&) {
        }
        onBytes(-reported);
        if (s_.warn)
          s_.warn("a copy in parts found its upload gone on the mirror (" + code + ") and starts over");
        throw UploadGone();
      }
      if (error.retryable()) throw;
      // Counts refusals since the last accepted part. The first and second are saved and passed
      // on, which keeps the upload for the next pass; the third aborts it. Retryable errors
      // returned above and do not count.
      bool third = p.refusals >= 2;
      ++p.refusals;
      if (!third) {
        setProgress(key, p);
        error.raise();
      }
      try {
        target_.abortMultipartUpload(key, p.uploadId);
      } catch (const StoreException&) {
      }
      setProgress(key, std::nullopt);
      onBytes(-reported);
      if (s_.warn)
        s_.warn("a copy in parts was refused 3 passes in a row (" + code +
                "); its upload is given up and it starts over");
      throw UploadRefused();
    };
    for (int n = 1; n <= count; ++n) {
      if (p.hasPart(n)) continue;
      if (!going()) return false;
      // The range is half open, while getObject takes the last byte itself: with size 25 and part
      // size 10, part 3 has start 20 and end 25 and reads bytes 20 to 24.
      int64_t start = p.partSize * (n - 1);
      int64_t end = std::min(p.partSize * n, size);
      ObjectData data = source_.getObject(key, start, end - 1);
      // Each read must still come from the object the upload began with, or parts of two versions
      // would be joined. If either ETag is absent the test is skipped.
      if (p.etag && data.info.etag && normalizeEtag(*p.etag) != normalizeEtag(*data.info.etag)) {
        try {
          target_.abortMultipartUpload(key, p.uploadId);
        } catch (const StoreException&) {
        }
        setProgress(key, std::nullopt);
        onBytes(-reported);
        throw SourceChanged();
      }
      if (static_cast<int64_t>(data.bytes.size()) != end - start)
        throw CopyCorrupt("read " + std::to_string(data.bytes.size()) + " of " + std::to_string(end - start) +
                          " bytes");
      PartEtag etag;
      try {
        etag = target_.uploadPart(key, p.uploadId, n, data.bytes);
      } catch (const StoreException& error) {
        if (handle(error)) return true;
      }
      p.addPart(etag);
      p.refusals = 0;
      noteProgress(key, p);
      // Seven lines left under way and the one added next make the eight.
      settle(7);
      saving.push_back(std::async(std::launch::async, [this, key, uploadId = p.uploadId, etag] {
        partsLog_.add(key, uploadId, etag);
      }));
      reported += static_cast<int64_t>(data.bytes.size());
      onBytes(static_cast<int64_t>(data.bytes.size()));
    }
    // A line that failed comes to light before the upload is completed, and none is written after
    // its entry is dropped.
    settle(0);
    ObjectInfo done;
    try {
      done = target_.completeMultipartUpload(key, p.uploadId, p.parts);
    } catch (const StoreException& error) {
      if (handle(error)) return true;
    }
    if (done.size != size)
      throw CopyCorrupt("assembled " + std::to_string(done.size) + " of " + std::to_string(size) + " bytes");
    setProgress(key, std::nullopt);
    return true;
  }

  // True only when a listing succeeded and lacks the upload. A target that cannot list, or a
  // listing that fails, counts as not gone, so progress is not thrown away on a doubt.
  bool uploadGone(const std::string& key, const std::string& uploadId) {
    auto* lister = dynamic_cast<PublicAccess*>(&target_);
    if (!lister) return false;
    try {
      for (const auto& upload : lister->listMultipartUploads(key))
        if (upload.key == key && upload.uploadId == uploadId) return false;
      return true;
    } catch (const StoreException&) {
      return false;
    }
  }

  const MirrorEngineSettings& s_;
  ObjectStore& source_;
  ObjectStore& target_;
  FileMirrorStateStore store_;
  MirrorPartsLog partsLog_{s_.statePath};
  Clock& clock_;
  MirrorState& state_;
  std::optional<BucketLease> lease_;
  bool leaseMd5_ = false;
  // Guards lastRenewMs_ and leaseLost_ once workers run.
  std::mutex renewMutex_;
  int64_t lastRenewMs_ = 0;
  bool leaseLost_ = false;
  // Guards state_ while workers run; run() and deletePhase use it directly when there are none.
  std::mutex stateMutex_;
  std::mutex saveMutex_;  // taken before stateMutex_

  // Guards the counters and flags below. jobs_, total_ and deadline_ are set before the threads
  // start and do not change after that.
  std::mutex counterMutex_;
  std::vector<MirrorCopyJob> jobs_;
  size_t next_ = 0;
  int64_t total_ = 0;
  int64_t copied_ = 0;
  int64_t bytesDone_ = 0;
  int64_t notFound_ = 0;
  int64_t failed_ = 0;
  int64_t consecutive_ = 0;
  bool stop_ = false;
  std::optional<std::string> lastError_;
  std::optional<MirrorProblem> problem_;
  int64_t deadline_ = 0;
};

MirrorEngine::MirrorEngine(MirrorEngineSettings settings) : s_(std::move(settings)) {}
MirrorEngine::~MirrorEngine() = default;

MirrorReport MirrorEngine::run() {
  FileMirrorStateStore store(s_.statePath);
  MirrorState state = store.load();
  Pass pass(s_, state);
  state.lastStartedMs = pass.now();
  state.lastError.reset();
  state.problem.reset();
  bool took = false;
  MirrorOutcome outcome = MirrorOutcome::failed;
  // The state is stored before the lease is given up, and the lease is released only if this pass
  // took it.
  auto finish = [&] {
    state.lastFinishedMs = pass.now();
    pass.save();
    if (took) pass.releaseLease();
  };
  try {
    took = pass.takeLease();
    if (!took) {
      finish();
      return {MirrorOutcome::busy, state};
    }
    // On disk at once: a pass cut off before its end (the app killed) reads as such after a restart,
    // not as the last pass's outcome.
    pass.save();
    // Must follow the save: cleared earlier, the log's parts would be lost if the app died in
    // between.
    pass.clearPartsLog();
    // Comes before the walk, because against an empty or foreign source the whole target would
    // look like extras.
    bool etagsComparable = pass.checkSource();
    pass.copyBundle();
    pass.progress({MirrorPhase::listing, 0, 0, 0, 0, 0});
    MirrorWalk walk = pass.walk(etagsComparable);
    bool foreign = noteTails(state, walk);
    pass.pruneMultipart(walk);
    outcome = pass.copyPhase(walk);
    if (outcome == MirrorOutcome::complete) pass.deletePhase(walk, foreign);
    state.sourceObjects = walk.sourceObjects;
    state.sourceBytes = walk.sourceBytes;
    state.conflicts = walk.conflicts;
    if (outcome == MirrorOutcome::complete) state.lastCompleteMs = pass.now();
  } catch (const MirrorStopped&) {
    outcome = MirrorOutcome::partial;
  } catch (const MirrorFailure& failure) {
    outcome = MirrorOutcome::failed;
    state.problem = failure.problem();
    state.lastError = failure.error();
  } catch (const StoreException& error) {
    outcome = MirrorOutcome::failed;
    state.problem = MirrorProblem::targetUnreachable;
    state.lastError = error.toString();
  } catch (...) {
    // Errors of other kinds, such as a parts log line that failed, also store the state and free
    // the lease before they pass on.
    finish();
    throw;
  }
  finish();
  return {outcome, state};
}

}  // namespace ombrel::storage
