/*
 * Reads burst facts and ratings for lists of file ids from the index. Both readers cut the list
 * into slices, build one SELECT per slice with as many placeholders as ids, and turn the rows into
 * facts or map entries. The JSON column expressions check the metadata inside SQL, so a broken
 * document yields NULL, not a failed query. Ids without a file row are simply missing from the
 * results.
 */
#include "features/timeline/bursts/burst_facts.h"

#include <algorithm>

#include "features/bursts/rules/burst_mark.h"

namespace ombrel::bursts {
namespace {

using sync::db::DbValue;

// Stored prints of another version do not join: such a file still gives its fact, with an empty
// print.
constexpr int64_t kPrintVersion = 1;

// Synced metadata holds any shape: only a number is a rating, only an object can be a mark (a text that
// merely holds mark JSON is none). CASE, unlike AND, never reads on past invalid JSON.
constexpr const char* kRatingColumn =
    "CASE WHEN json_valid(f.meta_json) THEN CASE WHEN json_type(f.meta_json, '$.rating') IN ('integer', "
    "'real') THEN json_extract(f.meta_json, '$.rating') END END";
constexpr const char* kMarkColumn =
    "CASE WHEN json_valid(f.meta_json) THEN CASE WHEN json_type(f.meta_json, '$.ext.burstMerge') = 'object' "
    "THEN json_extract(f.meta_json, '$.ext.burstMerge') END END";

// A count of 3 gives "?, ?, ?".
std::string placeholders(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += i == 0 ? "?" : ", ?";
  return out;
}

// With slices of 500, 1,200 ids give calls of 500, 500 and 200; an empty list gives none.
template <class Each>
void inSlices(const std::vector<std::string>& ids, Each each) {
  for (size_t at = 0; at < ids.size(); at += kBurstFactsSlice) {
    const size_t n = std::min(kBurstFactsSlice, ids.size() - at);
    each(std::vector<std::string>(ids.begin() + long(at), ids.begin() + long(at + n)));
  }
}

}  // namespace

// The SQL sets no order, so match the facts to `ids` by id, not by position. An id repeated within
// one slice matches its row once, but repeated across two slices it comes back twice.
std::vector<BurstFacts> readBurstFacts(sync::db::LibraryDb& db, const std::vector<std::string>& ids,
                                       bool grays) {
  std::vector<BurstFacts> out;
  inSlices(ids, [&](const std::vector<std::string>& slice) {
    const std::string sql = std::string("SELECT f.id, f.width, f.height, f.size_bytes, f.file_name, ") +
                            "f.pair_id IS NOT NULL, " + (grays ? "h.gray" : "NULL") + ", " + kRatingColumn +
                            ", " + kMarkColumn +
                            " FROM files f LEFT JOIN near_hashes h ON h.file_id = f.id AND h.version = ?"
                            " WHERE f.id IN (" +
                            placeholders(slice.size()) + ")";
    // The version comes first because its placeholder, in the JOIN, stands before those of the IN
    // list.
    std::vector<DbValue> args{DbValue(kPrintVersion)};
    for (const auto& id : slice)
      args.emplace_back(id);
    db.call([&](sync::db::DbContext& context) {
      context.eachRow(sql, args, [&](const sync::db::RowView& row) {
        // Column numbers follow the SELECT list above; a column added in the middle shifts those
        // after it.
        BurstFacts facts;
        facts.id = std::string(row.text(0));
        facts.width = row.integer(1);
        facts.height = row.integer(2);
        facts.sizeBytes = row.integer(3);
        if (!row.isNull(4)) facts.fileName = std::string(row.text(4));
        facts.paired = row.integer(5) != 0;
        // Only a grid of exactly 256 bytes is a print.
        if (ByteView gray = row.blob(6); gray.size() == 256) facts.gray.assign(gray.begin(), gray.end());
        facts.rating = row.isNull(7) ? 0 : row.integer(7);
        if (!row.isNull(8))
          if (auto mark = mergeMarkOf(row.text(8))) facts.mergedFrom = std::move(mark->frames);
        out.push_back(std::move(facts));
      });
    });
  });
  return out;
}

void loadBurstFacts(sync::db::LibraryDb& db, const std::vector<std::string>& ids, BurstFactsMap& into,
                    bool grays, const std::function<void(const BurstFacts&)>& read) {
  // A first fill grows the map once, not through every doubling on the way to 100,000 facts.
  if (into.empty()) into.reserve(ids.size());
  for (auto& facts : readBurstFacts(db, ids, grays)) {
    if (read) read(facts);
    // The key is a copy: moving `facts.id` into it could store a fact without its own id.
    std::string id = facts.id;
    into.insert_or_assign(std::move(id), std::move(facts));
  }
}

// A missing key means no file row, while 0 means a row whose rating is 0 or not a number.
std::unordered_map<std::string, int64_t> readRatingsIn(sync::db::DbContext& context,
                                                       const std::vector<std::string>& ids) {
  std::unordered_map<std::string, int64_t> out;
  inSlices(ids, [&](const std::vector<std::string>& slice) {
    const std::string sql = std::string("SELECT f.id, ") + kRatingColumn + " FROM files f WHERE f.id IN (" +
                            placeholders(slice.size()) + ")";
    std::vector<DbValue> args(slice.begin(), slice.end());
    context.eachRow(sql, args, [&](const sync::db::RowView& row) {
      out[std::string(row.text(0))] = row.isNull(1) ? 0 : row.integer(1);
    });
  });
  return out;
}

std::unordered_map<std::string, int64_t> readRatings(sync::db::LibraryDb& db,
                                                     const std::vector<std::string>& ids) {
  return db.call([&](sync::db::DbContext& context) { return readRatingsIn(context, ids); });
}

}  // namespace ombrel::bursts
