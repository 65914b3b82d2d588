/*
 * Carries face results between the library database and the shards in the object store, and saves
 * what this device finds. Writing turns unshipped scans into shards until none are left. Importing
 * lists the shards, passes those not yet dealt with through the key, trust and format checks,
 * places their faces and records their scans. Local results are placed and then saved, several
 * files to a transaction. These paths share `context.dims`, the one embedding length, which is
 * learnt once and then decides which vectors may be placed or saved.
 */
#include "features/people/scan/face_shard_exchange.h"

#include <cstring>

#include "core_base/src/log.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/tables/face_scans_g.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/scan/face_ids.h"

namespace ombrel::people {

namespace {

// Reads each float from four bytes, lowest first, whatever the machine's own byte order: 00 00 80
// 3F gives the bits 0x3F800000, which is 1.0. Up to three bytes left over at the end are dropped
// by the division.
std::vector<float> floatsOfFaceVec(const Bytes& bytes) {
  std::vector<float> out(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    // Each byte is widened before its shift, since a plain byte becomes a signed int and 0x80
    // shifted by 24 would not fit one.
    uint32_t bits = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                    static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    std::memcpy(&out[i], &bits, 4);
  }
  return out;
}

// The inverse of `floatsOfFaceVec`: the same byte order and the exact bits, so stored vectors lose
// nothing.
Bytes faceVecBytesOf(const std::vector<float>& values) {
  Bytes out(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b)
      out[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return out;
}

}  // namespace

int writeFaceShards(FaceShardContext& context, const sync::DeviceSigner& signer,
                    const std::function<bool()>& stopped) {
  int written = 0;
  if (!context.dims) context.dims = sync::db::storedFaceDims(context.db);
  while (!stopped()) {
    // Each round depends on the marking at the end of the round before; without it the same rows
    // would come back and the loop would not end.
    auto rows = sync::db::unshippedFaceScans(context.db);
    if (rows.empty()) break;
    std::vector<ShardFile> files;
    std::vector<std::string> ids;
    for (const auto& row : rows) {
      ShardFile file{row.fileId(), {}};
      for (const auto& face : sync::db::faceRowsOfFile(context.db, row.fileId())) {
        file.faces.push_back(
            {face.id(), face.x(), face.y(), face.w(), face.h(), face.quality(), floatsOfFaceVec(face.vec())});
        // With no stored length, the first face met in these rows sets it for the manifest and the
        // shard.
        if (!context.dims) context.dims = static_cast<int64_t>(file.faces.back().vec.size());
      }
      files.push_back(std::move(file));
      ids.push_back(row.fileId());
    }
    // Until some face exists the length is unknown: the rows wait unshipped.
    if (!context.dims) break;
    // The flag spares a store call for later shards under the same context; it is set only after
    // the call returned, so a store error leaves the manifest to be tried again.
    if (!context.manifestWritten) {
      sync::db::putSealedOnce(context.store, context.crypto, kFaceManifestKey,
                              faceManifestBytes(*context.dims, context.nowMs()));
      context.manifestWritten = true;
    }
    Bytes body = encodeFaceShard(files, *context.dims);
    search::writeScanShard(context.db, context.store, context.crypto, signer,
                           search::ScanShardKeys{kFaceShardPrefix, context.deviceId}, body, kFaceShardSeqKey);
    // Marked only once the shard is written: if the store throws before this, the files stay
    // unshipped and the next call picks them up again.
    sync::db::markFaceScansShipped(context.db, ids);
    ++written;
  }
  return written;
}

FaceShardIntake importFaceShard(FaceShardContext& context, search::ShardTrust& trust, const std::string& key,
                                const FacePlacer& place) {
  auto checked = search::readScanShard(context.store, context.crypto, trust, kFaceShardPrefix, key);
  // A missing shard or one waiting for its key returns without a note of the key, so a later pass
  // tries it again. The default branch notes the key, and the shard is not read again.
  switch (checked.reading) {
    case search::ShardReading::missing:
      return FaceShardIntake::missing;
    case search::ShardReading::waitForKey:
      return FaceShardIntake::waiting;
    case search::ShardReading::verified:
      break;
    default:
      if (checked.reading == search::ShardReading::unopenable)
        logMessage(LogLevel::warning, "faces", "a face shard does not open");
      else
        logMessage(LogLevel::warning, "faces",
                   "a face shard is not taken in: its writer is not trusted or it is too large");
      sync::db::noteShardRead(context.db, key);
      return FaceShardIntake::recorded;
  }
  auto shard = decodeFaceShard(checked.body);
  // Nothing is noted in the database here; `importFaceShards` keeps the key in memory instead. A
  // malformed shard is not this case: it decodes to no files and falls through to be noted below.
  if (!shard) return FaceShardIntake::newer;
  if (!context.dims) context.dims = sync::db::storedFaceDims(context.db);
  // Vectors of another length cannot join these clusters; those files are scanned here instead.
  if (context.dims && shard->dims != *context.dims) shard->files.clear();
  std::vector<std::string> ids;
  for (const auto& file : shard->files)
    ids.push_back(file.fileId);
  // Asked once for the whole shard and kept up to date below, so a file listed twice in one shard
  // is taken in only the first time.
  auto scanned = sync::db::scannedFaceFileIds(context.db, ids);
  for (const auto& file : shard->files) {
    if (scanned.count(file.fileId)) continue;
    std::vector<std::vector<float>> vectors;
    std::vector<double> qualities;
    for (const auto& face : file.faces) {
      vectors.push_back(face.vec);
      qualities.push_back(face.q);
    }
    std::vector<std::optional<int64_t>> clusters;
    // A file without faces skips the placer but is still recorded, as a scan with zero faces.
    if (!vectors.empty()) clusters = place(vectors, qualities);
    // Set only after the placer returned, so a placement that throws does not fix the library's
    // length.
    if (!context.dims) context.dims = shard->dims;
    std::vector<sync::db::FaceRow> rows;
    for (size_t i = 0; i < file.faces.size(); ++i) {
      const ShardFace& face = file.faces[i];
      rows.push_back(
          sync::db::FaceRow({face.id, file.fileId, 1, face.x, face.y, face.w, face.h, face.q,
                             faceVecBytesOf(face.vec), i < clusters.size() ? clusters[i] : std::nullopt}));
    }
    sync::db::recordFaceScan(context.db, static_cast<int64_t>(rows.size()), rows, file.fileId, true);
    scanned.insert(file.fileId);
  }
  // Noted last: if a placement or a write throws midway, the key stays unknown and the next pass
  // reads the shard again, skipping the files already recorded.
  sync::db::noteShardRead(context.db, key);
  return FaceShardIntake::imported;
}

void importFaceShards(FaceShardContext& context, search::ShardTrust& trust, const FacePlacer& place,
                      std::optional<int64_t>& lastImportMs, std::set<std::string>& newer,
                      const std::function<bool()>& stopped) {
  // With a last import at 1,000,000 ms, a call at 1,299,999 returns and one at 1,300,000 goes on.
  if (lastImportMs && context.nowMs() - *lastImportMs < 300'000) return;
  storage::ListOptions options;
  while (true) {
    auto page = context.store.list(kFaceShardPrefix, options);
    for (const auto& object : page.objects) {
      // Leaves `lastImportMs` untouched, so an interrupted pass does not start the 300 s wait; a
      // store error that passes through has the same effect.
      if (stopped()) return;
      if (newer.count(object.key) || sync::db::knowsShard(context.db, object.key)) continue;
      if (importFaceShard(context, trust, object.key, place) == FaceShardIntake::newer)
        newer.insert(object.key);
    }
    // A truncated page that names no next start also ends the loop, as listing again from the same
    // place would repeat it forever.
    if (!page.truncated || !page.nextStartAfter) break;
    options.startAfter = page.nextStartAfter;
  }
  lastImportMs = context.nowMs();
}

std::vector<FaceSaving> savePlacedFaces(FaceShardContext& context, const std::vector<PlacedFaces>& files) {
  // Every file starts as refused, so the ones passed over below need no outcome of their own.
  std::vector<FaceSaving> outcomes(files.size(), FaceSaving::refused);
  if (files.empty()) return outcomes;
  if (!context.dims) context.dims = sync::db::storedFaceDims(context.db);
  std::vector<bool> fits(files.size(), true);
  for (size_t f = 0; f < files.size(); ++f)
    for (const auto& face : files[f].faces) {
      // With no length known yet, the first face of the batch sets it for all. Lengths 128, 128
      // and 512 in three files let the first two through and refuse the third. One face of another
      // length refuses its whole file, while a file without faces always fits.
      if (!context.dims) context.dims = static_cast<int64_t>(face.vec.size());
      if (static_cast<int64_t>(face.vec.size()) != *context.dims) fits[f] = false;
    }
  auto& db = context.db;
  db.call([&](sync::db::DbContext& dbContext) {
    // One commit for every file; each file's checks come before its writes, so none needs its own savepoint.
    dbContext.transaction([&] {
      dbContext.flattenInnerLevels();
      for (size_t f = 0; f < files.size(); ++f) {
        if (!fits[f]) continue;
        const PlacedFaces& file = files[f];
        // Read inside the transaction, so the ids offered to `chooseFaceId` and the rows written
        // belong to the same state of the database.
        auto assigned = sync::db::assignedFaceIdsOf(dbContext, file.fileId);
        std::vector<sync::db::FaceRow> rows;
        for (size_t i = 0; i < file.faces.size(); ++i) {
          const FoundFace& face = file.faces[i];
          rows.push_back(
              sync::db::FaceRow({chooseFaceId(file.fileId, face.box, assigned), file.fileId, 1, face.box.x,
                                 face.box.y, face.box.w, face.box.h, face.quality, faceVecBytesOf(face.vec),
                                 i < file.clusters.size() ? file.clusters[i] : std::nullopt}));
        }
        // When no scan was recorded, the lookup that follows tells a file that already has one
        // from a file refused for another reason.
        if (sync::db::recordFaceScan(db, dbContext, static_cast<int64_t>(rows.size()), rows, file.fileId,
                                     false))
          outcomes[f] = FaceSaving::saved;
        else if (!sync::db::scannedFaceFileIds(dbContext, {file.fileId}).empty())
          outcomes[f] = FaceSaving::alreadyScanned;
      }
    });
  });
  return outcomes;
}

// The lengths are checked here as well as in `savePlacedFaces` because placing comes first: a
// refused result must not reach the clusters.
FaceSaving saveFoundFaces(FaceShardContext& context, const std::string& fileId,
                          const std::vector<FoundFace>& faces, const FacePlacer& place) {
  if (!context.dims) context.dims = sync::db::storedFaceDims(context.db);
  for (const auto& face : faces) {
    if (!context.dims) context.dims = static_cast<int64_t>(face.vec.size());
    if (static_cast<int64_t>(face.vec.size()) != *context.dims) return FaceSaving::refused;
  }
  PlacedFaces placed{fileId, faces, {}};
  if (!faces.empty()) {
    std::vector<std::vector<float>> vectors;
    std::vector<double> qualities;
    for (const auto& face : faces) {
      vectors.push_back(face.vec);
      qualities.push_back(face.quality);
    }
    placed.clusters = place(std::move(vectors), std::move(qualities));
  }
  // `front` is valid because `savePlacedFaces` gives one outcome per file, and exactly one file is
  // passed.
  return savePlacedFaces(context, {std::move(placed)}).front();
}

}  // namespace ombrel::people
