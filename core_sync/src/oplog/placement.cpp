/*
 * Gathers from the library database where files are held, which store rules apply to them and
 * which copies are leaving. PlacedFile::load drives the work: it reads the rules, resolves
 * collection rules through RuleTree, then fills one shared Facts from the presence, leaving and
 * membership tables, part by part when ids are given. Only after that does it join the facts with
 * the file rows, sort the live files and append deleted ones. The facts must be complete before
 * the join, because leavingOf weighs rows of two tables against each other.
 */
#include "core_sync/src/oplog/placement.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync {
namespace {

using db::DbContext;
using db::DbValue;

// Appends the ids to `args` and returns as many placeholders in parentheses. Binding is by
// position, so calls must follow the order in which the lists appear in the SQL text.
std::string inList(const std::vector<std::string>& ids, std::vector<DbValue>& args) {
  args.insert(args.end(), ids.begin(), ids.end());
  std::string list("(");
  list.append(db::placeholders(ids.size()));
  list.push_back(')');
  return list;
}

struct LeavingRow {
  std::string storeId;
  int64_t sinceMs;
  std::string hlc;
};

// Everything read per part of the file ids.
struct Facts {
  std::map<std::string, std::map<std::string, bool>> present;
  // File ids in the order their first presence row was read; the deleted files appended by load
  // follow it, since the map above would sort them by id.
  std::vector<std::string> presentOrder;
  std::map<std::string, std::map<std::string, std::string>> presenceHlc;
  std::map<std::string, std::vector<LeavingRow>> leaving;
  std::map<std::string, std::map<std::string, RuleChain>> memberships;
};

// A null `part` reads the rows of all files.
void readRows(DbContext& context, const std::vector<std::string>* part, Facts& facts) {
  std::vector<DbValue> args;
  std::string where = part ? " WHERE file_id IN " + inList(*part, args) : "";
  for (auto& row : context.select("SELECT file_id, store_id, present, hlc FROM file_stores" + where, args)) {
    std::string file = db::convertText(row["file_id"]);
    std::string store = db::convertText(row["store_id"]);
    // Tested before the next line creates the file's entry, so each id is listed once however many
    // stores it has.
    if (!facts.present.count(file)) facts.presentOrder.push_back(file);
    facts.present[file][store] = db::convertBoolean(row["present"]);
    facts.presenceHlc[file][store] = db::convertText(row["hlc"]);
  }
  // Extends the same WHERE text, so the ids already bound in `args` serve this query too.
  std::string leavingWhere = part ? where + " AND since_ms IS NOT NULL" : " WHERE since_ms IS NOT NULL";
  for (auto& row :
       context.select("SELECT file_id, store_id, since_ms, hlc FROM leaving_copies" + leavingWhere, args))
    facts.leaving[db::convertText(row["file_id"])].push_back({db::convertText(row["store_id"]),
                                                              db::convertInteger(row["since_ms"], "since_ms"),
                                                              db::convertText(row["hlc"])});
}

void readMemberships(DbContext& context, const std::vector<std::string>* part, const RuleTree& rules,
                     const std::unordered_set<std::string>& ruled, const std::vector<std::string>& ruledList,
                     Facts& facts) {
  std::vector<DbValue> args;
  std::string sql =
      "SELECT fc.file_id AS file_id, fc.collection_id AS collection_id FROM file_collections fc JOIN "
      "collections c "
      "ON c.id = fc.collection_id WHERE fc.removed = 0 AND c.deleted_hlc IS NULL";
  // A list of ruled collections longer than one slice is not bound; the query then returns
  // memberships of other collections as well, and the `ruled` check in the loop drops them.
  if (ruledList.size() <= db::kInListSlice) sql += " AND fc.collection_id IN " + inList(ruledList, args);
  if (part) sql += " AND fc.file_id IN " + inList(*part, args);
  for (auto& row : context.select(sql, args)) {
    std::string collection = db::convertText(row["collection_id"]);
    if (ruled.count(collection))
      facts.memberships[db::convertText(row["file_id"])][collection] = rules.storesFor(collection);
  }
}

// Keeps a leaving mark only while the store still holds the file and the mark is newer than the
// presence row, so a presence written at the same stamp or later cancels it.
std::map<std::string, int64_t> leavingOf(const std::string& fileId, const std::string& homeStoreId,
                                         const Facts& facts) {
  std::map<std::string, int64_t> leaving;
  auto rows = facts.leaving.find(fileId);
  if (rows == facts.leaving.end()) return leaving;
  static const std::map<std::string, bool> noPresence;
  static const std::map<std::string, std::string> noHlc;
  auto presentIt = facts.present.find(fileId);
  const auto& present = presentIt == facts.present.end() ? noPresence : presentIt->second;
  auto hlcIt = facts.presenceHlc.find(fileId);
  const auto& hlcs = hlcIt == facts.presenceHlc.end() ? noHlc : hlcIt->second;
  // The home store holds every file that has no row for it.
  std::set<std::string> holding;
  for (const auto& [store, flag] : present)
    if (flag) holding.insert(store);
  // An explicit home row decides for itself: with present = false the home store does not count as
  // holding the file.
  if (!present.count(homeStoreId)) holding.insert(homeStoreId);
  for (const auto& row : rows->second) {
    if (!holding.count(row.storeId)) continue;
    auto presence = hlcs.find(row.storeId);
    // Without a presence row the stamp is empty text, which sorts before any other, so a home copy
    // known only by the missing row can still be leaving.
    const std::string& presenceHlc = presence == hlcs.end() ? std::string() : presence->second;
    if (compareUtf16(row.hlc, presenceHlc) <= 0) continue;
    leaving[row.storeId] = row.sinceMs;
  }
  return leaving;
}

}  // namespace

// Empty pieces are kept: "a,,b" gives "a", "", "b", and empty text gives one empty id, which is
// why readPlacementRules filters out empty stores in its query.
std::vector<std::string> splitStoresText(const std::string& text) {
  std::vector<std::string> stores;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    stores.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return stores;
    start = comma + 1;
  }
}

std::map<std::string, StoreSet> readPlacementRules(db::LibraryDb& db, const std::string& scope) {
  return db.call([&](DbContext& context) {
    std::map<std::string, StoreSet> rules;
    for (auto& row :
         context.select("SELECT target_id, stores FROM placement_rules WHERE scope = ? AND stores <> ''",
                        {DbValue(scope)})) {
      auto stores = splitStoresText(db::convertText(row["stores"]));
      rules[db::convertText(row["target_id"])] = StoreSet(stores.begin(), stores.end());
    }
    return rules;
  });
}

// Climbs from the collection to its root, or to the first ancestor already cached, then builds the
// chains on the way back down. It writes the cache although it is const, so threads sharing one
// tree need their own locking. The returned reference stays valid as later calls add entries,
// since map nodes do not move.
const RuleChain& RuleTree::storesFor(const std::string& collectionId) const {
  if (auto it = chains_.find(collectionId); it != chains_.end()) return it->second;
  std::vector<std::string> listed;
  std::unordered_set<std::string> seen;
  RuleChain chain;
  std::string current = collectionId;
  while (true) {
    if (auto memo = chains_.find(current); memo != chains_.end()) {
      chain = memo->second;
      break;
    }
    // Stops at a collection already met on this climb, so a loop of parents cannot run forever.
    if (!seen.insert(current).second) break;
    listed.push_back(current);
    auto parent = tree_.parents().find(current);
    if (parent == tree_.parents().end()) break;
    current = parent->second;
  }
  // Runs from the topmost listed collection down, putting each own rule in front. With C under P
  // under R and rules c on C and r on R, the cache gets R = [r], P = [r], C = [c, r].
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (auto rule = rules_.find(*it); rule != rules_.end()) chain.insert(chain.begin(), rule->second);
    chains_[*it] = chain;
  }
  return chains_[collectionId];
}

RuleTree loadRuleTree(db::LibraryDb& db) {
  auto rules = readPlacementRules(db, "collection");
  auto rows = db.call([&](DbContext& context) { return context.selectRows(db.collections()); });
  return RuleTree(std::move(rules), CollectionTree(rows));
}

std::vector<PlacedFile> PlacedFile::load(db::LibraryDb& db, const std::string& homeStoreId,
                                         const PlacedFileLoad& options) {
  std::vector<std::string> ids;
  if (options.ids) {
    std::unordered_set<std::string> seen;
    // A repeated id could fall into two parts and would then yield the file and its leaving rows
    // twice.
    for (const auto& id : *options.ids)
      if (seen.insert(id).second) ids.push_back(id);
    // An empty list asks for no files and ends here, unlike absent ids, which load everything.
    if (ids.empty()) return {};
  }
  auto fileRules = readPlacementRules(db, "file");
  auto collectionRules = readPlacementRules(db, "collection");
  std::optional<RuleTree> rules;
  std::unordered_set<std::string> ruled;
  std::vector<std::string> ruledList;
  if (!collectionRules.empty()) {
    auto rows = db.call([&](DbContext& context) { return context.selectRows(db.collections()); });
    rules.emplace(std::move(collectionRules), CollectionTree(rows));
    // Collections that merely inherit a rule from an ancestor are included, since their chain is
    // not empty either.
    for (const auto& row : rows)
      if (!rules->storesFor(row.id()).empty() && ruled.insert(row.id()).second) ruledList.push_back(row.id());
  }

  return db.call([&](DbContext& context) {
    Facts facts;
    std::vector<db::FileRow> files;
    const std::string liveFiles =
        "SELECT * FROM files WHERE deleted_hlc IS NULL AND created_hlc <> '' AND original_bytes > 0";
    // Parts add to the same facts and files, so the joins below see the same data whether one
    // query or several supplied it.
    auto readPart = [&](const std::vector<std::string>* part) {
      readRows(context, part, facts);
      if (rules && !ruled.empty()) readMemberships(context, part, *rules, ruled, ruledList, facts);
      std::vector<DbValue> args;
      std::string sql = part ? liveFiles + " AND id IN " + inList(*part, args) : liveFiles;
      for (auto& row : context.select(sql, args)) {
        files.push_back(db.files().map(std::move(row)));
        // The reference is good only during the callback, because the vector may move its rows as
        // it grows.
        if (options.eachRow) options.eachRow(files.back());
      }
    };
    if (options.ids) {
      for (const auto& part : db::chunksOf(ids))
        readPart(&part);
    } else {
      readPart(nullptr);
    }

    std::vector<PlacedFile> placed;
    std::unordered_set<std::string> loaded;
    for (const auto& file : files) {
      PlacedFile item;
      item.id = file.id();
      item.originalBytes = file.originalBytes();
      item.fileEncVersion = static_cast<int>(file.fileEncVersion());
      item.sizeBytes = file.sizeBytes();
      item.contentHash = file.contentHash();
      item.captureMs = file.captureMs();
      if (auto it = facts.present.find(file.id()); it != facts.present.end()) item.present = it->second;
      if (auto it = fileRules.find(file.id()); it != fileRules.end()) item.rule = it->second;
      if (auto it = facts.memberships.find(file.id()); it != facts.memberships.end())
        item.collectionRules = it->second;
      item.leaving = leavingOf(file.id(), homeStoreId, facts);
      loaded.insert(item.id);
      placed.push_back(std::move(item));
    }
    // Needed because rows arrive in query order, part by part. A missing capture time counts as 0:
    // captures 100, none, 200 come out as 200, 100, none. Equal times fall back to the id, which
    // keeps the order repeatable.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedFile& a, const PlacedFile& b) {
      int64_t ca = a.captureMs.value_or(0);
      int64_t cb = b.captureMs.value_or(0);
      if (ca != cb) return ca > cb;
      return compareUtf16(a.id, b.id) < 0;
    });

    // Deleted entries carry just the id, the flag and the known presence; rules, sizes and leaving
    // marks stay empty.
    auto deletedFile = [&](const std::string& id) {
      PlacedFile item;
      item.id = id;
      item.deleted = true;
      if (auto it = facts.present.find(id); it != facts.present.end()) item.present = it->second;
      return item;
    };
    std::vector<std::string> heldElsewhere;
    for (const auto& id : facts.presentOrder) {
      // Not being loaded does not prove deletion: a live file with no original bytes is missing
      // from `loaded` too, so the query below checks deleted_hlc.
      if (loaded.count(id)) continue;
      const auto& stores = facts.present[id];
      if (std::any_of(stores.begin(), stores.end(),
                      [&](const auto& entry) { return entry.first != homeStoreId && entry.second; }))
        heldElsewhere.push_back(id);
    }
    std::unordered_set<std::string> appended;
    for (const auto& part : db::chunksOf(heldElsewhere)) {
      std::vector<DbValue> args;
      std::unordered_set<std::string> deleted;
      for (auto& row : context.select(
               "SELECT id FROM files WHERE deleted_hlc IS NOT NULL AND id IN " + inList(part, args), args))
        deleted.insert(db::convertText(row["id"]));
      // Walks the part rather than the query result, to keep the order of presentOrder.
      for (const auto& id : part)
        if (deleted.count(id) && appended.insert(id).second) placed.push_back(deletedFile(id));
    }
    if (options.originTombstonesAfter) {
      // Any home row, present or not, excludes the file, as does a deletion stamp equal to the
      // given one. The query is not narrowed to `options.ids`, so files outside that list can be
      // appended.
      for (auto& row : context.select("SELECT f.id AS id FROM files f WHERE f.deleted_hlc > ? AND NOT EXISTS "
                                      "(SELECT 1 FROM file_stores s "
                                      "WHERE s.file_id = f.id AND s.store_id = ?)",
                                      {DbValue(*options.originTombstonesAfter), DbValue(homeStoreId)})) {
        std::string id = db::convertText(row["id"]);
        // Skips tombstones already added above because another store holds them.
        if (appended.insert(id).second) placed.push_back(deletedFile(id));
      }
    }
    return placed;
  });
}

}  // namespace ombrel::sync
