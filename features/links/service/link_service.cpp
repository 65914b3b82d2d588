/*
 * Schedules and runs the upkeep of shared links and applies the changes a user makes to one. A
 * pass starts from a timer on the UI thread, does its blocking part through offUi and comes back
 * to the UI thread to settle backoff and follow-up work. Blocking methods do not touch the timers:
 * they set flags under askMutex_, and settleAsks turns those into passes, collections and
 * callbacks on the UI thread. Rounds over the uploads go through contributionPass, which holds
 * contribMutex_ while it collects. Most changes to a link are saved to the records before they are
 * published, so a later pass can finish what the bucket did not take.
 */
#include "features/links/service/link_service.h"

#include <algorithm>

#include "core/log/log.h"
#include "core_base/src/bytes.h"
#include "core_crypto/src/sodium.h"
#include "core_sync/src/db/queries.h"

namespace ombrel {

namespace {

const ScopedLog kLog("links");

constexpr int64_t kDayMs = 86'400'000;
// Five minutes, counted from the start of the last collection and not from its end.
constexpr int64_t kContributionEveryMs = 300'000;
// The wait after a failed pass doubles between these two: 1, 2, 4, 8, 16 and 32 minutes, then 60
// from the seventh failure in a row on.
constexpr std::chrono::milliseconds kMinRetry{60'000};
constexpr std::chrono::milliseconds kMaxRetry{3'600'000};
// The version written into links and into the stored access once the page is uploaded. The limit
// 15 in ensureViewerPage and its log text belong to this number and have to move with it.
constexpr int kViewerVersion = 16;
constexpr std::chrono::milliseconds kWithdrawPushWait{5000};

// A link without an expiry does not expire. The moment itself already counts as expired: with
// expiresMs 1000 the answer is true at nowMs 1000. Callers here pass the server's time, not the
// device's.
bool expired(const links::LinkConfig& config, int64_t nowMs) {
  return config.expiresMs && nowMs >= *config.expiresMs;
}

}  // namespace

LinkService::LinkService(Parts parts) : parts_(std::move(parts)) {}

// The done callbacks hold their own copy of alive_ and look at it before they touch the service,
// so the flag has to turn false here for those that arrive later.
LinkService::~LinkService() {
  dispose();
  *alive_ = false;
}

// Drops the timers and nothing else: work already handed to offUi runs on, and passRunning_ stays
// as it is.
void LinkService::dispose() {
  timer_.reset();
  withdrawTimer_.reset();
}

// Keeps at most one timer, the earliest asked for. With a pass due at 10000, a call at 5000 with a
// delay of 8000 would mean 13000 and changes nothing, while a call with delay 0 replaces the
// timer.
void LinkService::schedulePass(std::chrono::milliseconds delay) {
  int64_t due = parts_.timers->steadyMs() + delay.count();
  // Rounds that keep coming would otherwise push a due pass ever further out.
  if (timer_ && timerDueMs_ <= due) return;
  timerDueMs_ = due;
  timer_ = parts_.timers->start(delay, [this, alive = alive_] {
    if (!*alive) return;
    // Cleared before the pass starts: timerDueMs_ now lies in the past, and a timer_ still set
    // would make schedulePass take each later request for one already covered.
    timer_.reset();
    runPass();
  });
}

// Sets a flag and starts nothing by itself; the pass comes once settleAsks runs on the UI thread.
// Several asks before that fold into one pass.
void LinkService::askPassSoon() {
  std::lock_guard lock(askMutex_);
  askedSoon_ = true;
}

void LinkService::askPassLater() {
  std::lock_guard lock(askMutex_);
  askedLater_ = true;
}

// Takes all the asks in one locked step and acts on them after the lock is gone. The callbacks may
// call back into the service, and askMutex_ cannot be locked twice by one thread.
void LinkService::settleAsks() {
  bool soon = false;
  bool later = false;
  bool collect = false;
  bool collected = false;
  std::vector<AddedBatch> added;
  {
    std::lock_guard lock(askMutex_);
    std::swap(collected, collected_);
    std::swap(soon, askedSoon_);
    std::swap(later, askedLater_);
    std::swap(collect, askedCollect_);
    std::swap(added, pendingAdded_);
  }
  // When both were asked for, the immediate pass goes first and the later request then finds an
  // earlier timer and does nothing.
  if (soon) schedulePass(std::chrono::milliseconds(0));
  if (later) schedulePass(kDefaultDelay);
  if (collect) collectContributions();
  if (parts_.onAdded)
    for (const auto& batch : added)
      parts_.onAdded(batch);
  if (collected && parts_.onCollected) parts_.onCollected();
}

// Sets the earliest time for a retry but starts no timer; afterRound compares against it when the
// next sync round ends. One pass without failure resets the delay to zero, so the next failure
// begins at one minute again.
void LinkService::backOff(bool failed) {
  if (!failed) {
    retryDelay_ = std::chrono::milliseconds(0);
    retryAtMs_.reset();
    return;
  }
  retryDelay_ = std::clamp(retryDelay_ * 2, kMinRetry, kMaxRetry);
  retryAtMs_ = parts_.timers->nowMs() + retryDelay_.count();
}

// A changed library, a backoff that has run out or the first round since the start schedules a
// pass without looking further; a change does so even during backoff. Otherwise a check off the UI
// thread decides. With retryAtMs_ at 60000, a quiet round at 50000 goes to that check and one at
// 60000 schedules the pass.
void LinkService::afterRound(bool changed) {
  int64_t localNow = parts_.timers->nowMs();
  bool inBackoff = retryAtMs_ && localNow < *retryAtMs_;
  if (changed || (retryAtMs_ && !inBackoff) || !armed_) {
    armed_ = true;
    schedulePass();
    return;
  }
  // Filled by the work half and read by the done half. It stays false for both if the check throws
  // early, so a failed check starts nothing.
  auto decision = std::make_shared<std::pair<bool, bool>>(false, false);  // pass now, collect
  // Worked out here because contributionStartedMs_ belongs to the UI thread and the work below
  // runs off it.
  bool collectDue = !contributionStartedMs_ || localNow - *contributionStartedMs_ >= kContributionEveryMs;
  parts_.offUi(
      [this, decision, inBackoff, collectDue] {
        try {
          auto records = parts_.records->records();
          auto sweep = parts_.records->toSweep();
          // With no links and nothing to sweep, even the daily pass is skipped.
          if (records.empty() && sweep.empty()) return;
          int64_t now = parts_.serverNowMs();
          bool due = !sweep.empty();
          std::vector<const links::LinkConfig*> inbox;
          for (const auto& record : records) {
            if (record.state != links::LinkState::live || expired(record.config, now)) due = true;
            if (record.state == links::LinkState::live && record.config.add && record.config.add->on)
              inbox.push_back(&record.config);
          }
          // Looked at when nothing else has made a pass due. A pass collects contributions itself,
          // so a separate collection is left out when one was due already.
          if (!due && !inbox.empty()) {
            auto access = storedAccess();
            if (access && access->postUpload == true)
              for (const auto* config : inbox)
                if (parts_.engine->addWindowDue(*config)) due = true;
            decision->second = collectDue;
          }
          auto last = sync::db::getKv(*parts_.db, "linkLastPassMs");
          // A missing or unreadable stamp counts as 0, which makes the daily pass due at once.
          int64_t lastMs = last ? sync::db::parseDecimalInt(*last).value_or(0) : 0;
          decision->first = !inBackoff && (due || now - lastMs >= kDayMs);
        } catch (const std::exception&) {
          kLog.w("link check failed", std::current_exception());
        }
      },
      [this, alive = alive_, decision] {
        if (!*alive) return;
        if (decision->second) collectContributions();
        if (decision->first) schedulePass(std::chrono::milliseconds(0));
      });
}

// Works in three steps: mark the record, give the push a chance to spread the mark, then remove
// the objects. The callback must be callable, as finish calls it unchecked; it hears false when
// marking or removing failed, after another pass has been scheduled.
void LinkService::withdraw(const links::LinkRecord& record, std::function<void(bool removed)> done) {
  const std::string id = record.config.id;
  const bool hadInbox = record.config.add.has_value();
  // Three states: empty when the work did not get to its end, a null pointer when the mark was
  // written, and an exception when writing it failed. The first and the last both count as
  // failure.
  auto marked = std::make_shared<std::optional<std::exception_ptr>>();
  auto finish = [this, alive = alive_, done](bool removed) {
    if (!*alive) return;
    if (!removed) {
      kLog.w("withdrawal will be retried");
      schedulePass();
    }
    done(removed);
  };
  parts_.offUi(
      [this, id, marked] {
        try {
          parts_.records->markWithdrawn(id);
          *marked = nullptr;
        } catch (const std::exception&) {
          *marked = std::current_exception();
        }
      },
      [this, alive = alive_, id, hadInbox, marked, finish] {
        if (!*alive) return;
        // Without the stored mark nothing is deleted from the bucket, since other devices would
        // still take the link for a live one.
        if (!marked->has_value() || **marked) {
          finish(false);
          return;
        }
        // The marker reaches the other devices before any object goes; a slow round does not hold the
        // removal up for long.
        auto removing = std::make_shared<bool>(false);
        // Can be called by both the push callback and the timer, and the shared flag lets the
        // first one through. If the push answers after 2 seconds, the timer at 5 finds the flag
        // set and returns; without a push the removal starts right away.
        auto remove = [this, alive, id, hadInbox, removing, finish] {
          if (!*alive || *removing) return;
          *removing = true;
          auto removed = std::make_shared<bool>(false);
          parts_.offUi(
              [this, id, hadInbox, removed] {
                try {
                  parts_.engine->removeWithdrawn(id, hadInbox);
                  *removed = true;
                } catch (const std::exception&) {
                  kLog.w("removing a withdrawn link failed", std::current_exception());
                }
              },
              [this, alive, hadInbox, removed, finish] {
                if (!*alive) return;
                if (*removed && hadInbox) schedulePass(std::chrono::milliseconds(0));
                finish(*removed);
              });
        };
        withdrawTimer_ = parts_.timers->start(kWithdrawPushWait, remove);
        if (parts_.push)
          parts_.push([remove] { remove(); });
        else
          remove();
      });
}

// One collection at a time through this entry; a call while one runs is dropped, not queued.
void LinkService::collectContributions() {
  if (!parts_.contributions || contributionRunning_) return;
  contributionRunning_ = true;
  contributionStartedMs_ = parts_.timers->nowMs();
  auto round = std::make_shared<ContribRound>();
  parts_.offUi(
      [this, round] {
        try {
          *round = contributionPass();
        } catch (const std::exception&) {
          kLog.w("looking for added photos failed", std::current_exception());
        }
      },
      [this, alive = alive_, round] {
        if (!*alive) return;
        contributionRunning_ = false;
        tooMuchWaiting_ = round->tooMuchWaiting;
        // More waits: the next quiet round collects again at once.
        if (round->more) contributionStartedMs_.reset();
        // The work half left its results in the flags and in pendingAdded_; this call brings them
        // to onAdded, onCollected and the timer.
        settleAsks();
      });
}

// Collects one round and notes what the UI side must hear of. It can run inside a link pass and
// from a direct change at the same moment, so contribMutex_ lets one collection through at a time.
ContribRound LinkService::contributionPass() {
  if (!parts_.contributions) return {};
  ContribRound round;
  try {
    std::lock_guard lock(contribMutex_);
    round = parts_.contributions->collect(parts_.records->records());
  } catch (const std::exception&) {
    // A failed collection is its own: the link pass around it goes on to its daily check, unfailed.
    kLog.w("looking for added photos failed", std::current_exception());
    // Leaves before collected_ is set, so onCollected is not called for a failed round.
    return {};
  }
  // contribMutex_ was released with the try block, so the two locks are not held together here.
  std::lock_guard lock(askMutex_);
  collected_ = true;
  if (round.passSoon) askedSoon_ = true;
  for (const auto& added : round.added)
    pendingAdded_.push_back(added);
  return round;
}

void LinkService::settleContribs(const std::vector<ContribItem>& items) {
  if (!parts_.contributions || items.empty()) return;
  {
    // The lock must end with this block: contributionPass takes the same mutex, and locking it
    // again on this thread would hang.
    std::lock_guard lock(contribMutex_);
    parts_.contributions->finish(items);
  }
  contributionPass();
}

// Writes file by file, so a throw halfway leaves the earlier files written. Files for which
// writeMetadata reports no write are not counted: three ids with one such file give 2. An empty
// list returns 0 even when no library is open.
int64_t LinkService::keepUnreviewed(const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return 0;
  if (!parts_.writeMetadata) throw std::runtime_error("the library is not open");
  int64_t written = 0;
  for (const auto& id : fileIds)
    if (parts_.writeMetadata(id, [](const Json& metadata) { return keptContribPatch(metadata); })) ++written;
  return written;
}

void LinkService::removeUnreviewed(const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  if (!parts_.trashFiles) throw std::runtime_error("the library is not open");
  parts_.trashFiles(fileIds);
}

std::map<std::string, ContribBatch> LinkService::pendingContribs() const {
  if (!parts_.inbox) return {};
  return parts_.inbox->pending();
}

// Holds contribMutex_ so that no collection changes the batches meanwhile. A pass is asked for
// even when nothing was taken back.
int64_t LinkService::takeBack(const std::string& linkId, int64_t ms) {
  if (!parts_.contributions) return 0;
  int64_t taken;
  {
    std::lock_guard lock(contribMutex_);
    taken = parts_.contributions->takeBack(linkId, ms);
  }
  askPassSoon();
  return taken;
}

// Calls made during a pass fold into a single follow-up, however many there are. That one goes
// through schedulePass with the default delay and does not wait for the backoff.
void LinkService::runPass() {
  if (passRunning_) {
    passAgain_ = true;
    return;
  }
  passRunning_ = true;
  auto result = std::make_shared<PassResult>();
  parts_.offUi([this, result] { *result = passBody(); },
               [this, alive = alive_, result] {
                 if (!*alive) return;
                 passRunning_ = false;
                 backOff(result->failed);
                 if (passAgain_) {
                   passAgain_ = false;
                   schedulePass();
                 }
                 settleAsks();
               });
}

// The order matters: the page goes out first, ended links are emptied next, and then the engine
// gets the ids that were drained. Without stored access the engine still runs, with an empty
// access. Exceptions end here as a failed result, which backOff turns into a delay.
LinkService::PassResult LinkService::passBody() {
  PassResult result;
  try {
    auto access = storedAccess();
    if (access) {
      // Caught separately so that a page that cannot be uploaded does not stop the pass; access
      // then keeps its old value and the next pass tries again.
      try {
        access = ensureViewerPage(*access);
      } catch (const std::exception&) {
        kLog.w("the new page did not go out yet", std::current_exception());
      }
    }
    auto ended = endedWithInbox();
    std::set<std::string> drained;
    if (!ended.empty()) drained = drainInboxes(ended);
    int retry = parts_.engine->pass(access, drained, [](const std::string&, std::exception_ptr error) {
      kLog.w("a link failed in the pass", error);
    });
    // Ended links whose inbox could not be emptied. With three ended and two drained, one is kept,
    // and the pass counts as failed so that it is retried.
    int kept = 0;
    for (const auto& id : ended)
      if (!drained.contains(id)) ++kept;
    result.failed = retry >= 1 || kept > 0;
    if (retry > 0) kLog.w("link pass: " + std::to_string(retry) + " links will be retried");
    if (kept > 0) kLog.w("link pass: " + std::to_string(kept) + " ended links keep their uploads for now");
    // Stamped even when some links failed, as the backoff brings those back. If the engine throws,
    // the stamp stays old.
    parts_.db->putKv("linkLastPassMs", std::to_string(parts_.serverNowMs()));
    contributionPass();
    dailyCheck(access);
  } catch (const std::exception&) {
    result.failed = true;
    kLog.w("link pass failed", std::current_exception());
  }
  return result;
}

std::optional<links::LinkAccess> LinkService::storedAccess() const {
  if (!parts_.publicAccess) return std::nullopt;
  return parts_.records->linkAccess(parts_.publicAccess->bucketId());
}

// Does not filter by state or expiry, so copies under links that have ended are listed as well
// while their records are returned.
std::vector<std::string> LinkService::copiesOf(const std::string& fileId) const {
  std::vector<links::LinkConfig> configs;
  for (auto& record : parts_.records->records())
    configs.push_back(std::move(record.config));
  if (configs.empty()) return {};
  return parts_.engine->slotKeys(fileId, configs);
}

// Uploads first and records the version after, so a failed upload leaves the old number and the
// next call tries again. When an upload is needed, publicAccess must be set.
links::LinkAccess LinkService::ensureViewerPage(const links::LinkAccess& access) {
  if (access.pages > 15) return access;
  auto [page, worker] = parts_.viewerAssets();
  parts_.engine->putViewer(page, worker, access);
  links::LinkAccess next = access.withPages(kViewerVersion);
  parts_.records->saveAccess(parts_.publicAccess->bucketId(), next);
  kLog.i("page 16 is out for every link");
  return next;
}

links::LinkCheckResult LinkService::check(const links::LinkConfig& config) {
  if (!parts_.publicAccess || !storedAccess())
    return links::LinkCheckResult{.problem = links::LinkProblem::noPublicAccess};
  auto result = parts_.access->checkLink(config, parts_.pageDigest);
  const std::string bucket = parts_.publicAccess->bucketId();
  if (!result.problem) {
    // A link that answers clears the remembered trouble, except for these two problems: one link
    // working does not show that the bucket is no longer open or listable.
    auto trouble = parts_.records->trouble(bucket);
    if (trouble && trouble->problem != links::LinkProblem::bucketOpen &&
        trouble->problem != links::LinkProblem::anonymousList)
      parts_.records->setTrouble(bucket, std::nullopt);
  }
  // A page that is not ours (changed in the bucket by someone else) is put out again like a missing one.
  if (result.problem == links::LinkProblem::pageMissing || result.pageMatches == false) {
    // Page version 0 is below the limit in ensureViewerPage, so the pass asked for here uploads
    // the page again.
    if (auto access = storedAccess()) parts_.records->saveAccess(bucket, access->withPages(0));
    askPassSoon();
  }
  return result;
}

// Checks one link a day, the newest live one; access only has to be present. The stamp is written
// after the check, so a check that throws, or a day without a live link, leaves it due for the
// next pass.
void LinkService::dailyCheck(const std::optional<links::LinkAccess>& access) {
  if (!access) return;
  auto last = sync::db::getKv(*parts_.db, "linkLastCheckMs");
  int64_t lastMs = last ? sync::db::parseDecimalInt(*last).value_or(0) : 0;
  int64_t now = parts_.serverNowMs();
  if (now - lastMs < kDayMs) return;
  std::optional<links::LinkConfig> newest;
  for (const auto& record : parts_.records->records())
    if (record.state == links::LinkState::live && !expired(record.config, now) &&
        (!newest || record.config.createdMs > newest->createdMs))
      newest = record.config;
  if (!newest) return;
  check(*newest);
  parts_.db->putKv("linkLastCheckMs", std::to_string(now));
}

// Builds the link with its own random id and keys, saves it and publishes it. A collection id
// makes it an album and target.fileIds is then ignored. If publishing throws, the record is
// already stored and the error reaches the caller.
LinkCreated LinkService::create(const LinkTarget& target, const ShareOptions& options,
                                const links::LinkAccess& given, const links::LinkProgressFn& onProgress) {
  links::LinkAccess access = ensureViewerPage(given);
  links::LinkConfig config;
  config.id = toHex(crypto::randomBytes(16));
  config.key = crypto::randomBytes(32);
  config.nameKey = crypto::randomBytes(32);
  config.title = options.title;
  config.createdMs = parts_.serverNowMs();
  config.originals = options.originals;
  config.viewer = kViewerVersion;
  if (target.collectionId) {
    config.kind = links::LinkKind::album;
    config.collectionId = target.collectionId;
    config.subAlbums = options.subAlbums;
  } else {
    config.kind = links::LinkKind::selection;
    config.fileIds = target.fileIds;
  }
  config.expiresMs = options.expiresMs;
  config.details = options.details;
  // The place needs the details: with details off and place on, false is stored.
  config.place = options.details && options.place;
  if (options.add) {
    config.add = links::LinkAdd::create();
    config.add->autoAdd = false;
  }
  if (options.password) {
    Bytes salt = crypto::randomBytes(16);
    config.salt = salt;
    // The lock goes out before the config that names it.
    parts_.engine->putLock(config, parts_.crypto->lockKey(config.key, *options.password, salt), access);
  }
  parts_.records->save(config);
  auto outcome = parts_.engine->publish(config, access, true, onProgress);
  if (config.add) {
    // This runs off the UI thread, so the collection is only asked for here and starts with the
    // next settleAsks.
    std::lock_guard lock(askMutex_);
    askedCollect_ = true;
  }
  return LinkCreated{config, outcome};
}

// Asks whether the link has an add part at all, not whether it is switched on, because uploads
// from earlier may still wait there.
std::vector<std::string> LinkService::endedWithInbox() const {
  int64_t now = parts_.serverNowMs();
  std::vector<std::string> out;
  for (const auto& record : parts_.records->records())
    if (record.config.add && (record.state != links::LinkState::live || expired(record.config, now)))
      out.push_back(record.config.id);
  return out;
}

// Repeats rounds while they get further, and returns the given ids that were emptied. It stops
// when all are drained, when a round adds none of them or when no more waits. For A, B and C, a
// first round that drains A and a second that drains nothing new end with just A.
std::set<std::string> LinkService::drainInboxes(const std::vector<std::string>& ids) {
  std::set<std::string> drained;
  if (!parts_.contributions) return drained;
  while (true) {
    ContribRound round = contributionPass();
    size_t before = drained.size();
    for (const auto& id : ids)
      if (round.drained.contains(id)) drained.insert(id);
    if (drained.size() == ids.size() || drained.size() == before || !round.more) break;
  }
  return drained;
}

// Tells a change that failed before it was stored from one that was stored but not finished. The
// predicate looks at the record as it is now: if it matches, the caller gets LinkChangePending
// with the stored configuration, otherwise the original error.
links::LinkConfig LinkService::runChange(const std::string& id,
                                         const std::function<bool(const links::LinkConfig&)>& stored,
                                         const std::function<links::LinkConfig()>& action) {
  try {
    return action();
  } catch (const std::exception&) {
    auto error = std::current_exception();
    std::optional<links::LinkRecord> record;
    try {
      // If the record cannot be read either, the caller gets the action's error and not this
      // second one.
      record = parts_.records->byId(id);
    } catch (const std::exception&) {
      std::rethrow_exception(error);
    }
    if (record && stored(record->config)) {
      askPassSoon();
      throw LinkChangePending(error, record->config);
    }
    throw;
  }
}

std::optional<links::LinkConfig> LinkService::setPassword(const links::LinkConfig& config,
                                                          const std::string& password) {
  auto access = storedAccess();
  if (!access) return std::nullopt;
  // Every new password gets a new key: the old lock's key then opens nothing of the link.
  Bytes key = crypto::randomBytes(32);
  Bytes salt = crypto::randomBytes(16);
  Bytes lock = parts_.crypto->lockKey(key, password, salt);
  access = ensureViewerPage(*access);
  links::LinkConfig current = config;
  current.viewer = kViewerVersion;
  // The key is freshly random, so finding it in the stored record proves that this very change was
  // saved.
  return runChange(
      config.id, [&](const links::LinkConfig& stored) { return stored.key == key; },
      [&] { return parts_.engine->rekey(current, key, salt, lock, *access); });
}

std::optional<links::LinkConfig> LinkService::removePassword(const links::LinkConfig& config) {
  auto access = storedAccess();
  if (!access) return std::nullopt;
  access = ensureViewerPage(*access);
  links::LinkConfig current = config;
  current.viewer = kViewerVersion;
  // Adding without review needs a password.
  if (current.add) current.add->autoAdd = false;
  // A link carries a salt while it has a password, so a stored record without one shows that the
  // removal was saved.
  return runChange(
      config.id, [](const links::LinkConfig& stored) { return !stored.salt; },
      [&] { return parts_.engine->dropLock(current, *access); });
}

ShareSummary LinkService::summary(const LinkTarget& target, bool subAlbums) const {
  if (!parts_.summary) return {};
  return parts_.summary(target, subAlbums);
}

links::LinkProbeResult LinkService::probe() {
  return parts_.access->probeAccess();
}

links::LinkProbeResult LinkService::applyPolicy(const links::LinkProbeNeedsPolicy& needs) {
  return parts_.access->applyPolicy(needs);
}

links::LinkProbeResult LinkService::policyNeed() {
  return parts_.access->checkPolicy();
}

void LinkService::takeBackPolicy() {
  parts_.access->takeBackPolicy();
}

// Ends early with no links checked when the probe does not report the bucket ready. Otherwise it
// may queue links for republishing and then asks after live links, newest first.
LinkBucketTest LinkService::testBucket() {
  LinkBucketTest out;
  out.probe = probe();
  auto* ready = std::get_if<links::LinkProbeReady>(&out.probe);
  if (!ready) return out;
  auto records = parts_.records->records();
  if (ready->access.partCopy == true) {
    bool asked = false;
    for (const auto& record : records)
      if (record.state == links::LinkState::live && record.report.skipped > 0 &&
          record.report.skipReason == links::LinkSkipReason::noPartCopy) {
        // Its originals can go in now: the next pass publishes it in full.
        sync::db::deleteKv(*parts_.db, "linkDigest/" + record.config.id);
        asked = true;
      }
    // One pass serves all the links whose digest was deleted above.
    if (asked) askPassSoon();
  }
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.config.createdMs > b.config.createdMs; });
  int64_t now = parts_.serverNowMs();
  for (const auto& record : records) {
    // Counts answers, not attempts: a check that throws is logged and skipped, so with three such
    // failures up to thirteen links are tried.
    if (out.checked >= 10) break;
    if (record.state != links::LinkState::live || expired(record.config, now)) continue;
    try {
      auto result = check(record.config);
      ++out.checked;
      // Keeps the first problem met, which is that of the newest link that has one.
      if (result.problem && !out.problem) {
        out.problem = result.problem;
        out.detail = result.providerSaid;
      }
    } catch (const std::exception&) {
      kLog.w("asking after a link failed in the bucket test", std::current_exception());
    }
  }
  return out;
}

// Expects the configuration to be saved already, since LinkChangePending tells the caller that the
// change is stored and a pass will finish it.
links::LinkOutcome LinkService::publishChanged(const links::LinkConfig& config,
                                               const links::LinkAccess& access) {
  try {
    return parts_.engine->publish(config, access, true);
  } catch (const std::exception&) {
    askPassLater();
    throw LinkChangePending(std::current_exception(), config);
  }
}

void LinkService::republish(const links::LinkConfig& config) {
  auto access = storedAccess();
  // Without an address the next pass that has one publishes the saved change.
  if (!access) return;
  publishChanged(config, *access);
}

// Publishes the link as recorded and saves nothing; a failure reaches the caller without a pass
// being asked for.
std::optional<links::LinkOutcome> LinkService::syncLink(const links::LinkRecord& record) {
  auto access = storedAccess();
  if (!access) return std::nullopt;
  return parts_.engine->publish(record.config, *access, true);
}

// The configuration saved is a full copy of the one in the given record with the title replaced,
// so the record should be a current one. The other setters work the same way.
void LinkService::setTitle(const links::LinkRecord& record, const std::string& title) {
  links::LinkConfig config = record.config;
  config.title = title;
  parts_.records->save(config);
  republish(config);
}

// No value takes the expiry off the link.
void LinkService::setExpiry(const links::LinkRecord& record, std::optional<int64_t> expiresMs) {
  links::LinkConfig config = record.config;
  config.expiresMs = expiresMs;
  parts_.records->save(config);
  republish(config);
}

void LinkService::setDetails(const links::LinkRecord& record, bool details, bool place) {
  links::LinkConfig config = record.config;
  config.details = details;
  config.place = details && place;
  parts_.records->save(config);
  republish(config);
}

std::optional<links::LinkOutcome> LinkService::setAdd(const links::LinkRecord& record, bool on) {
  auto access = storedAccess();
  if (!access) return std::nullopt;
  links::LinkConfig config = record.config;
  // Empties the inbox before switching off. Rounds go on until this link is drained or no more
  // waits; in the latter case nothing has been saved and adding stays on. tooMuch stays true once
  // any round reported it.
  if (!on && config.add && parts_.contributions) {
    bool tooMuch = false;
    bool drained = false;
    while (!drained) {
      ContribRound round = contributionPass();
      tooMuch = tooMuch || round.tooMuchWaiting;
      drained = round.drained.contains(config.id);
      if (!round.more) break;
    }
    if (!drained) throw LinkInboxNotCollected(tooMuch);
    // The drain may have changed the link: go on from what is stored now.
    if (auto fresh = parts_.records->byId(config.id)) config = fresh->config;
  }
  // A link that had adding before keeps its add part, so switching off and on again does not make
  // new keys.
  if (on && !config.add) config.add = links::LinkAdd::create();
  // Switching off what was never there changes nothing: an empty outcome comes back and nothing is
  // saved or published.
  if (!config.add) return links::LinkOutcome{};
  config.add->on = on;
  parts_.records->save(config);
  try {
    return parts_.engine->publish(config, *access, true);
  } catch (const std::exception&) {
    auto error = std::current_exception();
    if (on) {
      // Friends were never told they may send: the link stays as it was.
      config.add->on = false;
      try {
        parts_.records->save(config);
      } catch (const std::exception&) {
        kLog.w("could not switch adding photos back off", std::current_exception());
      }
      std::rethrow_exception(error);
    }
    // Here the switch-off is already saved, so it stands and a pass publishes it later.
    askPassLater();
    throw LinkChangePending(error, config);
  }
}

std::optional<links::LinkOutcome> LinkService::setAutoAdd(const links::LinkRecord& record, bool on) {
  auto access = storedAccess();
  if (!access || !record.config.add) return std::nullopt;
  links::LinkConfig config = record.config;
  config.add->autoAdd = on;
  parts_.records->save(config);
  return publishChanged(config, *access);
}

// The new setting stays saved when publishing fails. The caller then gets the original error
// instead of LinkChangePending, with a pass asked for all the same.
std::optional<links::LinkOutcome> LinkService::setOriginals(const links::LinkRecord& record, bool on,
                                                            const links::LinkProgressFn& onProgress) {
  auto access = storedAccess();
  if (!access) return std::nullopt;
  links::LinkConfig config = record.config;
  config.originals = on;
  parts_.records->save(config);
  try {
    return parts_.engine->publish(config, *access, true, onProgress);
  } catch (const std::exception&) {
    askPassLater();
    throw;
  }
}

}  // namespace ombrel
