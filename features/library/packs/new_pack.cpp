/*
 * Gathers small thumbnails that are in no pack yet and writes them as one new pack. `writeNewPack`
 * takes the candidates from the database, leaves out those in `unfetchable`, groups the rest and
 * works on the last group only. It fetches that group in parallel batches and hands what arrived
 * to `writeThumbPack`. A caller repeats the call until it returns false, keeping the same
 * `unfetchable` set so that missing thumbnails do not come back in the next group.
 */
#include "features/library/packs/new_pack.h"

#include <chrono>
#include <future>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_writer.h"

namespace ombrel::library {

namespace {

// The stored small thumbnail, or none when it is missing or of a length no slot may have.
std::optional<Bytes> fetchSmallThumb(storage::ObjectStore& store, const std::string& fileId) {
  try {
    Bytes bytes = store.get("files/" + fileId + "/thumb_s");
    if (bytes.empty() || static_cast<int64_t>(bytes.size()) > kMaxPackSlotBytes) return std::nullopt;
    return bytes;
  } catch (const storage::ObjectNotFound&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<PackCandidate> packCandidates(sync::db::LibraryDb& db) {
  auto rows = db.call([](sync::db::DbContext& context) {
    return context.select(
        "SELECT f.id, f.capture_ms, f.tz_offset_min, f.thumb_s_bytes FROM files f "
        "WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc "
        "!= '' "
        "AND f.pair_role IS NULL AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', 'video', "
        "'raw')) "
        "AND NOT EXISTS (SELECT 1 FROM thumb_pack_entries e WHERE e.file_id = f.id)");
  });
  std::vector<PackCandidate> candidates;
  for (const auto& row : rows) {
    const auto* id = std::get_if<std::string>(&row.at(0));
    if (!id) continue;
    // A null capture time or zone stays empty and a null size stays 0, so such a file is still a
    // candidate.
    PackCandidate candidate{*id, std::nullopt, std::nullopt, 0};
    if (const auto* at = std::get_if<int64_t>(&row.at(1))) candidate.captureMs = *at;
    if (const auto* tz = std::get_if<int64_t>(&row.at(2))) candidate.tzOffsetMin = static_cast<int>(*tz);
    if (const auto* bytes = std::get_if<int64_t>(&row.at(3))) candidate.thumbSBytes = *bytes;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

bool writeNewPack(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                  ThumbPackMap& map, std::set<std::string>& unfetchable,
                  const std::function<bool()>& canContinue, Clock& clock) {
  auto candidates = packCandidates(db);
  std::erase_if(candidates, [&](const PackCandidate& c) { return unfetchable.contains(c.fileId); });
  auto groups = groupCandidates(std::move(candidates));
  if (groups.empty()) return false;
  const auto& group = groups.back();
  std::vector<PackThumb> kept;
  // The last batch may be short: 150 files make 37 batches of four and one of two.
  for (size_t at = 0; at < group.size(); at += kPackFetchBatch) {
    // A stop drops the thumbnails fetched so far, as nothing is written before the whole group is
    // in. Ids already added to `unfetchable` stay there.
    if (!canContinue()) return false;
    size_t end = std::min(group.size(), at + kPackFetchBatch);
    std::vector<std::future<std::optional<Bytes>>> fetches;
    for (size_t i = at; i < end; ++i) {
      fetches.push_back(std::async(std::launch::async, fetchSmallThumb, std::ref(store), group[i].fileId));
    }
    // Every fetch is awaited before an error of one is passed on.
    std::exception_ptr error;
    for (size_t i = at; i < end; ++i) {
      try {
        auto bytes = fetches[i - at].get();
        if (bytes) {
          kept.push_back({group[i].fileId, std::move(*bytes)});
        } else {
          unfetchable.insert(group[i].fileId);
        }
      } catch (...) {
        // Only the first error is kept; later ones from the same batch are dropped.
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    clock.sleepFor(std::chrono::milliseconds(kPackFetchPauseMs));
  }
  // Missing thumbnails can bring a group under the minimum. The result is still true, because
  // those ids are now in `unfetchable` and the next call groups without them.
  if (kept.size() >= kPackMinFiles) writeThumbPack(db, store, crypto, map, kept, {});
  return true;
}

}  // namespace ombrel::library
