#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"

// Face scans: one record per file, its faces, and the shards already read.
namespace ombrel::sync::db {

struct FaceScanCounts {
  int64_t scanned = 0;
  int64_t total = 0;
  int64_t faces = 0;
  bool operator==(const FaceScanCounts&) const = default;
};

// True when a face can be stored: a finite box and quality, and an embedding of 32-bit floats (a non-empty
// multiple of 4 bytes, every value finite) of `embeddingBytes` bytes when that is known.
bool isStorableFace(const FaceRow& face, std::optional<size_t> embeddingBytes);

// False when the file already has a scan, or when a face is malformed or its embedding length differs from
// the faces already stored (nothing is written then).
bool recordFaceScan(LibraryDb& db, int64_t faceCount, const std::vector<FaceRow>& faces,
                    const std::string& fileId, bool shipped);
// The same inside other work on the database thread, within its transaction when one is open.
bool recordFaceScan(LibraryDb& db, DbContext& context, int64_t faceCount, const std::vector<FaceRow>& faces,
                    const std::string& fileId, bool shipped);
std::vector<FaceScanRow> unshippedFaceScans(LibraryDb& db);
void markFaceScansShipped(LibraryDb& db, const std::vector<std::string>& fileIds);
std::vector<FaceRow> faceRowsOfFile(LibraryDb& db, const std::string& fileId);
// The same on the database thread, inside other work (`db` maps the rows).
std::vector<FaceRow> faceRowsOfFile(LibraryDb& db, DbContext& context, const std::string& fileId);
std::optional<FaceRow> faceById(LibraryDb& db, const std::string& faceId);
// Those of `fileIds` that already have a face scan here.
std::set<std::string> scannedFaceFileIds(LibraryDb& db, const std::vector<std::string>& fileIds);
std::set<std::string> scannedFaceFileIds(DbContext& context, const std::vector<std::string>& fileIds);
// The embedding length of the stored faces (values of 4 bytes); nothing while no face is stored.
std::optional<int64_t> storedFaceDims(LibraryDb& db);
// Files the face scan covers without a scan yet, newest capture first, leaving out `skip`; at most `limit`.
std::vector<std::string> eligibleUnscanned(LibraryDb& db, int64_t limit, const std::set<std::string>& skip);
bool stillUnscanned(LibraryDb& db, const std::string& fileId);
// The assigned face ids of one file: those beginning with the file id and "/".
std::vector<std::string> assignedFaceIdsOf(LibraryDb& db, const std::string& fileId);
std::vector<std::string> assignedFaceIdsOf(DbContext& context, const std::string& fileId);
// One stored face that has a cluster, for seeding the incremental clusterer.
struct ClusteredFaceRow {
  int64_t clusterId = 0;
  std::string id;
  Bytes vec;
};
// The faces with a cluster whose id is above `after` (all when none), ascending by id, at most `limit`.
std::vector<ClusteredFaceRow> faceVectorsWithCluster(LibraryDb& db, const std::optional<std::string>& after,
                                                     int64_t limit = 2000);
// Faces, then face scans, of deleted files.
void dropFacesOfDeletedFiles(LibraryDb& db);
bool knowsShard(LibraryDb& db, const std::string& key);
void noteShardRead(LibraryDb& db, const std::string& key);
FaceScanCounts faceScanCounts(LibraryDb& db);
FaceScanCounts faceScanCounts(DbContext& context);
inline const TableSet kFaceScanCountTables{"files", "face_scans", "faces"};

// One entry of the people list: the newest capture first, entries without a time last, then by id. A view
// of the id, as entries are made for one comparison each, over 100,000 faces a sort makes millions.
struct FaceListEntry {
  std::string_view id;
  std::optional<int64_t> captureMs;
};
int faceListOrder(const FaceListEntry& a, const FaceListEntry& b);

}  // namespace ombrel::sync::db
