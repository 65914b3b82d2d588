/*
 * Runs the pull side of a sync round: it gathers the devices from the index, the bucket listing
 * and the head tags kept in memory, loads a snapshot when one is needed, then applies the logs and
 * ends with snapshot and janitor work. `headTags_`, `recordTags_` and the time of the last full
 * listing outlive the round and let it skip what has not changed. A log that asks for a rebuild
 * sends the whole pass round again over the new index.
 */
#include <algorithm>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

// Device ids in the order first added, each once.
class DeviceSet {
 public:
  void add(const std::string& deviceId) {
    if (!deviceId.empty() && seen_.insert(deviceId).second) order_.push_back(deviceId);
  }
  template <class C>
  void addAll(const C& ids) {
    for (const auto& id : ids)
      add(id);
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::set<std::string> seen_;
};

}  // namespace

// This device comes first, then the rows by creation time, with ties left in query order, then
// devices known only by a cursor. `pullInRound` visits in this order.
std::vector<std::string> SyncEngine::knownDevices() {
  DeviceSet devices;
  devices.add(deviceId_);
  auto rows = db::allDevices(db_);
  std::stable_sort(rows.begin(), rows.end(), [](const db::DeviceRow& a, const db::DeviceRow& b) {
    return a.createdMs() < b.createdMs();
  });
  for (const auto& row : rows)
    devices.add(row.id());
  db_.call([&](db::DbContext& context) {
    for (auto& row : context.select("SELECT \"device_id\" FROM \"sync_cursors\" ORDER BY \"device_id\""))
      devices.add(db::convertText(row["device_id"]));
  });
  return devices.order();
}

std::vector<std::string> SyncEngine::opLogDevices(SyncReport& report) {
  std::vector<std::string> devices;
  try {
    for (const auto& prefix : listAllPrefixes(store_, "ops/")) {
      if (prefix.size() < 6 || prefix.rfind("ops/", 0) != 0) continue;
      // Cuts the four characters of "ops/" and the closing slash: "ops/ab/" has 7, so 7 - 5 = 2
      // are taken from position 4, giving "ab".
      std::string device = prefix.substr(4, prefix.size() - 5);
      if (!device.empty()) devices.push_back(device);
    }
  } catch (const storage::StoreException& failure) {
    report.errors.push_back("op prefix listing: " + failure.brief());
    // Names found before the failure are dropped as well, so the caller gets a whole list or none.
    return {};
  }
  return devices;
}

void SyncEngine::publishHeadIfBehind() {
  int64_t lastOwn = db::readKvInt(db_, "lastOwnSeq", 0);
  // The defaults differ on purpose: with neither value stored, 0 > -1 holds and a head is written
  // even for a device that has pushed nothing.
  if (lastOwn > db::readKvInt(db_, "headSeq", -1)) writeHead(lastOwn);
}

bool SyncEngine::rebuild() {
  // What this device wrote must be in the bucket before the library is wiped.
  pushInRound();
  if (!steps_.rebuildFromSnapshot) return false;
  tally_.rebuilding = true;
  if (!steps_.rebuildFromSnapshot(*this)) {
    tally_.rebuilding = false;
    return false;
  }
  // These were derived from the index that has just been replaced. Without head tags no device can
  // pass as unchanged on the strength of batches the old index had applied.
  revocationCache_.reset();
  snapshotCursors_.reset();
  headTags_.clear();
  forceFullListing_ = true;
  return true;
}

// Keeps a tag only for a device whose log is known to be read up to it. With a and b both listed
// at tag 2 and only a in `fine`, a moves to 2 and b loses its old tag, so the next round visits b
// again. Without a listing the tags stay as they are.
void SyncEngine::rememberHeadTags(const std::optional<DeviceListing>& listing,
                                  const std::set<std::string>& fine, const std::set<std::string>& unchanged,
                                  bool troubled, bool fullListing, int64_t now) {
  if (listing) {
    for (const auto& device : fine) {
      auto head = listing->heads.find(device);
      if (head != listing->heads.end())
        headTags_[device] = head->second;
      else
        headTags_.erase(device);
    }
    for (auto it = headTags_.begin(); it != headTags_.end();)
      it = fine.count(it->first) || unchanged.count(it->first) ? std::next(it) : headTags_.erase(it);
  }
  if (fullListing) {
    lastFullListingMs_ = now;
    forceFullListing_ = false;
  } else if (troubled) {
    // A partial round that met trouble makes the next one list in full.
    forceFullListing_ = true;
  }
}

// The steps depend on their order: the own key and head go out before the listing, the snapshot is
// loaded before any log is read, and tidying waits for the outcome of the pull.
SyncReport SyncEngine::pullInRound() {
  recordIdentity();
  SyncReport report;
  snapshotCursors_.reset();
  pins_.clear();
  revocationCache_.reset();
  tally_ = SyncRoundTally{};
  reportPhase(SyncPhase::checking);

  // Trouble with the signing key does not stop the pull. A changed or unavailable key only bars
  // this device from writing a snapshot at the end.
  bool snapshotsAllowed = true;
  if (signing_) {
    try {
      publishSigningKey();
    } catch (const storage::StoreException& failure) {
      report.errors.push_back("signing: " + failure.brief());
    } catch (const SigningKeyChanged&) {
      report.errors.push_back("signing: key changed");
      snapshotsAllowed = false;
    } catch (const SigningUnavailable&) {
      snapshotsAllowed = false;
    } catch (...) {
      engine::rethrowIfFatal(std::current_exception());
      report.errors.push_back("signing: key unavailable");
      snapshotsAllowed = false;
    }
  }
  publishHeadIfBehind();

  std::optional<DeviceListing> listing;
  if (steps_.listDevices) listing = steps_.listDevices(*this, report);
  int64_t now = nowMs();
  bool loadNeeded = snapshotLoadPending() || db::isBlankIndex(db_);
  // A negative difference means the clock was set back; the last listing then counts as stale,
  // rather than as recent until the clock catches up.
  bool recentlyListed = lastFullListingMs_ && now - *lastFullListingMs_ >= 0 &&
                        now - *lastFullListingMs_ < tuning_.fullListingIntervalMs;
  bool fullListing = forceFullListing_ || !listing || loadNeeded || !recentlyListed;

  DeviceSet devices;
  devices.addAll(knownDevices());
  if (listing) {
    devices.addAll(listing->records);
    for (const auto& [device, tag] : listing->heads)
      devices.add(device);
  }
  // A device with a remembered head is visited even when the listing no longer shows that head.
  for (const auto& [device, tag] : headTags_)
    devices.add(device);
  if (fullListing) devices.addAll(opLogDevices(report));

  if (steps_.noteNewDevices) {
    // A copy, so that a device seen only in a notice is reported as new without being added to the
    // visit. The id is what follows the first slash, "x/ab" giving "ab"; without a slash, `npos` +
    // 1 wraps to 0 and the whole name is used.
    DeviceSet seen = devices;
    if (listing)
      for (const auto& [name, tag] : listing->notices)
        seen.add(name.substr(name.find('/') + 1));
    steps_.noteNewDevices(*this, seen.order(), now);
  }
  if (listing) {
    if (steps_.readRevocationNotices) steps_.readRevocationNotices(*this, listing->notices);
    if (steps_.republishRevocations) {
      std::vector<std::string> names;
      for (const auto& [name, tag] : listing->notices)
        names.push_back(name);
      steps_.republishRevocations(*this, names);
    }
  }

  // Skipping needs a tag on both sides and the two equal. A device without a listed head is
  // visited, and a full listing skips nobody.
  std::set<std::string> unchanged;
  if (!fullListing && listing) {
    for (const auto& device : devices.order()) {
      auto head = listing->heads.find(device);
      auto known = headTags_.find(device);
      if (head != listing->heads.end() && known != headTags_.end() && head->second == known->second)
        unchanged.insert(device);
    }
  }

  // Lines reported up to here, such as a signing problem, do not count as trouble of the pull: the
  // later checks look only at what is added after this mark.
  size_t mark = report.errors.size();
  if (loadNeeded && steps_.bootstrapFromSnapshot) {
    try {
      steps_.bootstrapFromSnapshot(*this);
    } catch (...) {
      report.errors.push_back(engine::problemLine("snapshot bootstrap", std::current_exception(),
                                                  "malformed snapshot", "undecryptable snapshot"));
    }
    // The snapshot may have brought revocations into the index.
    revocationCache_.reset();
  }
  // Logs must not be applied over an index still waiting for its snapshot. Leaving here also keeps
  // the head tags and the listing time untouched.
  if (snapshotLoadPending()) return report;

  for (const auto& device : devices.order()) {
    if (device == deviceId_) continue;
    if (listing && !listing->records.count(device)) continue;
    std::optional<std::string> tag;
    if (listing)
      if (auto found = listing->recordEtags.find(device); found != listing->recordEtags.end())
        tag = found->second;
    // With a tag, a record is read again only when the tag changes. Without one, a row that
    // already has a creation time or a name is enough.
    if (tag) {
      auto known = recordTags_.find(device);
      if (known != recordTags_.end() && known->second == *tag) continue;
    } else {
      auto row = db::deviceById(db_, device);
      if (row && (row->createdMs() > 0 || !row->name().empty())) continue;
    }
    try {
      readDeviceRecord(device);
      if (tag) recordTags_[device] = *tag;
    } catch (...) {
      auto error = std::current_exception();
      engine::rethrowIfFatal(error);
      // A record that was fetched but could not be used is not fetched again until its tag
      // changes. After a store failure the tag is not kept, so the next round tries again.
      if (tag && !engine::isStoreFailure(error)) recordTags_[device] = *tag;
    }
  }

  std::set<std::string> fine;
  bool firstPass = true;
  // Runs once, and again after each successful rebuild. Later passes visit the unchanged devices
  // too, because the new index may not hold what made them unchanged.
  while (true) {
    tally_.appliedBeforePass = tally_.batchesApplied;
    tally_.listedByDevice.clear();
    tally_.fetchedByDevice.clear();
    tally_.appliedByDevice.clear();
    std::vector<std::string> visit;
    for (const auto& device : devices.order())
      if (!firstPass || !unchanged.count(device)) visit.push_back(device);
    std::set<std::string> nothingNew = countPending(visit);
    if (firstPass) fine.insert(nothingNew.begin(), nothingNew.end());
    bool wantRebuild = false;
    for (const auto& device : visit) {
      if (nothingNew.count(device)) continue;
      size_t before = report.errors.size();
      try {
        if (pullDevice(device, report, firstPass)) {
          wantRebuild = true;
          break;
        }
        // `pullDevice` can report a problem without throwing, so a normal return alone does not
        // make the device fine.
        if (report.errors.size() == before) fine.insert(device);
      } catch (...) {
        // One device's bad batch ends only that device's turn; a fatal failure is thrown on from
        // `problemLine` and ends the round.
        report.errors.push_back(
            engine::problemLine("pull", std::current_exception(), "malformed batch", "undecryptable batch"));
      }
    }
    if (!wantRebuild) break;
    // What was read cleanly went into the old index and says nothing about the rebuilt one.
    fine.clear();
    headTags_.clear();
    try {
      if (rebuild()) {
        report.rebuilt = true;
        firstPass = false;
        continue;
      }
      report.errors.push_back("pull: gap");
    } catch (...) {
      report.errors.push_back(engine::problemLine("rebuild", std::current_exception(), "malformed snapshot",
                                                  "undecryptable snapshot"));
    }
    break;
  }

  revocationCache_.reset();
  if (steps_.checkRevokedBeyond) steps_.checkRevokedBeyond(*this);
  // Written once, by the first round that gets here with its snapshot loaded; later rounds leave
  // the stored time alone.
  if (!db::getKv(db_, "devicesBaseline") && !snapshotLoadPending())
    db_.putKv("devicesBaseline", std::to_string(now));
  rememberHeadTags(listing, fine, unchanged, report.errors.size() > mark || report.rebuilt, fullListing, now);

  reportPhase(SyncPhase::tidying);
  replicator_.openPending();

  // Snapshots and deletions build on a complete view of the logs, so one problem line since the
  // mark puts them off to a later round.
  if (!headless_ && !snapshotLoadPending() && report.errors.size() == mark &&
      !revocationState().isRevoked(deviceId_)) {
    if (snapshotsAllowed && steps_.maybeWriteSnapshot) {
      try {
        report.snapshot = steps_.maybeWriteSnapshot(*this);
      } catch (const storage::StoreException& failure) {
        report.errors.push_back("snapshot: " + failure.brief());
      } catch (const SigningKeyChanged&) {
        report.errors.push_back("signing: key changed");
      }
    }
    reportPhase(SyncPhase::tidying);
    if (steps_.runJanitor) {
      try {
        report.collected = steps_.runJanitor(*this);
      } catch (const storage::StoreException& failure) {
        report.errors.push_back("janitor: " + failure.brief());
      }
    }
    if (steps_.sweepMultipart) steps_.sweepMultipart(*this);
  }
  return report;
}

}  // namespace ombrel::sync
