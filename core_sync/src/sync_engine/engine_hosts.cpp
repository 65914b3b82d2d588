/*
 * Connects the engine's helpers for device listing, snapshot reading, snapshot writing and cleanup
 * to one SyncEngine, and passes their requests back to it. The helpers work through callbacks and
 * host methods that hold a reference to the engine, so the engine must outlive this object and the
 * jobs it hands out. Locking differs by route: the snapshot trust lookups and this class's
 * removedWriters take the round lock themselves, while the plain forwards leave that to their
 * caller.
 */
#include "core_sync/src/sync_engine/engine_hosts.h"

#include <stdexcept>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/sync_engine/replicator_snapshot_applier.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

// Returns null when the caller brought an applier, because the constructor then uses that one.
// Otherwise the replicator must be an IndexReplicator, or constructing the hosts fails with
// invalid_argument.
std::unique_ptr<SnapshotApplier> defaultApplier(SyncEngine& engine, SnapshotApplier* given) {
  if (given) return nullptr;
  auto* index = dynamic_cast<IndexReplicator*>(&engine.replicator());
  if (!index) throw std::invalid_argument("snapshots need the index replicator or an applier of their own");
  return std::make_unique<ReplicatorSnapshotApplier>(engine.db(), *index);
}

SnapshotContext contextOf(SyncEngine& engine) {
  // Time is passed as a callback, so a helper that lives long reads the engine's clock at each
  // use.
  return SnapshotContext{engine.db(), engine.store(), engine.crypto(), engine.deviceId(),
                         [&engine] { return engine.nowMs(); }};
}

// The engine's pin and revocation caches are round state: the history check reads snapshots outside the
// round lock, so it reaches them only through the lock (which a round's own reads already hold).
SnapshotTrust trustOf(SyncEngine& engine) {
  SnapshotTrust trust;
  trust.revocationState = [&engine] {
    // The inner lambda returns by value, so the caller gets a copy made under the lock. A
    // reference into the cache could dangle once clearRevocationCache runs.
    return engine.underRoundLock([&] { return engine.revocationState(); });
  };
  trust.pinOf = [&engine](const std::string& deviceId) {
    // Learning the device and reading its pin share one hold of the lock, so no other round can
    // change the pin between the two.
    return engine.underRoundLock([&] {
      engine.ensureDeviceKnown(deviceId);
      return engine.pinOf(deviceId);
    });
  };
  return trust;
}

// Fills in the whole tally before the phase is reported, so a report made from it does not mix old
// and new figures.
void copyLoadProgress(SyncEngine& engine, const SnapshotLoadProgress& progress) {
  SyncRoundTally& tally = engine.tally();
  tally.snapshotPart = progress.snapshotPart;
  tally.snapshotParts = progress.snapshotParts;
  tally.partFraction = progress.partFraction;
  tally.photosLoaded = progress.photosLoaded;
  tally.photosTotal = progress.photosTotal;
  engine.reportPhase(SyncPhase::loadingSnapshot);
}

SnapshotWriter::Hooks writerHooks(SyncEngine& engine) {
  SnapshotWriter::Hooks hooks;
  hooks.prepareSigner = [&engine]() -> std::shared_ptr<const DeviceSigner> {
    // Null tells the writer that there is no signing service. When publishing the key throws, the
    // writer gets no signer at all.
    if (!engine.signing()) return nullptr;
    // Others can verify the snapshot only once the record carries this key.
    engine.publishSigningKey();
    return engine.signer();
  };
  hooks.removedWriters = [&engine] { return engine.removedWriters(); };
  hooks.onPartsWritten = [&engine](int64_t written) {
    // The figure is assigned, not added, so `written` has to be the running total.
    engine.tally().snapshotPartsWritten = written;
    engine.reportPhase(SyncPhase::writingSnapshot);
  };
  return hooks;
}

}  // namespace

// The reader dereferences ownApplier_ when no applier was given, so ownApplier_ must be declared
// before reader_ in the class: members are initialised in declaration order, whatever this list
// says. The listing steps receive *this while later members do not exist yet, so they may keep the
// reference but not call through it during construction.
EngineHosts::EngineHosts(SyncEngine& engine, SnapshotApplier* applier)
    : engine_(engine),
      ownApplier_(defaultApplier(engine, applier)),
      listing_(DeviceListingDeps{engine.db(), engine.store(), engine.crypto(), engine.deviceId(),
                                 engine.signing(), [&engine] { return engine.nowMs(); }, *this}),
      reader_(contextOf(engine), trustOf(engine), applier ? *applier : *ownApplier_, engine.clock(),
              [&engine](const SnapshotLoadProgress& progress) { copyLoadProgress(engine, progress); }),
      writer_(contextOf(engine), writerHooks(engine)),
      janitor_(
          engine.db(), engine.store(), engine.crypto(), [&engine] { return engine.nowMs(); },
          [&engine] { return engine.removedWriters(); }) {
  // Turns a refused snapshot into "none" for the janitor. Other exceptions, such as a store
  // failure, pass through, so they are not mistaken for a refusal. The lambda keeps `this`, which
  // ties the janitor to this object's address.
  janitor_.setVerifier([this](const SnapshotRef& ref, ByteView opened) -> std::optional<Bytes> {
    try {
      return reader_.verifySnapshotObject(ref, ref.key, opened);
    } catch (const SnapshotRefused&) {
      return std::nullopt;
    }
  });
}

EngineHosts::~EngineHosts() = default;

// Builds a new job on each call; it works through this object as its host and must not be used
// after it is gone.
HistoryCheck EngineHosts::historyCheck() {
  return HistoryCheck(
      HistoryDeps{engine_.db(), engine_.store(), engine_.crypto(), engine_.deviceId(), *this});
}

WriteBack EngineHosts::writeBackJob() {
  return WriteBack(WriteBackDeps{engine_.db(), engine_.store(), engine_.crypto(), engine_.deviceId(),
                                 [this] { return engine_.nowMs(); }, *this});
}

const RevocationState& EngineHosts::revocationState() {
  return engine_.revocationState();
}

void EngineHosts::clearRevocationCache() {
  engine_.clearRevocationCache();
}

std::optional<SigningPin> EngineHosts::pinOf(const std::string& deviceId) {
  auto pin = engine_.pinOf(deviceId);
  if (!pin) return std::nullopt;
  // Only the key and the first signed sequence number are handed on; the engine's pin also holds
  // signedSince, which stays behind.
  return SigningPin{pin->key, pin->signedFromSeq};
}

void EngineHosts::ensureDeviceKnown(const std::string& deviceId) {
  engine_.ensureDeviceKnown(deviceId);
}

BatchJudgement EngineHosts::judge(const std::string& deviceId, const std::string& key, ByteView opened) {
  return engine_.judge(deviceId, key, opened);
}

std::map<std::string, std::string>& EngineHosts::noticeTags() {
  return engine_.noticeTags();
}

std::shared_ptr<const DeviceSigner> EngineHosts::loadedSigner() {
  return engine_.signer();
}

void EngineHosts::underRoundLock(const std::function<void()>& body) {
  // The engine's lock passes on the result of its body, while this interface has none, so the call
  // is wrapped in a lambda that returns nothing.
  engine_.underRoundLock([&] { body(); });
}

void EngineHosts::recordIdentity() {
  engine_.recordIdentity();
}

void EngineHosts::publishSigningKey() {
  engine_.publishSigningKey();
}

PushOutcome EngineHosts::push() {
  // Uses the variant for a round in progress, as the caller already holds the lock. Of the report,
  // only the pushed count and the errors are returned.
  SyncReport report = engine_.pushInRound();
  return PushOutcome{report.pushed, report.errors};
}

bool EngineHosts::hasSigning() const {
  return engine_.signing() != nullptr;
}

std::set<std::string> EngineHosts::removedWriters() {
  // Takes the round lock, unlike the writer and janitor callbacks set up in the constructor, which
  // ask the engine directly.
  return engine_.underRoundLock([&] { return engine_.removedWriters(); });
}

int64_t EngineHosts::lastOwnSeq() {
  return engine_.lastOwnSeq();
}

std::optional<HistoryHead> EngineHosts::readHistoryHead(const SnapshotRef& ref, const ByteListener& onBytes) {
  auto head = reader_.readSnapshotHead(ref, onBytes);
  if (!head) return std::nullopt;
  // The cursors are read from the manifest before the next line moves it away; afterwards the map
  // could no longer be relied on.
  CursorMap cursors = manifestCursors(head->map);
  return HistoryHead{head->ref, std::move(head->map), std::move(cursors)};
}

Json EngineHosts::readSnapshotObject(const std::string& key, const SnapshotRef& ref,
                                     const ByteListener& onBytes) {
  return reader_.readSnapshotObject(key, ref, onBytes);
}

std::vector<std::string> EngineHosts::listAllPrefixes(const std::string& prefix) {
  // The qualifier is needed because the member of the same name hides the free function;
  // isFreshIndex below does the same.
  return sync::listAllPrefixes(engine_.store(), prefix);
}

std::vector<OpPtr> EngineHosts::opsOfRows(const std::vector<db::OutboxRow>& rows) {
  return SyncEngine::opsOfRows(rows);
}

Bytes EngineHosts::batchBytes(const OpBatch& batch) {
  return engine_.batchBytes(batch);
}

void EngineHosts::writeHead(int64_t seq) {
  engine_.writeHead(seq);
}

void EngineHosts::refreshDeviceRecord(const std::string& name) {
  engine_.refreshDeviceRecord(name);
}

std::optional<SnapshotWritten> EngineHosts::writeSnapshot(const SnapshotWriteRequest& request) {
  return writer_.write(request);
}

bool EngineHosts::snapshotLoadPending() {
  return reader_.snapshotLoadPending();
}

bool EngineHosts::isFreshIndex() {
  return sync::isFreshIndex(engine_.db());
}

}  // namespace ombrel::sync
