#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/janitor/janitor.h"
#include "core_sync/src/sync_engine/device_listing.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"
#include "core_sync/src/write_back/write_back.h"

namespace ombrel::sync {

class SyncEngine;

// Joins one engine to the device listing, the snapshot reader and writer, the janitor, the history check
// and the write back: it answers their host questions from the engine and the index, and owns them.
class EngineHosts final : public DeviceTrustHost, public WriteBackHost {
 public:
  // `applier` may be null: then the engine's replicator must be the index replicator.
  EngineHosts(SyncEngine& engine, SnapshotApplier* applier);
  ~EngineHosts() override;

  DeviceListingSteps& listing() { return listing_; }
  SnapshotReader& reader() { return reader_; }
  SnapshotWriter& writer() { return writer_; }
  Janitor& janitor() { return janitor_; }
  HistoryCheck historyCheck();
  WriteBack writeBackJob();

  // DeviceTrustHost and the shared part of HistoryHost.
  const RevocationState& revocationState() override;
  void clearRevocationCache() override;
  std::optional<SigningPin> pinOf(const std::string& deviceId) override;
  void ensureDeviceKnown(const std::string& deviceId) override;
  BatchJudgement judge(const std::string& deviceId, const std::string& key, ByteView opened) override;
  std::map<std::string, std::string>& noticeTags() override;
  std::shared_ptr<const DeviceSigner> loadedSigner() override;
  void underRoundLock(const std::function<void()>& body) override;
  void recordIdentity() override;
  void publishSigningKey() override;
  PushOutcome push() override;

  // HistoryHost.
  bool hasSigning() const override;
  std::set<std::string> removedWriters() override;
  int64_t lastOwnSeq() override;
  std::optional<HistoryHead> readHistoryHead(const SnapshotRef& ref, const ByteListener& onBytes) override;
  Json readSnapshotObject(const std::string& key, const SnapshotRef& ref,
                          const ByteListener& onBytes) override;
  std::vector<std::string> listAllPrefixes(const std::string& prefix) override;

  // WriteBackHost.
  std::vector<OpPtr> opsOfRows(const std::vector<db::OutboxRow>& rows) override;
  Bytes batchBytes(const OpBatch& batch) override;
  void writeHead(int64_t seq) override;
  void refreshDeviceRecord(const std::string& name) override;
  std::optional<SnapshotWritten> writeSnapshot(const SnapshotWriteRequest& request) override;
  bool snapshotLoadPending() override;
  bool isFreshIndex() override;

 private:
  SyncEngine& engine_;
  std::unique_ptr<SnapshotApplier> ownApplier_;
  DeviceListingSteps listing_;
  SnapshotReader reader_;
  SnapshotWriter writer_;
  Janitor janitor_;
};

}  // namespace ombrel::sync
