/*
 * Pages through scan candidates by keyset instead of by offset, and stores the position as text in
 * kv. candidatesAfter runs up to two queries, dated files first and undated ones to fill the rest,
 * and reports the last row it went past; that cursor goes back in as after, or through
 * saveCandidateCursor and savedCandidateCursor.
 */
#include "core_sync/src/db/scan_candidates.h"

#include <charconv>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::db {

CandidatePage candidatesAfter(DbContext& context, std::string_view eligible,
                              const std::set<std::string>& skip, const std::optional<CandidateCursor>& after,
                              int64_t limit) {
  // Even if every skipped id comes up first, enough rows remain: a limit of 50 with 3 skipped asks
  // for 53.
  const int64_t wanted = limit + static_cast<int64_t>(skip.size());
  const std::string base(eligible);
  std::vector<ResultRow> rows;
  // Files with a capture time, newest first; the range on the capture time keeps to the capture index.
  if (!after || after->captureMs) {
    std::string sql = base + " AND f.capture_ms IS NOT NULL";
    std::vector<DbValue> args;
    if (after) {
      // After (1000, "b") this takes (1000, "c") and (999, "a") but not (1000, "a").
      sql += " AND f.capture_ms <= ? AND (f.capture_ms < ? OR f.id > ?)";
      args = {DbValue(*after->captureMs), DbValue(*after->captureMs), DbValue(after->id)};
    }
    sql += " ORDER BY f.capture_ms DESC, f.id ASC LIMIT ?";
    args.push_back(DbValue(wanted));
    rows = context.select(sql, args);
  }
  // Then those without one, by id.
  if (static_cast<int64_t>(rows.size()) < wanted) {
    std::string sql = base + " AND f.capture_ms IS NULL";
    std::vector<DbValue> args;
    // A cursor with a capture time stopped among the dated files, so the undated ones start from
    // their first id.
    if (after && !after->captureMs) {
      sql += " AND f.id > ?";
      args.push_back(DbValue(after->id));
    }
    sql += " ORDER BY f.id ASC LIMIT ?";
    args.push_back(DbValue(wanted - static_cast<int64_t>(rows.size())));
    for (auto& row : context.select(sql, args))
      rows.push_back(std::move(row));
  }
  CandidatePage page;
  for (auto& row : rows) {
    if (static_cast<int64_t>(page.ids.size()) >= limit) break;
    std::string id = convertText(row["id"]);
    std::optional<int64_t> capture;
    if (!isNull(row["capture_ms"])) capture = convertInteger(row["capture_ms"], "capture_ms");
    // Set before the skip test, so the cursor moves past skipped rows too, and after the limit
    // test, so it never passes a row that was not looked at.
    page.last = CandidateCursor{capture, id};
    if (skip.count(id)) continue;
    page.ids.push_back(std::move(id));
  }
  return page;
}

// "<capture ms>:<id>", the capture time empty when the file has none.
void saveCandidateCursor(LibraryDb& db, const std::string& key,
                         const std::optional<CandidateCursor>& cursor) {
  if (!cursor) {
    deleteKv(db, key);
    return;
  }
  char capture[24];
  char* end = capture;
  if (cursor->captureMs) end = std::to_chars(capture, capture + sizeof capture, *cursor->captureMs).ptr;
  db.putKv(key, std::string(capture, end) + ":" + cursor->id);
}

std::optional<CandidateCursor> savedCandidateCursor(LibraryDb& db, const std::string& key) {
  const auto saved = getKv(db, key);
  if (!saved) return std::nullopt;
  // The first colon is the separator, so an id may itself contain colons.
  const size_t colon = saved->find(':');
  if (colon == std::string::npos) return std::nullopt;
  CandidateCursor cursor{std::nullopt, saved->substr(colon + 1)};
  if (colon > 0) {
    cursor.captureMs = parseDecimalInt(saved->substr(0, colon));
    if (!cursor.captureMs) return std::nullopt;
  }
  return cursor;
}

}  // namespace ombrel::sync::db
