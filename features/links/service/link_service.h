#pragma once
// Keeps every shared link in step with the library and the bucket without the user's help: link passes
// after sync rounds and on a timer, with backoff after failures, the daily check of one link, and the
// changes of a link's password. Its state lives on the UI thread; the blocking work runs off it.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core_links/src/access/link_access_service.h"
#include "core_links/src/engine/link_engine.h"
#include "core_links/src/records/link_records.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/links/contrib/contrib_inbox.h"
#include "features/links/contrib/link_contributions.h"
#include "features/links/state/share_form.h"

namespace ombrel {

// The change was saved but the bucket did not take it yet: a pass finishes it.
class LinkChangePending : public std::runtime_error {
 public:
  LinkChangePending(std::exception_ptr error, links::LinkConfig stored)
      : std::runtime_error("link change pending"), error_(std::move(error)), stored_(std::move(stored)) {}
  const std::exception_ptr& error() const { return error_; }
  const links::LinkConfig& stored() const { return stored_; }

 private:
  std::exception_ptr error_;
  links::LinkConfig stored_;
};

// Friends' uploads stay on: what waits under the link could not be collected first, and turning them off
// would delete it unopened.
class LinkInboxNotCollected : public std::runtime_error {
 public:
  explicit LinkInboxNotCollected(bool tooMuchWaiting)
      : std::runtime_error("link inbox not collected"), tooMuchWaiting_(tooMuchWaiting) {}
  // More waits than this device opens before its owner looked at it.
  bool tooMuchWaiting() const { return tooMuchWaiting_; }

 private:
  bool tooMuchWaiting_;
};

// What a new link shares: an album (with its sub-albums when asked) or chosen files.
struct LinkTarget {
  std::optional<std::string> collectionId;
  std::vector<std::string> fileIds;
};
struct ShareOptions {
  std::string title;
  bool subAlbums = true;
  bool originals = false;
  std::optional<std::string> password;
  bool add = false;
  bool details = true;
  bool place = false;
  std::optional<int64_t> expiresMs;
};
struct LinkCreated {
  links::LinkConfig config;
  links::LinkOutcome outcome;
};
// The bucket test's answer: the probe, how many links answered a check, and the first problem one found.
struct LinkBucketTest {
  links::LinkProbeResult probe;
  int checked = 0;
  std::optional<links::LinkProblem> problem;
  std::optional<std::string> detail;
};

class LinkService {
 public:
  // Runs `work` off the UI thread, then `done` on it (also when `work` threw).
  using OffUi = std::function<void(std::function<void()> work, std::function<void()> done)>;
  struct Parts {
    UiTimers* timers = nullptr;
    OffUi offUi;
    std::shared_ptr<const links::AppLinkRecords> records;
    std::shared_ptr<links::LinkEngine> engine;
    std::shared_ptr<links::LinkAccessService> access;
    storage::PublicAccess* publicAccess = nullptr;  // none: the link store serves no links
    std::shared_ptr<storage::ObjectStore> store;    // the link store
    const links::LinkCrypto* crypto = nullptr;
    std::shared_ptr<sync::db::LibraryDb> db;
    std::function<int64_t()> serverNowMs;
    // The viewer page and its service worker, as the app ships them.
    std::function<std::pair<Bytes, Bytes>()> viewerAssets;
    links::LinkChecker::PageDigest pageDigest;
    std::shared_ptr<LinkContributions> contributions;  // none: no contribution passes
    std::shared_ptr<const ContribInbox> inbox;         // none: nothing waits for review
    // Pushes this device's changes to the home store; calls back when the round ended. None: no push.
    std::function<void(std::function<void()> pushed)> push;
    // Tells of uploads added without asking; its Undo takes them back.
    std::function<void(const AddedBatch&)> onAdded;
    // What a new link over the target would share; blocking.
    std::function<ShareSummary(const LinkTarget& target, bool subAlbums)> summary;
    // Lays a change over one file's metadata; whether it wrote. Blocking.
    std::function<bool(const std::string& fileId,
                       const std::function<std::optional<Json>(const Json&)>& change)>
        writeMetadata;
    // UI thread, after a contribution round: what waits for review may have changed.
    std::function<void()> onCollected;
    // Moves the files and the other halves of their pairs to the trash, together. Blocking.
    std::function<void(const std::vector<std::string>& fileIds)> trashFiles;
  };
  static constexpr std::chrono::milliseconds kDefaultDelay{8000};

  explicit LinkService(Parts parts);
  ~LinkService();
  LinkService(const LinkService&) = delete;
  LinkService& operator=(const LinkService&) = delete;

  // UI thread. A pass within `delay`; a pass already due sooner stays due then.
  void schedulePass(std::chrono::milliseconds delay = kDefaultDelay);
  // UI thread, at the end of every sync round; never fails.
  void afterRound(bool changed);
  // UI thread: one pass; while one runs, one more afterwards.
  void runPass();
  // UI thread: marks the link withdrawn, pushes that (waiting at most 5 s), then removes its objects;
  // `done` hears whether the bucket took all of it. What it did not take a later pass removes.
  void withdraw(const links::LinkRecord& record, std::function<void(bool removed)> done);
  // UI thread: a contribution pass unless one is under way.
  void collectContributions();
  void dispose();
  // UI thread, after blocking work of this service: the passes that work asked for are scheduled.
  void settleAsks();
  void setOnAdded(std::function<void(const AddedBatch&)> onAdded) { parts_.onAdded = std::move(onAdded); }

  bool passRunning() const { return passRunning_; }
  std::chrono::milliseconds retryDelay() const { return retryDelay_; }

  // Blocking, off the UI thread.
  std::optional<links::LinkAccess> storedAccess() const;
  // The keys of a file's copies in every link, none without links; errors of the records and the engine
  // reach the caller.
  std::vector<std::string> copiesOf(const std::string& fileId) const;
  const std::shared_ptr<storage::ObjectStore>& store() const { return parts_.store; }
  links::LinkAccess ensureViewerPage(const links::LinkAccess& access);
  // Checks one link as a stranger would; what it finds wrong with the bucket is remembered. A page that is
  // missing or not ours is put out again by a pass at once.
  links::LinkCheckResult check(const links::LinkConfig& config);
  // A new link key and salt with every password, so whoever knew the old password keeps nothing; the
  // published copies keep their names. None without stored access.
  std::optional<links::LinkConfig> setPassword(const links::LinkConfig& config, const std::string& password);
  std::optional<links::LinkConfig> removePassword(const links::LinkConfig& config);
  // The action's result; when it failed after the change was stored, a pass is asked for and
  // LinkChangePending is thrown.
  links::LinkConfig runChange(const std::string& id,
                              const std::function<bool(const links::LinkConfig&)>& stored,
                              const std::function<links::LinkConfig()>& action);
  // What a link over the target would share.
  ShareSummary summary(const LinkTarget& target, bool subAlbums) const;
  // Makes the link, stores it and publishes it; store errors fail the call.
  LinkCreated create(const LinkTarget& target, const ShareOptions& options, const links::LinkAccess& access,
                     const links::LinkProgressFn& onProgress = nullptr);
  std::vector<std::string> endedWithInbox() const;
  std::set<std::string> drainInboxes(const std::vector<std::string>& ids);
  void dailyCheck(const std::optional<links::LinkAccess>& access);
  // The owner added or discarded these: they go from the device and the bucket, then the inbox is looked
  // at again.
  void settleContribs(const std::vector<ContribItem>& items);
  // Files that joined an album without asking: kept, they lose the "new" mark (how many were written);
  // removed, they go to the trash with the other halves of their pairs. Blocking.
  int64_t keepUnreviewed(const std::vector<std::string>& fileIds);
  void removeUnreviewed(const std::vector<std::string>& fileIds);
  // What waits for review, by link; blocking.
  std::map<std::string, ContribBatch> pendingContribs() const;
  // Takes an automatic batch back while it is the link's last one; how many uploads that took back.
  int64_t takeBack(const std::string& linkId, int64_t ms);

  // Blocking, off the UI thread: the bucket's side for the dialogs. What they find is remembered as the
  // bucket's state.
  links::LinkProbeResult probe();
  links::LinkProbeResult applyPolicy(const links::LinkProbeNeedsPolicy& needs);
  links::LinkProbeResult policyNeed();
  void takeBackPolicy();
  // Probes, and when the bucket is ready checks the newest live links until 10 answered.
  LinkBucketTest testBucket();

  // Blocking, off the UI thread: one link's changes. Each saves the changed configuration first, so a
  // publication that fails loses nothing: a pass is asked for and LinkChangePending says so.
  void republish(const links::LinkConfig& config);
  // None without stored access.
  std::optional<links::LinkOutcome> syncLink(const links::LinkRecord& record);
  void setTitle(const links::LinkRecord& record, const std::string& title);
  void setExpiry(const links::LinkRecord& record, std::optional<int64_t> expiresMs);
  // The place is shared only together with the details.
  void setDetails(const links::LinkRecord& record, bool details, bool place);
  // Turning off collects what waits first (LinkInboxNotCollected when it cannot); turning on gives a link
  // without contributions a fresh key pair. A failed publication of turning on saves it off again and
  // fails as it failed. None without stored access.
  std::optional<links::LinkOutcome> setAdd(const links::LinkRecord& record, bool on);
  // None without stored access or without contributions on the link.
  std::optional<links::LinkOutcome> setAutoAdd(const links::LinkRecord& record, bool on);
  // A failed publication asks for a pass and fails as it failed. None without stored access.
  std::optional<links::LinkOutcome> setOriginals(const links::LinkRecord& record, bool on,
                                                 const links::LinkProgressFn& onProgress = nullptr);

 private:
  struct PassResult {
    bool failed = false;
  };
  PassResult passBody();
  ContribRound contributionPass();
  void backOff(bool failed);
  // From any thread: the UI side asks for a pass at once, or after the default delay.
  void askPassSoon();
  void askPassLater();
  links::LinkOutcome publishChanged(const links::LinkConfig& config, const links::LinkAccess& access);

  Parts parts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<OneShotTimer> timer_;
  std::unique_ptr<OneShotTimer> withdrawTimer_;
  int64_t timerDueMs_ = 0;
  bool passRunning_ = false;
  bool passAgain_ = false;
  bool armed_ = false;
  std::chrono::milliseconds retryDelay_{0};
  std::optional<int64_t> retryAtMs_;
  bool contributionRunning_ = false;
  std::optional<int64_t> contributionStartedMs_;
  bool tooMuchWaiting_ = false;
  std::mutex contribMutex_;
  std::mutex askMutex_;
  bool askedSoon_ = false;
  bool askedLater_ = false;
  bool askedCollect_ = false;
  bool collected_ = false;
  std::vector<AddedBatch> pendingAdded_;
};

}  // namespace ombrel
