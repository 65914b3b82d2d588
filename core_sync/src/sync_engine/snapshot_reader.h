#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/sync_engine/pin.h"
#include "core_sync/src/sync_engine/snapshot_chunk_rows.h"
#include "core_sync/src/sync_engine/snapshot_common.h"

namespace ombrel::sync {

// A snapshot object that must not be used: it does not open, its signature is missing or wrong, or its
// writer is revoked.
class SnapshotRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "SnapshotRefused"; }
};

// One snapshot ready to load: its reference and its decoded manifest (or whole single object).
struct SnapshotHead {
  SnapshotRef ref;
  Json map;
};

SnapshotRows decodeSnapshotRows(const Json& map);

// Parses an opened snapshot object's JSON; throws storage::FormatError ("snapshot", the JSON limits).
Json parseSnapshotJson(ByteView bytes);

// One persons row of a snapshot; every group carries its stamp.
struct SnapshotPerson {
  std::string id;
  std::string nameSealed;
  std::string nameHlc;
  bool hidden = false;
  std::string hiddenHlc;
  std::optional<std::string> mergedInto;
  std::string mergedHlc;
  std::optional<std::string> coverFaceId;
  std::string coverHlc;
};

// What loading needs of the replicator, inside the caller's transaction.
class SnapshotApplier {
 public:
  virtual ~SnapshotApplier() = default;
  // The five store and placement kinds; false for every other kind.
  virtual bool applyStoreOp(db::DbContext& context, const OpPtr& op) = 0;
  // Any other known op in a nested transaction, raising "newestAppliedHlc" to its stamp. `snapshotWriter`
  // is the device whose verified snapshot carried the op (none for this device's outbox).
  virtual void applyOne(db::DbContext& context, const OpPtr& op,
                        const std::optional<std::string>& snapshotWriter) = 0;
  virtual void applyLibrarySetting(db::DbContext& context, const std::string& key, const std::string& value,
                                   const std::string& hlc) = 0;
  virtual void applyPerson(db::DbContext& context, const SnapshotPerson& person) = 0;
  virtual void applyFaceAssignment(db::DbContext& context, const std::string& faceId,
                                   const std::optional<std::string>& personId, const std::string& hlc) = 0;
  // Opens the sealed metadata of files that arrived without it, reporting how many were opened so far.
  virtual void openPending(const std::function<void(int64_t opened)>& onOpened) = 0;
};

using SnapshotPin = Pin;

// How snapshot objects are verified: each must carry its writer's signature under the writer's pin.
struct SnapshotTrust {
  std::function<RevocationState()> revocationState;
  // Refreshes the writer's key when it has no pin yet, then answers its pin.
  std::function<std::optional<SnapshotPin>(const std::string& deviceId)> pinOf;
};

struct SnapshotLoadProgress {
  int64_t snapshotPart = 0;
  int64_t snapshotParts = 0;
  double partFraction = 0;
  int64_t photosLoaded = 0;
  std::optional<int64_t> photosTotal;
};

// Empties the synchronised tables and the snapshot bookkeeping, in the caller's transaction.
void wipeLibrary(db::DbContext& context);
// True when files, collections and sync_cursors are empty and no snapshot was loaded or written.
bool isFreshIndex(db::LibraryDb& db);

// Chooses, verifies and loads snapshots into the index chunk by chunk, resuming an interrupted load.
class SnapshotReader {
 public:
  SnapshotReader(SnapshotContext context, SnapshotTrust trust, SnapshotApplier& applier, HlcClock& clock,
                 std::function<void(const SnapshotLoadProgress&)> onProgress = {});

  // Resumes the pending load, or loads the newest usable snapshot.
  void bootstrapFromSnapshot();
  bool snapshotLoadPending();

  // The snapshot to load, or none. A manifest that cannot be read is marked broken and passed over.
  std::optional<SnapshotHead> newestSnapshotHead();
  std::optional<SnapshotHead> readSnapshotHead(const SnapshotRef& ref,
                                               const std::function<void(int64_t)>& onBytes = {});
  Json readSnapshotObject(const std::string& key, const SnapshotRef& ref,
                          const std::function<void(int64_t)>& onBytes = {});
  // A chunk read straight into its rows, written over those of `reuse`; throws as readSnapshotObject does.
  SnapshotChunkRows readSnapshotChunk(const std::string& key, const SnapshotRef& ref,
                                      SnapshotRows reuse = {});
  Bytes verifySnapshotObject(const SnapshotRef& ref, const std::string& key, ByteView opened);
  std::optional<SnapshotHead> resumableSnapshotHead(const std::string& key);
  // True when every chunk reads and has version 2.
  bool checkSnapshotChunks(const SnapshotHead& head);

  void loadSnapshot(const SnapshotHead& head, int64_t startChunk);
  void loadLegacySnapshot(const Json& map, const std::string& key);
  // The rebuild's bodies: wipe, then load a single-object snapshot or mark the start of a chunked load.
  void wipeAndLoadLegacy(const SnapshotHead& head);
  void wipeAndStartLoad(const SnapshotHead& head);
  // Wipes the library and loads the newest usable snapshot after a hole in a log; false, with the index
  // untouched, when there is none or one of its chunks cannot be read.
  bool rebuildFromSnapshot();

  // In the caller's transaction.
  void applySnapshotRows(db::DbContext& context, const SnapshotRows& rows, bool replaceSkeletons,
                         const std::optional<std::string>& writer);
  void finishSnapshotLoad(db::DbContext& context, const Json& map, const std::string& key);
  void replayOutbox(db::DbContext& context, const Json* cursors);

 private:
  // An object opened behind the message its signature covers, so the body is checked where it was opened.
  struct Opened {
    Bytes message;
    size_t bodyAt = 0;
    ByteView body() const { return ByteView(message).subspan(bodyAt); }
  };
  void checkSigned(const SnapshotRef& ref, ByteView message, ByteView signature);
  Bytes verifiedBody(const SnapshotRef& ref, const std::string& key, Bytes opened);
  Opened openVerified(const std::string& key, const SnapshotRef& ref,
                      const std::function<void(int64_t)>& onBytes);
  void markBrokenAndReset(const std::string& key, const std::string& at);
  void report();

  SnapshotContext context_;
  SnapshotTrust trust_;
  SnapshotApplier& applier_;
  HlcClock& clock_;
  std::function<void(const SnapshotLoadProgress&)> onProgress_;
  SnapshotLoadProgress progress_;
};

}  // namespace ombrel::sync
