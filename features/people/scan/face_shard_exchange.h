#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_crypto.h"
#include "features/people/engine/face_math.h"
#include "features/people/scan/face_shards.h"
#include "features/search/scan/scan_shard.h"

// Writing this device's face results as shards and taking in the shards of the others. Runs inside the
// scanner's loop, never during a batch.
namespace ombrel::people {

// Places one file's faces in the incremental clusters (the scanner's first worker): a cluster id or
// nothing per face, in order.
using FacePlacer = std::function<std::vector<std::optional<int64_t>>(std::vector<std::vector<float>> vectors,
                                                                     std::vector<double> qualities)>;

struct FaceShardContext {
  sync::db::LibraryDb& db;
  storage::ObjectStore& store;
  const sync::SyncCrypto& crypto;
  std::string deviceId;
  // The embedding length of this library's faces, learnt from the stored faces or the first result.
  std::optional<int64_t> dims;
  bool manifestWritten = false;
  std::function<int64_t()> nowMs;
};

// Writes every unshipped result in shards of at most a thousand files, then marks them shipped. Nothing
// is written while the embedding length is unknown. Gives the number of shards written; store errors
// pass on, leaving the rest unshipped.
int writeFaceShards(FaceShardContext& context, const sync::DeviceSigner& signer,
                    const std::function<bool()>& stopped);

enum class FaceShardIntake {
  imported,  // its files are scanned here now; the key is recorded
  recorded,  // nothing usable (or untrusted): the key is recorded, nothing applied
  newer,     // a newer format: left unrecorded for a newer program
  waiting,   // the writer's key is not known yet: left for a later pass
  missing,   // gone from the bucket
};

// Takes in one shard: files already scanned here are skipped, and so is every file of a shard whose
// embedding length is not this library's (those files are scanned here).
FaceShardIntake importFaceShard(FaceShardContext& context, search::ShardTrust& trust, const std::string& key,
                                const FacePlacer& place);

// Lists every device's face shards page by page and takes in those not dealt with yet, at most once per
// 300 s (`lastImportMs` is kept by the caller). Shards of a newer format are remembered in `newer` and
// skipped for the caller's life. Stops at once when `stopped`; store errors pass on.
void importFaceShards(FaceShardContext& context, search::ShardTrust& trust, const FacePlacer& place,
                      std::optional<int64_t>& lastImportMs, std::set<std::string>& newer,
                      const std::function<bool()>& stopped);

// One face found on this device, ready to be saved.
struct FoundFace {
  FaceBox box;
  double quality = 0;
  std::vector<float> vec;
};

enum class FaceSaving { saved, refused, alreadyScanned };

// Places a file's faces and saves its scan, each face keeping the id of an assigned face it overlaps. A
// result whose vectors are not the library's embedding length (as after a model change) is neither placed
// nor saved: `refused`, and the caller skips the file instead of handing it out again.
FaceSaving saveFoundFaces(FaceShardContext& context, const std::string& fileId,
                          const std::vector<FoundFace>& faces, const FacePlacer& place);

// One file's faces with the clusters they were placed in, in order (none for a face left unplaced).
struct PlacedFaces {
  std::string fileId;
  std::vector<FoundFace> faces;
  std::vector<std::optional<int64_t>> clusters;
};

// Saves the scans of several placed files in one transaction, each as `saveFoundFaces` would: an outcome
// per file, in order.
std::vector<FaceSaving> savePlacedFaces(FaceShardContext& context, const std::vector<PlacedFaces>& files);

}  // namespace ombrel::people
