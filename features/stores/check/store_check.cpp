/*
 * Samples one store and records which copies it has lost. run() draws random originals from the
 * database, trims them to a budget of files and bytes, reads them back, then sorts the failures by
 * whether another open store is recorded as holding the file. Failures that the placement still
 * wants here and that exist elsewhere are marked through an op writer as not stored; those without
 * another copy are just counted. If the store refuses or cannot be read, the whole pass is dropped
 * and its result carries a problem in place of counts.
 */
#include "features/stores/check/store_check.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/check/original_read_back.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {

using sync::db::DbValue;

namespace {

const ScopedLog kCheckLog("stores.check");

}  // namespace

std::vector<CheckCandidate> checkCandidatesIn(sync::db::DbContext& context, const std::string& storeId,
                                              const std::string& libraryId) {
  // The store whose id is the library's own holds a file unless a row says otherwise, hence the
  // LEFT JOIN that lets a missing row pass; another store needs a row with present = 1. Both
  // fragments end inside a WHERE that the query's AND terms continue, and the parentheses keep the
  // OR from reaching over those terms.
  const bool origin = storeId == libraryId;
  const std::string join =
      origin ? "LEFT JOIN file_stores s ON s.file_id = f.id AND s.store_id = ? WHERE (s.present IS NULL OR "
               "s.present = 1)"
             : "JOIN file_stores s ON s.file_id = f.id AND s.store_id = ? WHERE s.present = 1";
  std::vector<CheckCandidate> out;
  // The bound values follow the question marks in order: the join's store id, the size limit, the
  // row limit. Originals without a recorded hash or plain size are left out, as a read-back would
  // have nothing to compare with.
  for (auto& row : context.select(
           "SELECT f.id, f.original_bytes, f.size_bytes, f.content_hash, f.file_enc_version FROM files f " +
               join +
               " AND f.deleted_hlc IS NULL AND f.created_hlc <> '' AND f.content_hash IS NOT NULL"
               " AND f.size_bytes IS NOT NULL AND f.original_bytes BETWEEN 1 AND ? AND f.file_enc_version IN "
               "(1, 2)"
               " ORDER BY random() LIMIT ?",
           {DbValue(storeId), DbValue(StoreCheckBudget::kFileBytes),
            DbValue(int64_t{StoreCheckBudget::kCandidates})})) {
    // Filled by position, so the order has to match the members of CheckCandidate; swapping the
    // two sizes would still compile.
    out.push_back({sync::db::convertText(row["id"]),
                   sync::db::convertInteger(row["original_bytes"], "original_bytes"),
                   sync::db::convertInteger(row["size_bytes"], "size_bytes"),
                   sync::db::convertText(row["content_hash"]),
                   static_cast<int>(sync::db::convertInteger(row["file_enc_version"], "file_enc_version"))});
  }
  return out;
}

std::vector<CheckCandidate> chooseOriginals(const std::vector<CheckCandidate>& candidates) {
  std::vector<CheckCandidate> chosen;
  int64_t total = 0;
  for (const auto& file : candidates) {
    if (static_cast<int>(chosen.size()) >= StoreCheckBudget::kFiles) break;
    // A file that would burst the budget is passed over instead of ending the walk, so a smaller
    // one behind it can still fit: with 10 bytes left, a 12-byte file is skipped and a following
    // 8-byte file is taken.
    if (total + file.originalBytes > StoreCheckBudget::kTotalBytes) continue;
    total += file.originalBytes;
    chosen.push_back(file);
  }
  return chosen;
}

std::optional<bool> StoreCheck::readBackOne(storage::ObjectStore& store, const CheckCandidate& file) {
  return readsBackWhole(store, *parts_.db, *parts_.crypto,
                        {file.id, file.originalBytes, file.sizeBytes, file.contentHash, file.fileEncVersion});
}

StoreCheckResult StoreCheck::run(const std::function<void(int64_t, int64_t)>& onProgress) {
  Clock& clock = parts_.clock ? *parts_.clock : SystemClock::instance();
  const auto* entry = parts_.stores.entryById(parts_.storeId);
  if (!entry || !entry->store) throw std::logic_error("the store to check is not open");
  auto store = entry->store;
  const std::string libraryId = parts_.stores.libraryId;
  auto chosen = chooseOriginals(parts_.db->call(
      [&](sync::db::DbContext& context) { return checkCandidatesIn(context, parts_.storeId, libraryId); }));
  const auto total = static_cast<int64_t>(chosen.size());
  if (onProgress) onProgress(0, total);

  StoreCheckResult result;
  std::vector<std::string> failed;
  try {
    for (const auto& file : chosen) {
      auto answer = readBackOne(*store, file);
      // One more try before a copy counts as bad: a read can fail in passing.
      if (answer && !*answer) answer = readBackOne(*store, file);
      // No answer means the key could not be unwrapped. Such a file is neither retried nor
      // counted, so with 4 chosen and one of them without a key, progress ends at 3 of 4.
      if (answer) {
        result.checked += 1;
        result.bytes += file.originalBytes;
        if (!*answer) failed.push_back(file.id);
      }
      if (onProgress) onProgress(result.checked, total);
    }
  } catch (const storage::StoreAuthFailure&) {
    // The counts so far are discarded, even for originals already found bad, so an interrupted
    // pass marks nothing.
    return {clock.nowMs(), 0, 0, 0, 0, 0, StoreCheckProblem::refused};
  } catch (const std::logic_error&) {
    // std::logic_error is itself a std::exception; without this earlier handler a programming
    // error would be reported as an unreachable store.
    throw;
  } catch (const std::exception&) {
    kCheckLog.i("store check could not read the store: " + LogError::of(std::current_exception()).typeName);
    return {clock.nowMs(), 0, 0, 0, 0, 0, StoreCheckProblem::unreachable};
  }

  result.failed = static_cast<int64_t>(failed.size());
  if (!failed.empty()) {
    auto plan = storePlanOf(parts_.stores);
    std::set<std::string> others;
    for (const auto* open : parts_.stores.openEntries())
      if (open->id != parts_.storeId) others.insert(open->id);
    sync::PlacedFileLoad options;
    options.ids = failed;
    std::shared_ptr<sync::OpWriter> writer;
    for (const auto& file : sync::PlacedFile::load(*parts_.db, libraryId, options)) {
      if (file.deleted) continue;
      auto placement = filePlacementOf(file, plan, libraryId);
      bool elsewhere = false;
      for (const auto& id : placement.present)
        if (id != parts_.storeId && others.count(id)) elsewhere = true;
      // A file with no other copy keeps its record here. Take three failures: one with no other
      // copy, one held elsewhere and targeted here, one held elsewhere but not targeted here. They
      // give failed 3, onlyCopy 1 and marked 1.
      if (!elsewhere) {
        result.onlyCopy += 1;
      } else if (placement.targets.count(parts_.storeId)) {
        // The writer is fetched at the first file to mark, so a pass with nothing to mark works
        // without one.
        if (!writer) writer = parts_.writer ? parts_.writer() : nullptr;
        if (!writer) throw std::logic_error("no op writer for the store check");
        writer->fileStored(file.id, parts_.storeId, false);
        result.marked += 1;
      }
    }
  }
  result.checkedMs = clock.nowMs();
  return result;
}

}  // namespace ombrel::stores
