/*
 * Estimates how many bytes and how much time an upload run still needs. One database read sums up
 * the waiting queue rows, leaving out the rows the caller names as excluded. The totals then
 * combine that reading with the files in flight, which are counted by their own progress. Bytes to
 * send and local work are kept apart, since likely duplicates may need no sending, and the time
 * estimate joins both again using one rate for each.
 */
#include "features/upload/status/byte_estimate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;

namespace {

// SUM and MAX give NULL when no row matches; that and an empty result both read as 0.
int64_t intAt(const std::vector<sync::db::ResultRow>& rows, size_t column) {
  if (rows.empty() || sync::db::isNull(rows.front().at(column))) return 0;
  return sync::db::convertInteger(rows.front().at(column), "waiting bytes");
}

// A total below 1 means no known progress and avoids dividing by zero. The clamp keeps a count
// that overshoots its total from making the remaining work negative.
double stepOf(const InFlightFile& file) {
  if (file.stepTotal < 1) return 0.0;
  return std::clamp(static_cast<double>(file.stepDone) / static_cast<double>(file.stepTotal), 0.0, 1.0);
}

// Local work is counted in bytes handled: one pass to check and one to encrypt, the latter skipped
// for a likely duplicate. With v = 100 and checking half done, 50 + 100 = 150 remain, or 50 once
// the check has passed.
int64_t localWorkOf(const InFlightFile& file, int64_t v, bool likelyDuplicate) {
  const int64_t rest = std::llround(static_cast<double>(v) * (1.0 - stepOf(file)));
  const int64_t enc = likelyDuplicate ? 0 : v;
  switch (file.phase) {
    case InFlightPhase::opening:
      return v + enc;
    case InFlightPhase::checking:
      return file.passedCheck ? rest : rest + enc;
    case InFlightPhase::preparing:
      return v;
    case InFlightPhase::encrypting:
      return rest;
    case InFlightPhase::uploading:
    case InFlightPhase::finishing:
      return 0;
    case InFlightPhase::retrying:
      // A large resumable original keeps its encrypted copy between attempts.
      return v + (file.sendTotal > 0 && v > sync::db::kUploadPartBytes ? 0 : enc);
  }
  return 0;
}

}  // namespace

UploadPendingBytes readWaitingBytes(sync::db::LibraryDb& db, const std::set<int64_t>& excluded) {
  // The ids travel as one JSON array in a single parameter, so the SQL stays the same for any
  // number of them. In args the status must come before the ids, to match the order of the
  // placeholders.
  const std::string ids = compactJson(Json(std::vector<int64_t>(excluded.begin(), excluded.end())));
  std::string condition = std::string(" AND ") + sync::db::kNotCancelledFilter;
  std::vector<DbValue> args{DbValue(sync::db::queue_status::pending)};
  if (!excluded.empty()) {
    condition += " AND id NOT IN (SELECT value FROM json_each(?))";
    args.emplace_back(ids);
  }
  // Equal size is just a hint that the content is already stored. Rows with a parts list are left
  // out of the guess.
  const std::string likelyDuplicate =
      "parts_json IS NULL AND size_bytes > 0 AND EXISTS (SELECT 1 FROM files WHERE files.size_bytes = "
      "upload_queue.size_bytes AND files.created_hlc != '')";
  return db.call([&](DbContext& context) {
    UploadPendingBytes result;
    result.excluded = excluded;
    auto totals = context.select(
        "SELECT COUNT(id), COALESCE(SUM(size_bytes), 0), COALESCE(SUM(size_bytes <= 0), 0), "
        "COALESCE(MAX(size_bytes), 0) FROM upload_queue WHERE status = ?" +
            condition,
        args);
    result.count = intAt(totals, 0);
    result.bytes = intAt(totals, 1);
    result.unknownSizes = intAt(totals, 2);
    result.largest = intAt(totals, 3);
    // A damaged parts list counts as no parts rather than failing the whole read.
    result.parts = intAt(context.select("SELECT COALESCE(SUM(CASE WHEN json_valid(parts_json) THEN "
                                        "json_array_length(parts_json) ELSE 0 END), 0) FROM upload_queue "
                                        "WHERE parts_json IS NOT NULL AND status = ?" +
                                            condition,
                                        args),
                         0);
    result.likelyDuplicateBytes =
        intAt(context.select("SELECT COALESCE(SUM(size_bytes), 0) FROM upload_queue WHERE status = ?" +
                                 condition + " AND " + likelyDuplicate,
                             args),
              0);
    // Excluded rows are missing from the sums above, so their duplicates are returned by id and
    // judged file by file in ByteTotals::of.
    if (!excluded.empty()) {
      for (auto& row :
           context.select("SELECT id FROM upload_queue WHERE id IN (SELECT value FROM json_each(?)) "
                          "AND " +
                              likelyDuplicate,
                          {DbValue(ids)}))
        result.likelyDuplicateIds.insert(sync::db::convertInteger(row.at(0), "id"));
    }
    return result;
  });
}

ByteTotals ByteTotals::of(const std::vector<InFlightFile>& files, int64_t doneBytes, int64_t doneFiles,
                          const UploadPendingBytes& pending) {
  int64_t c = pending.bytes, u = pending.unknownSizes, n = pending.count, e = pending.parts;
  // Files that were still waiting when the bytes were read are counted there; take them out again.
  for (const auto& file : files) {
    if (pending.excluded.contains(file.rowId)) continue;
    e -= file.partsDone;
    n -= 1;
    if (file.queuedSize < 1)
      u -= 1;
    else
      c -= file.queuedSize;
  }
  // Taking files out can push the counts below zero when the reading and the file list don't
  // match, hence the lower limits.
  const int64_t unknownCount = std::max<int64_t>(u, 0);
  const int64_t known = std::max<int64_t>(n - unknownCount, 0);
  const int64_t pendingKnown = std::max<int64_t>(c, 0);

  ByteTotals t;
  int64_t avg = 0;
  // The assumed size of an unsized file comes from the first source that has data: waiting files,
  // finished files, sized files in flight, then 4 MiB.
  if (known >= 1) {
    avg = pendingKnown / known;
  } else if (doneFiles >= 1 && doneBytes >= 1) {
    avg = doneBytes / doneFiles;
  } else {
    int64_t sum = 0, sized = 0;
    for (const auto& file : files)
      if (file.sizeBytes >= 1) sum += file.sizeBytes, ++sized;
    if (sized > 0) {
      avg = sum / sized;
    } else {
      avg = 4 * 1024 * 1024;
      t.unknown = unknownCount > 0 || !files.empty();
    }
  }

  // Parts are counted at full size although the last one may be shorter, so the product is capped
  // at the known bytes.
  const int64_t partsSent = std::min(std::max<int64_t>(e, 0) * sync::db::kUploadPartBytes, pendingKnown);
  const int64_t notSent = pendingKnown - partsSent;
  t.remaining = notSent + unknownCount * avg;
  t.done = doneBytes + partsSent;
  t.about = unknownCount > 0;

  const int64_t dupes = std::clamp<int64_t>(pending.likelyDuplicateBytes, 0, notSent);
  // Two passes for each waiting byte, less one for likely duplicates: 200 known bytes with 100
  // duplicate ones give 300.
  int64_t localWork = (pendingKnown + unknownCount * avg) * 2 - dupes;
  int64_t wireLeft = t.remaining - dupes;
  int64_t largestWork = n < 1 ? 0 : 2 * std::max(pending.largest, unknownCount > 0 ? avg : 0);

  for (const auto& file : files) {
    const int64_t size = file.sizeBytes;
    const int64_t v = size < 1 ? avg : size;
    int64_t sent = 0;
    if (size > 0) {
      sent = file.plainSent();
      t.done += sent;
      t.remaining += size - sent;
    } else {
      t.about = true;
      t.remaining += avg;
    }
    // The guess is dropped once the file passes its check or sends a byte; from then on its unsent
    // bytes count as wire traffic.
    const bool likelyDuplicate =
        pending.likelyDuplicateIds.contains(file.rowId) && !file.passedCheck && file.sentBytes == 0;
    if (!likelyDuplicate) wireLeft += v - sent;
    const int64_t w = localWorkOf(file, v, likelyDuplicate);
    localWork += w;
    largestWork = std::max(largestWork, w);
  }
  t.wireLeft = std::max<int64_t>(wireLeft, 0);
  t.localWork = std::max<int64_t>(localWork, 0);
  // The largest waiting size is not adjusted when files are taken out above, so it is capped by
  // the total work.
  t.largestWork = std::min(largestWork, t.localWork);
  return t;
}

// Local work can overlap with sending, except for the largest file's share, which is added in
// full. With 10 for the wire, 4 for the largest and 20 for all local work, 6 are left over and the
// result is 20; with 12 local it is 14. A missing upload rate matters just while bytes remain to
// be sent.
std::optional<int64_t> timeLeftAt(const ByteTotals& totals, std::optional<double> uploadRate,
                                  double localRate) {
  if (localRate <= 0) return std::nullopt;
  double wire = 0;
  if (totals.wireLeft > 0) {
    if (!uploadRate || *uploadRate <= 0) return std::nullopt;
    wire = static_cast<double>(totals.wireLeft) / *uploadRate;
  }
  const double largest = static_cast<double>(totals.largestWork) / localRate;
  const double extra = std::max(0.0, static_cast<double>(totals.localWork) / localRate - largest - wire);
  return std::llround(wire + largest + extra);
}

}  // namespace ombrel
