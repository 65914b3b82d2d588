#include "core_sync/src/db/placement_counts.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::sync::db {

namespace {

constexpr const char* kCountColumns = "photos, videos, files, bytes";

// One file's share of the four counts, times `sign`.
std::string shareOf(const std::string& alias, const std::string& sign) {
  auto when = [&](const std::string& test) { return "CASE WHEN " + test + " THEN " + sign + " ELSE 0 END"; };
  return when(isPhotoSql(alias)) + ", " + when(isCountedVideoSql(alias)) + ", " + when(isFileKindSql(alias)) +
         ", " + sign + " * " + alias + ".original_bytes";
}

std::string addTo(const std::string& table, const std::string& keys, const std::string& select) {
  return "INSERT INTO " + table + " (" + keys + ", " + kCountColumns + ") " + select + " ON CONFLICT (" +
         keys +
         ") DO UPDATE SET photos = photos + excluded.photos, videos = videos + excluded.videos, files = "
         "files + "
         "excluded.files, bytes = bytes + excluded.bytes;\n";
}

constexpr const char* kStoreKeys = "store_id, present";
constexpr const char* kCollectionKeys = "collection_id, store_id, present";

// A files row's share, added or taken away, in every count it is part of.
std::string fileShare(const std::string& a, const std::string& sign) {
  const std::string share = shareOf(a, sign);
  const std::string live = liveFileSql(a);
  return addTo("store_counts", kStoreKeys, "SELECT '', 2, " + share + " WHERE " + live) +
         addTo("store_counts", kStoreKeys,
               "SELECT st.store_id, st.present, " + share + " FROM file_stores st WHERE st.file_id = " + a +
                   ".id AND st.present IN (0, 1) AND " + live) +
         addTo("collection_counts", kCollectionKeys,
               "SELECT m.collection_id, '', 2, " + share + " FROM file_collections m WHERE m.file_id = " + a +
                   ".id AND m.removed = 0 AND " + live) +
         addTo(
             "collection_counts", kCollectionKeys,
             "SELECT m.collection_id, st.store_id, st.present, " + share +
                 " FROM file_collections m JOIN file_stores st ON st.file_id = m.file_id WHERE m.file_id = " +
                 a + ".id AND m.removed = 0 AND st.present IN (0, 1) AND " + live);
}

// A file_stores row's share.
std::string storeRowShare(const std::string& a, const std::string& sign) {
  const std::string share = shareOf("f", sign);
  return addTo("store_counts", kStoreKeys,
               "SELECT " + a + ".store_id, " + a + ".present, " + share + " FROM files f WHERE f.id = " + a +
                   ".file_id AND " + a + ".present IN (0, 1) AND " + liveFileSql("f")) +
         addTo("collection_counts", kCollectionKeys,
               "SELECT m.collection_id, " + a + ".store_id, " + a + ".present, " + share +
                   " FROM file_collections m JOIN files f ON f.id = m.file_id WHERE m.file_id = " + a +
                   ".file_id AND m.removed = 0 AND " + a + ".present IN (0, 1) AND " + liveFileSql("f"));
}

// A file_collections row's share.
std::string memberShare(const std::string& a, const std::string& sign) {
  const std::string share = shareOf("f", sign);
  return addTo("collection_counts", kCollectionKeys,
               "SELECT " + a + ".collection_id, '', 2, " + share + " FROM files f WHERE f.id = " + a +
                   ".file_id AND " + a + ".removed = 0 AND " + liveFileSql("f")) +
         addTo("collection_counts", kCollectionKeys,
               "SELECT " + a + ".collection_id, st.store_id, st.present, " + share +
                   " FROM file_stores st JOIN files f ON f.id = st.file_id WHERE st.file_id = " + a +
                   ".file_id AND st.present IN (0, 1) AND " + a + ".removed = 0 AND " + liveFileSql("f"));
}

// Whether the file named by `fileId` is now in more than one collection: a membership added can only make
// it so, one taken away only make it not.
std::string membershipsOf(const std::string& fileId) {
  return "(SELECT count(*) FROM (SELECT 1 FROM file_collections WHERE file_id = " + fileId +
         " AND removed = 0 LIMIT 2))";
}
std::string nowShared(const std::string& fileId) {
  return "INSERT OR IGNORE INTO shared_members (file_id) SELECT " + fileId + " WHERE " +
         membershipsOf(fileId) + " = 2;\n";
}
std::string noLongerShared(const std::string& fileId) {
  return "DELETE FROM shared_members WHERE file_id = " + fileId + " AND " + membershipsOf(fileId) + " < 2;\n";
}
std::string sharedMember(const std::string& fileId) {
  return noLongerShared(fileId) + nowShared(fileId);
}

std::string changed(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& column : columns)
    out += (out.empty() ? "" : " OR ") + std::string("old.") + column + " IS NOT new." + column;
  return out;
}

std::string joined(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& column : columns)
    out += (out.empty() ? "" : ", ") + column;
  return out;
}

std::string trigger(const std::string& name, const std::string& when, const std::string& body) {
  return "CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + when + " BEGIN\n" + body + "END";
}

}  // namespace

std::string liveFileSql(const std::string& a) {
  return a + ".deleted_hlc IS NULL AND " + a + ".created_hlc <> '' AND " + a + ".original_bytes > 0";
}

// A null comparison counts as false, so a file of no kind and no type is a photo.
std::string isPhotoSql(const std::string& a) {
  return a + ".pair_role IS NULL AND (" + a + ".kind IS NULL OR " + a +
         ".kind IN ('image', 'video', 'raw')) AND NOT COALESCE(" + a + ".kind = 'video' OR (" + a +
         ".kind IS NULL AND " + a + ".mime LIKE 'video/%'), 0)";
}

std::string isCountedVideoSql(const std::string& a) {
  return a + ".pair_role IS NULL AND COALESCE(" + a + ".kind = 'video' OR (" + a + ".kind IS NULL AND " + a +
         ".mime LIKE 'video/%'), 0)";
}

std::string isFileKindSql(const std::string& a) {
  return a + ".kind = 'file'";
}

std::vector<std::string> placementCountStatements() {
  const std::string counts =
      "photos INTEGER NOT NULL DEFAULT 0, videos INTEGER NOT NULL DEFAULT 0, files INTEGER NOT NULL DEFAULT "
      "0, "
      "bytes INTEGER NOT NULL DEFAULT 0";
  const std::vector<std::string> fileColumns = {"id",   "deleted_hlc", "created_hlc", "original_bytes",
                                                "kind", "mime",        "pair_role"};
  const std::vector<std::string> storeColumns = {"file_id", "store_id", "present"};
  const std::vector<std::string> memberColumns = {"file_id", "collection_id", "removed"};
  return {
      "CREATE TABLE IF NOT EXISTS store_counts (store_id TEXT NOT NULL, present INTEGER NOT NULL, " + counts +
          ", PRIMARY KEY (store_id, present)) WITHOUT ROWID",
      "CREATE TABLE IF NOT EXISTS collection_counts (collection_id TEXT NOT NULL, store_id TEXT NOT NULL, "
      "present INTEGER NOT NULL, " +
          counts + ", PRIMARY KEY (collection_id, store_id, present)) WITHOUT ROWID",
      "CREATE TABLE IF NOT EXISTS shared_members (file_id TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID",
      trigger("files_counts_insert", "INSERT ON files", fileShare("new", "1")),
      trigger("files_counts_delete", "DELETE ON files", fileShare("old", "-1")),
      trigger("files_counts_update",
              "UPDATE OF " + joined(fileColumns) + " ON files WHEN " + changed(fileColumns),
              fileShare("old", "-1") + fileShare("new", "1")),
      trigger("file_stores_counts_insert", "INSERT ON file_stores", storeRowShare("new", "1")),
      trigger("file_stores_counts_delete", "DELETE ON file_stores", storeRowShare("old", "-1")),
      trigger("file_stores_counts_update",
              "UPDATE OF " + joined(storeColumns) + " ON file_stores WHEN " + changed(storeColumns),
              storeRowShare("old", "-1") + storeRowShare("new", "1")),
      trigger("file_collections_counts_insert", "INSERT ON file_collections",
              memberShare("new", "1") + nowShared("new.file_id")),
      trigger("file_collections_counts_delete", "DELETE ON file_collections",
              memberShare("old", "-1") + noLongerShared("old.file_id")),
      trigger("file_collections_counts_update",
              "UPDATE OF " + joined(memberColumns) + " ON file_collections WHEN " + changed(memberColumns),
              memberShare("old", "-1") + memberShare("new", "1") + sharedMember("old.file_id") +
                  sharedMember("new.file_id")),
  };
}

void rebuildPlacementCounts(DbContext& context) {
  // Each live file's share is worked out once, into a small table keyed by the files row: every count then
  // finds a placement row's file through the id index alone, instead of reading the wide files row again.
  const std::string sums =
      "COALESCE(SUM(s.photos), 0), COALESCE(SUM(s.videos), 0), COALESCE(SUM(s.files), 0), "
      "COALESCE(SUM(s.bytes), 0)";
  context.transaction([&] {
    for (const char* table : {"store_counts", "collection_counts", "shared_members"})
      context.execute(std::string("DELETE FROM ") + table);
    context.execute("DROP TABLE IF EXISTS temp.placement_shares");
    context.execute(
        "CREATE TEMP TABLE placement_shares (file_row INTEGER PRIMARY KEY, photos INTEGER NOT NULL, videos "
        "INTEGER NOT NULL, files INTEGER NOT NULL, bytes INTEGER NOT NULL)");
    context.execute("INSERT INTO temp.placement_shares (file_row, " + std::string(kCountColumns) +
                    ") SELECT f.rowid, " + shareOf("f", "1") + " FROM files f WHERE " + liveFileSql("f"));
    context.execute("INSERT INTO store_counts (store_id, present, " + std::string(kCountColumns) +
                    ") SELECT '', 2, " + sums + " FROM temp.placement_shares s");
    context.execute("INSERT INTO store_counts (store_id, present, " + std::string(kCountColumns) +
                    ") SELECT st.store_id, st.present, " + sums +
                    " FROM file_stores st JOIN files f ON f.id = st.file_id JOIN temp.placement_shares s ON "
                    "s.file_row = f.rowid WHERE st.present IN (0, 1) GROUP BY st.store_id, st.present");
    context.execute("INSERT INTO collection_counts (collection_id, store_id, present, " +
                    std::string(kCountColumns) + ") SELECT m.collection_id, '', 2, " + sums +
                    " FROM file_collections m JOIN files f ON f.id = m.file_id JOIN temp.placement_shares s "
                    "ON s.file_row = f.rowid WHERE m.removed = 0 GROUP BY m.collection_id");
    context.execute(
        "INSERT INTO collection_counts (collection_id, store_id, present, " + std::string(kCountColumns) +
        ") SELECT m.collection_id, st.store_id, st.present, " + sums +
        " FROM file_collections m JOIN file_stores st ON st.file_id = m.file_id JOIN "
        "files f ON f.id = m.file_id JOIN temp.placement_shares s ON s.file_row = f.rowid WHERE "
        "m.removed = 0 AND st.present IN (0, 1) GROUP BY m.collection_id, st.store_id, st.present");
    context.execute("DROP TABLE temp.placement_shares");
    context.execute(
        "INSERT INTO shared_members (file_id) SELECT file_id FROM file_collections WHERE removed = 0 GROUP "
        "BY "
        "file_id HAVING count(*) >= 2");
  });
}

namespace {

int64_t rowsAbove(DbContext& context, const char* table, int64_t mark) {
  auto rows =
      context.select(std::string("SELECT count(*) FROM ") + table + " WHERE rowid > ?", {DbValue(mark)});
  return std::get<int64_t>(rows.front().at(0));
}

}  // namespace

BulkPlacementRows::BulkPlacementRows(DbContext& context)
    : context_(context), triggersOff_(context.connection()) {}

BulkPlacementRows::~BulkPlacementRows() = default;

void BulkPlacementRows::Noted::add(int64_t rowid) {
  if (count++ == 0)
    first = rowid;
  else if (rowid <= last)
    ascending = false;
  last = rowid;
}

void BulkPlacementRows::addedFile(int64_t rowid, const NewFile& file) {
  files_.add(rowid);
  newFiles_.push_back(file);
}

void BulkPlacementRows::addedMembership(int64_t rowid, const NewMembership& membership) {
  memberships_.add(rowid);
  newMemberships_.push_back(membership);
}

std::vector<std::string> BulkPlacementRows::shareStatements(bool files, bool memberships, bool copies) {
  // ?1 is the files mark, ?2 the memberships mark. Each join names its outer table first (CROSS JOIN), and
  // no key grouped by is a bare column an index could hand over in order: the rows written are a chunk's
  // few thousand, and a plan that scans a whole table for them costs the load more than its rows.
  const std::string live = liveFileSql("f");
  // A row a snapshot wrote has no kind, type or pairing yet (they come when its metadata is opened): a
  // photo, found without the full tests.
  const std::string bare = "f.kind IS NULL AND f.mime IS NULL AND f.pair_role IS NULL";
  const std::string named = "CASE WHEN " + bare + " OR " + isPhotoSql("f") +
                            " THEN 1 ELSE 0 END AS photos, CASE WHEN " + bare + " THEN 0 WHEN " +
                            isCountedVideoSql("f") + " THEN 1 ELSE 0 END AS videos, CASE WHEN " +
                            isFileKindSql("f") + " THEN 1 ELSE 0 END AS files, f.original_bytes AS bytes";
  const std::string sums = "SUM(w.photos), SUM(w.videos), SUM(w.files), SUM(w.bytes)";
  std::vector<std::string> statements;
  if (files) {
    // Every files row written, on its own and with each of its copies.
    statements.push_back(addTo("store_counts", kStoreKeys,
                               "SELECT '', 2, " + sums + " FROM (SELECT " + named +
                                   " FROM files f WHERE f.rowid > ?1 AND " + live +
                                   ") w WHERE 1 HAVING count(*) > 0"));
    if (copies)
      statements.push_back(addTo("store_counts", kStoreKeys,
                                 "SELECT w.store_id, w.present, " + sums +
                                     " FROM (SELECT +st.store_id AS store_id, st.present, " + named +
                                     " FROM files f CROSS JOIN file_stores st ON st.file_id = f.id WHERE "
                                     "f.rowid > ?1 AND st.present "
                                     "IN (0, 1) AND " +
                                     live + ") w WHERE 1 GROUP BY w.store_id, w.present"));
  }
  // Every membership of a files row written, and every membership written of a file there before.
  std::vector<std::string> parts;
  if (files)
    parts.push_back("SELECT +m.collection_id AS collection_id, m.file_id, " + named +
                    " FROM files f CROSS JOIN file_collections m ON m.file_id = f.id WHERE f.rowid > ?1 AND "
                    "m.removed = 0 AND " +
                    live);
  if (memberships)
    parts.push_back("SELECT +m.collection_id AS collection_id, m.file_id, " + named +
                    " FROM file_collections m CROSS JOIN files f ON f.id = m.file_id WHERE m.rowid > ?2 AND "
                    "f.rowid <= ?1 AND m.removed = 0 AND " +
                    live);
  if (!parts.empty()) {
    const std::string members = parts.size() == 1 ? parts[0] : parts[0] + " UNION ALL " + parts[1];
    statements.push_back(addTo("collection_counts", kCollectionKeys,
                               "SELECT w.collection_id, '', 2, " + sums + " FROM (" + members +
                                   ") w WHERE 1 GROUP BY w.collection_id"));
    if (copies)
      statements.push_back(
          addTo("collection_counts", kCollectionKeys,
                "SELECT w.collection_id, st.store_id, st.present, " + sums + " FROM (" + members +
                    ") w CROSS JOIN file_stores st ON st.file_id = w.file_id WHERE st.present "
                    "IN (0, 1) GROUP BY w.collection_id, st.store_id, st.present"));
  }
  if (memberships)
    statements.push_back(
        "INSERT OR IGNORE INTO shared_members (file_id) SELECT m.file_id FROM file_collections m WHERE "
        "m.rowid "
        "> ?2 AND m.removed = 0 AND " +
        membershipsOf("m.file_id") + " = 2");
  return statements;
}

namespace {

struct Share {
  int64_t photos = 0;
  int64_t videos = 0;
  int64_t files = 0;
  int64_t bytes = 0;
  void add(const Share& other) {
    photos += other.photos;
    videos += other.videos;
    files += other.files;
    bytes += other.bytes;
  }
};

// liveFileSql over a row's own values.
bool isLive(const BulkPlacementRows::NewFile& file) {
  return !file.deleted && !file.createdHlc.empty() && file.originalBytes > 0;
}

void addShareTo(DbContext& context, const std::string& sql, std::vector<DbValue> keys, const Share& share) {
  for (int64_t value : {share.photos, share.videos, share.files, share.bytes})
    keys.emplace_back(value);
  context.execute(sql, keys);
}

}  // namespace

std::string BulkPlacementRows::earlierMembershipsStatement() {
  // ?1 and ?2 bound the file ids, ?3 is the memberships mark. The mark is no index term (+): a plan that took
  // it would walk every membership there before instead of the ids' range.
  return "SELECT m.file_id, m.collection_id FROM file_collections m WHERE m.file_id BETWEEN ?1 AND ?2 AND "
         "+m.rowid <= ?3 AND m.removed = 0";
}

bool BulkPlacementRows::addSharesFromRows(int64_t membershipsMark) {
  // The memberships there before are the ones at or below the mark only when every one written is above it:
  // the rows above it are as many as those noted (addShares counted them), and these came in order.
  if (!files_.ascending || !memberships_.ascending) return false;
  // A row just written has no kind, type or pairing yet (they come when its metadata is opened): a photo.
  // Sized for the chunk at once; the written files that are no live ones are kept apart, as few as they are.
  std::unordered_map<std::string_view, Share> liveFiles;
  liveFiles.reserve(newFiles_.size());
  std::unordered_set<std::string_view> writtenNotLive;
  Share total;
  for (const auto& file : newFiles_) {
    if (!isLive(file)) {
      writtenNotLive.insert(file.id);
      continue;
    }
    const Share share{1, 0, 0, file.originalBytes};
    liveFiles.emplace(file.id, share);
    total.add(share);
  }
  // The live memberships of each file given one here, for shared_members; the memberships there before of
  // these files and of the live files written are read from the key index over the ids' range alone.
  std::unordered_map<std::string_view, int64_t> membersOf;
  membersOf.reserve(newMemberships_.size());
  std::string_view low;
  std::string_view high;
  bool any = false;
  auto widen = [&](std::string_view id) {
    if (!any || id < low) low = id;
    if (!any || id > high) high = id;
    any = true;
  };
  for (const auto& [id, share] : liveFiles)
    widen(id);
  for (const auto& membership : newMemberships_) {
    if (membership.removed) continue;
    ++membersOf[membership.fileId];
    widen(membership.fileId);
  }
  std::map<std::string, Share, std::less<>> byCollection;
  if (any)
    context_.eachRow(earlierMembershipsStatement(),
                     {DbValue(std::string(low)), DbValue(std::string(high)), DbValue(membershipsMark)},
                     [&](const RowView& row) {
                       const std::string_view fileId = row.text(0);
                       if (auto file = liveFiles.find(fileId); file != liveFiles.end()) {
                         const std::string_view collection = row.text(1);
                         auto at = byCollection.find(collection);
                         if (at == byCollection.end())
                           at = byCollection.emplace(std::string(collection), Share{}).first;
                         at->second.add(file->second);
                       }
                       if (auto members = membersOf.find(fileId); members != membersOf.end())
                         ++members->second;
                     });
  // New memberships of files there before take those files' shares as the index holds them.
  static const std::string olderShare =
      "SELECT " + shareOf("f", "1") + " FROM files f WHERE f.id = ? AND " + liveFileSql("f");
  std::unordered_map<std::string_view, std::optional<Share>> older;
  for (const auto& membership : newMemberships_) {
    if (membership.removed) continue;
    std::optional<Share> share;
    if (auto file = liveFiles.find(membership.fileId); file != liveFiles.end()) {
      share = file->second;
    } else if (!writtenNotLive.count(membership.fileId)) {
      auto [at, added] = older.try_emplace(membership.fileId);
      std::optional<Share>& held = at->second;
      if (added)
        context_.eachRow(olderShare, {DbValue(std::string(membership.fileId))}, [&](const RowView& row) {
          held = Share{row.integer(0), row.integer(1), row.integer(2), row.integer(3)};
        });
      share = at->second;
    }
    if (!share) continue;
    auto at = byCollection.find(membership.collectionId);
    if (at == byCollection.end())
      at = byCollection.emplace(std::string(membership.collectionId), Share{}).first;
    at->second.add(*share);
  }
  static const std::string toStore = addTo("store_counts", kStoreKeys, "VALUES ('', 2, ?, ?, ?, ?)");
  static const std::string toCollection =
      addTo("collection_counts", kCollectionKeys, "VALUES (?, '', 2, ?, ?, ?, ?)");
  if (!liveFiles.empty()) addShareTo(context_, toStore, {}, total);
  for (const auto& [collection, share] : byCollection)
    addShareTo(context_, toCollection, {DbValue(collection)}, share);
  for (const auto& [fileId, members] : membersOf)
    if (members >= 2)
      context_.execute("INSERT OR IGNORE INTO shared_members (file_id) VALUES (?)",
                       {DbValue(std::string(fileId))});
  return true;
}

void BulkPlacementRows::addShares() {
  if (files_.count == 0 && memberships_.count == 0) return;
  // Every mark sits below the first row noted, so the rows above it are the new ones.
  const int64_t filesMark = files_.count ? files_.first - 1 : INT64_MAX;
  const int64_t membershipsMark = memberships_.count ? memberships_.first - 1 : INT64_MAX;
  if ((files_.count && rowsAbove(context_, "files", filesMark) != files_.count) ||
      (memberships_.count &&
       rowsAbove(context_, "file_collections", membershipsMark) != memberships_.count)) {
    // A rowid was taken out of order (the largest possible one was in use): the marks tell nothing.
    rebuildPlacementCounts(context_);
    return;
  }
  // A library's copies reach a snapshot as ops after all its files: until then there are none to count.
  const bool copies = !context_.select("SELECT 1 FROM file_stores LIMIT 1").empty();
  if (!copies && addSharesFromRows(membershipsMark)) return;
  static const auto variants = [] {
    std::array<std::vector<std::string>, 8> all;
    for (int i = 0; i < 8; ++i)
      all[i] = shareStatements(i & 1, i & 2, i & 4);
    return all;
  }();
  for (const auto& sql : variants[(files_.count ? 1 : 0) | (memberships_.count ? 2 : 0) | (copies ? 4 : 0)]) {
    if (sql.find("?2") == std::string::npos)
      context_.execute(sql, {DbValue(filesMark)});
    else
      context_.execute(sql, {DbValue(filesMark), DbValue(membershipsMark)});
  }
}

void clearPlacementCounts(DbContext& context) {
  for (const char* table : {"store_counts", "collection_counts", "shared_members"})
    context.execute(std::string("DELETE FROM ") + table);
}

namespace {

constexpr std::array<const char*, 9> kCountTriggers = {
    "files_counts_insert",
    "files_counts_delete",
    "files_counts_update",
    "file_stores_counts_insert",
    "file_stores_counts_delete",
    "file_stores_counts_update",
    "file_collections_counts_insert",
    "file_collections_counts_delete",
    "file_collections_counts_update",
};

}  // namespace

void pausePlacementCounts(DbContext& context) {
  context.transaction([&] {
    for (const char* name : kCountTriggers)
      context.execute(std::string("DROP TRIGGER IF EXISTS ") + name);
  });
}

void resumePlacementCounts(DbContext& context) {
  context.transaction([&] {
    for (const auto& sql : placementCountStatements())
      context.execute(sql);
    rebuildPlacementCounts(context);
  });
}

bool placementCountsPaused(DbContext& context) {
  std::string list;
  for (const char* name : kCountTriggers)
    list += std::string(list.empty() ? "'" : ", '") + name + "'";
  auto rows =
      context.select("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (" + list + ")");
  return rows.empty() || std::get<int64_t>(rows.front().at(0)) != static_cast<int64_t>(kCountTriggers.size());
}

}  // namespace ombrel::sync::db
