/*
 * Builds and runs the SQL for what the library, its stores and its collections hold, and works out
 * which stores a rule leads to. The count queries share one set of counting columns and
 * conditions, written for a files table aliased "f". A collection without a usable rule of its own
 * follows its parent: followingTrees lists such groups, and addTreeSums turns counts per
 * collection into sums over a group, here and for the census. firstLiveRule picks the rule in
 * force, which placementChanges needs to turn ticked collections into rule changes.
 */
#include "features/stores/placement/store_queries.h"

#include <algorithm>
#include <functional>

#include "core_base/src/json.h"
#include "core_sync/src/db/placement_counts.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel::stores {

using sync::db::DbContext;
using sync::db::DbValue;

namespace {

// The counts kept in the index use the same conditions.
const std::string kLiveFile = sync::db::liveFileSql("f");
const std::string kIsPhoto = sync::db::isPhotoSql("f");
const std::string kIsCountedVideo = sync::db::isCountedVideoSql("f");
const std::string kIsFile = sync::db::isFileKindSql("f");

// The four counting columns, named with the prefix, each counting only where the condition holds.
std::string countingColumns(const std::string& prefix, const std::string& condition) {
  // SUM over no rows is NULL, and COALESCE makes that 0, so an empty library reads as zeros. The
  // tests stand inside CASE and not in WHERE so that one scan fills all the columns.
  auto when = [&](const std::string& test, const std::string& value) {
    return "COALESCE(SUM(CASE WHEN (" + condition + ") AND " + test + " THEN " + value + " ELSE 0 END), 0)";
  };
  // Bytes take the test "1", so they add up every file that meets the condition, also one of no
  // counted class.
  return when(kIsPhoto, "1") + " AS " + prefix + "photos, " + when(kIsCountedVideo, "1") + " AS " + prefix +
         "videos, " + when(kIsFile, "1") + " AS " + prefix + "files, " + when("1", "f.original_bytes") +
         " AS " + prefix + "bytes";
}

ContentCount countOf(const sync::db::ResultRow& row, const std::string& prefix = "") {
  auto at = [&](const char* name) { return sync::db::convertInteger(row[prefix + name], name); };
  return {at("photos"), at("videos"), at("files"), at("bytes")};
}

ContentCount plus(const ContentCount& a, const ContentCount& b, int64_t times) {
  return {a.photos + times * b.photos, a.videos + times * b.videos, a.files + times * b.files,
          a.bytes + times * b.bytes};
}

CollectionInStore plus(const CollectionInStore& a, const CollectionInStore& b, int64_t times) {
  return {plus(a.total, b.total, times), plus(a.here, b.here, times)};
}

StoreIds limitedTo(const StoreIds& stores, const StoreIds& allowed) {
  StoreIds out;
  for (const auto& id : stores)
    if (allowed.count(id)) out.insert(id);
  return out;
}

// nullopt means no rule at all; a rule whose stores are all unusable still comes back, so callers
// cut it down to the usable stores before relying on it.
std::optional<StoreIds> ownRuleOf(const sync::RuleTree& tree, const std::string& id) {
  auto it = tree.rules().find(id);
  if (it == tree.rules().end()) return std::nullopt;
  return it->second;
}

}  // namespace

ContentCount libraryContentsIn(DbContext& context) {
  auto rows = context.select("SELECT " + countingColumns("", "1") + " FROM files f WHERE " + kLiveFile);
  // An aggregate without GROUP BY gives one row even from an empty table, so at(0) is there.
  return countOf(rows.at(0));
}

// The origin needs a query of its own, because it also holds files without a row in file_stores,
// which the join cannot find. It always gets an entry, zero or not; another store gets one only if
// it holds a live file.
std::map<std::string, ContentCount> storeContentsIn(DbContext& context, const std::string& libraryId) {
  std::map<std::string, ContentCount> counts;
  for (auto& row :
       context.select("SELECT s.store_id AS store, " + countingColumns("", "1") +
                          " FROM file_stores s JOIN files f ON f.id = s.file_id WHERE s.present = 1 AND " +
                          kLiveFile + " AND s.store_id <> ? GROUP BY s.store_id",
                      {DbValue(libraryId)}))
    counts[sync::db::convertText(row["store"])] = countOf(row);
  auto origin = context.select("SELECT " + countingColumns("", "1") + " FROM files f WHERE " + kLiveFile +
                                   " AND " + missingInStoreClause(true),
                               {DbValue(libraryId)});
  counts[libraryId] = countOf(origin.at(0));
  return counts;
}

ContentCount keptByHandIn(DbContext& context, const std::string& storeId) {
  // The id is bound and compared as a whole list item: ids come from other devices, and a spliced
  // pattern would both open the query to them and let "_" or "%" match other stores.
  auto rows =
      context.select("SELECT " + countingColumns("", "1") +
                         " FROM files f JOIN placement_rules r ON r.scope = 'file' AND r.target_id = f.id"
                         " WHERE " +
                         kLiveFile + " AND instr(',' || r.stores || ',', ',' || ? || ',') > 0",
                     {DbValue(storeId)});
  return countOf(rows.at(0));
}

PlacementRules placementRulesIn(DbContext& context) {
  PlacementRules rules;
  for (auto& row :
       context.select("SELECT scope, target_id, stores FROM placement_rules WHERE stores <> ''")) {
    auto scope = sync::db::convertText(row["scope"]);
    auto stores = sync::splitStoresText(sync::db::convertText(row["stores"]));
    auto& target = scope == "file" ? rules.files : rules.collections;
    // An unknown scope was bound to the collections above, but is skipped here before anything is
    // written.
    if (scope != "file" && scope != "collection") continue;
    target[sync::db::convertText(row["target_id"])] = StoreIds(stores.begin(), stores.end());
  }
  return rules;
}

sync::RuleTree ruleTreeIn(sync::db::LibraryDb& db, DbContext& context) {
  return sync::RuleTree(placementRulesIn(context).collections,
                        sync::CollectionTree(context.selectRows(db.collections())));
}

// Walks down depth first with the collection itself in front, where addTreeSums looks for it. A
// child with a usable rule is left out with all below it: for A over B over C, such a rule on B
// leaves just A.
std::vector<std::string> followingCollections(const sync::RuleTree& tree, const storage::StorePlan& plan,
                                              const std::string& collectionId) {
  std::vector<std::string> followers{collectionId};
  std::function<void(const std::string&)> walk = [&](const std::string& id) {
    for (const auto& child : tree.tree().childrenOf(id)) {
      auto own = ownRuleOf(tree, child);
      // A rule naming only stores that are not usable counts as none, so the child still follows.
      if (own && !limitedTo(*own, plan.usable()).empty()) continue;
      followers.push_back(child);
      walk(child);
    }
  };
  walk(collectionId);
  return followers;
}

std::map<std::string, CollectionInStore> collectionsInStoreIn(DbContext& context, const std::string& storeId,
                                                              const std::string& libraryId,
                                                              const sync::RuleTree& tree,
                                                              const storage::StorePlan& plan) {
  const std::string columns =
      countingColumns("", "1") + ", " + countingColumns("h_", heldInJoinedStore("hs", storeId == libraryId));
  const std::string held = joinedStoreRow("hs");
  const std::vector<DbValue> ids{DbValue(storeId)};
  std::map<std::string, CollectionInStore> out;
  auto take = [&](std::vector<sync::db::ResultRow> rows) {
    for (auto& row : rows)
      out[sync::db::convertText(row["c"])] = CollectionInStore{countOf(row), countOf(row, "h_")};
  };
  take(context.select("SELECT fc.collection_id AS c, " + columns +
                          " FROM file_collections fc JOIN files f ON f.id = fc.file_id" + held +
                          " WHERE fc.removed = 0 AND " + kLiveFile + " GROUP BY fc.collection_id",
                      ids));

  const auto trees = followingTrees(tree, plan);
  if (trees.empty()) return out;

  // Only a file in several collections of one tree (found from the key index alone) would count twice
  // in the sums.
  std::map<std::string, SharedFiles> shared;
  // Each row is one file in one collection, so the figures repeat in all rows of a file and
  // overwriting files.count changes nothing. Removed memberships count towards the HAVING; a file
  // left with one collection needs no correction, as addTreeSums acts only from two on.
  for (auto& row : context.select("SELECT fc.file_id AS id, fc.collection_id AS c, " + columns +
                                      " FROM file_collections fc JOIN files f ON f.id = fc.file_id" + held +
                                      " WHERE fc.removed = 0 AND " + kLiveFile +
                                      " AND fc.file_id IN (SELECT file_id FROM file_collections GROUP BY "
                                      "file_id HAVING count(*) > 1)"
                                      " GROUP BY fc.file_id, fc.collection_id",
                                  ids)) {
    auto& files = shared[sync::db::convertText(row["id"])];
    files.collections.push_back(sync::db::convertText(row["c"]));
    files.count = CollectionInStore{countOf(row), countOf(row, "h_")};
  }
  std::vector<SharedFiles> several;
  several.reserve(shared.size());
  for (auto& [id, files] : shared)
    several.push_back(std::move(files));
  addTreeSums(out, trees, several);
  return out;
}

// Trees overlap: A over B over C without any rules gives {A, B, C} and {B, C}, one tree for each
// collection that has followers.
std::vector<std::vector<std::string>> followingTrees(const sync::RuleTree& tree,
                                                     const storage::StorePlan& plan) {
  std::vector<std::vector<std::string>> trees;
  std::set<std::string> visited;
  std::function<void(const std::string&)> visit = [&](const std::string& id) {
    if (!visited.insert(id).second) return;
    const auto& children = tree.tree().childrenOf(id);
    if (!children.empty()) {
      auto followers = followingCollections(tree, plan, id);
      if (followers.size() >= 2) trees.push_back(std::move(followers));
    }
    for (const auto& child : children)
      visit(child);
  };
  for (const auto& root : tree.tree().childrenOf(std::nullopt))
    visit(root);
  return trees;
}

void addTreeSums(std::map<std::string, CollectionInStore>& counts,
                 const std::vector<std::vector<std::string>>& trees, const std::vector<SharedFiles>& shared) {
  // A collection with followers counts each of their files once. Its sum is made from the counts of
  // each collection without reading a file again; a file in several collections of one tree is taken
  // off again for each extra one.
  const auto own = counts;
  std::map<std::string, std::vector<size_t>> treesOf;
  std::vector<CollectionInStore> sums(trees.size());
  // Marks the trees where some collection has an entry. A tree without files gets none, while a
  // parent without files of its own gets one through its followers.
  std::vector<bool> anyFile(trees.size(), false);
  for (size_t i = 0; i < trees.size(); ++i)
    for (const auto& id : trees[i]) {
      treesOf[id].push_back(i);
      if (auto it = own.find(id); it != own.end()) {
        sums[i] = plus(sums[i], it->second, 1);
        anyFile[i] = true;
      }
    }
  for (const auto& files : shared) {
    // Counted per tree, since a file can be double in an outer tree and single in the one nested
    // in it.
    std::map<size_t, int64_t> times;
    for (const auto& collection : files.collections)
      if (auto it = treesOf.find(collection); it != treesOf.end())
        for (size_t i : it->second)
          ++times[i];
    // Say A has 5 photos and B below it 4, one of them in both: the sum is 9, n is 2, and 1 - 2
    // takes one off, giving 8. With the photo in three collections n is 3 and two are taken off.
    for (const auto& [i, n] : times)
      if (n > 1) sums[i] = plus(sums[i], files.count, 1 - n);
  }
  for (size_t i = 0; i < trees.size(); ++i)
    if (anyFile[i]) counts[trees[i].front()] = sums[i];
}

std::string liveFileCondition() {
  return kLiveFile;
}

// CASE takes the first match, so each file gets one class; 0 is a file that meets none of the
// tests.
std::string contentClassColumn() {
  return std::string("CASE WHEN ") + kIsPhoto + " THEN 1 WHEN " + kIsCountedVideo + " THEN 2 WHEN " +
         kIsFile + " THEN 3 ELSE 0 END";
}

// The order of the rules decides. With y as the only usable store, {x} and then {y, z} give {y}:
// the first has nothing usable and the second is cut down.
std::optional<StoreIds> firstLiveRule(const storage::StorePlan& plan, const std::vector<StoreIds>& rules) {
  for (const auto& rule : rules) {
    auto live = limitedTo(rule, plan.usable());
    if (!live.empty()) return live;
  }
  return std::nullopt;
}

std::set<std::string> ownRuleCollections(const std::string& storeId,
                                         const std::map<std::string, StoreIds>& rules) {
  std::set<std::string> ids;
  for (const auto& [id, stores] : rules)
    if (stores.count(storeId)) ids.insert(id);
  return ids;
}

// Each change pairs a collection with its new rule, nullopt meaning that its own rule goes.
std::vector<std::pair<std::string, std::optional<StoreIds>>> placementChanges(
    const sync::RuleTree& tree, const storage::StorePlan& plan, const std::set<std::string>& ticked,
    const std::set<std::string>& current, const std::string& storeId) {
  std::vector<std::string> changed;
  for (const auto& id : ticked)
    if (!current.count(id)) changed.push_back(id);
  for (const auto& id : current)
    if (!ticked.count(id)) changed.push_back(id);
  // Parents before children: the choice for a child depends on what its parents were just given,
  // which follows reads through pending.
  std::stable_sort(changed.begin(), changed.end(), [&](const std::string& a, const std::string& b) {
    return tree.tree().pathTo(a).size() < tree.tree().pathTo(b).size();
  });

  std::vector<std::pair<std::string, std::optional<StoreIds>>> changes;
  // Null for no change so far, a pointer to nullopt for a rule being dropped, a pointer to a set
  // for a new rule. It points into `changes`, so it must not be kept across an emplace_back.
  auto pending = [&](const std::string& id) -> const std::optional<StoreIds>* {
    for (const auto& [changedId, change] : changes)
      if (changedId == id) return &change;
    return nullptr;
  };
  auto follows = [&](const std::string& id) {
    auto path = tree.tree().pathTo(id);
    std::vector<StoreIds> collected;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (const auto* change = pending(*it)) {
        if (*change) collected.push_back(**change);
      } else if (auto own = ownRuleOf(tree, *it)) {
        collected.push_back(*own);
      }
    }
    return firstLiveRule(plan, collected).value_or(plan.everything());
  };
  for (const auto& id : changed) {
    StoreIds own = ownRuleOf(tree, id).value_or(StoreIds{});
    if (ticked.count(id)) {
      StoreIds live = limitedTo(own, plan.usable());
      StoreIds base = live.empty() ? follows(id) : live;
      // Example for store b, with a and b usable: P has the rule {a}, C below it has none, and
      // both are ticked. P comes first and gets {a, b}; C then follows {a, b}, which already has
      // b, so no rule is written for it.
      if (!live.empty() || !base.count(storeId)) {
        base.insert(storeId);
        changes.emplace_back(id, base);
      }
    } else {
      own.erase(storeId);
      StoreIds live = limitedTo(own, plan.usable());
      // When no usable store is left, the own rule is dropped and not kept with unusable stores
      // alone.
      if (live.empty() || live == follows(id)) {
        changes.emplace_back(id, std::nullopt);
      } else {
        changes.emplace_back(id, own);
      }
    }
  }
  return changes;
}

FilePlacement filePlacementOf(const sync::PlacedFile& file, const storage::StorePlan& plan,
                              const std::string& libraryId) {
  FilePlacement placement;
  for (const auto& [store, present] : file.present)
    if (present) placement.present.insert(store);
  // Only a missing row means the origin still has the file; a row with present false is in the
  // map, so the origin then stays out.
  if (!file.present.count(libraryId)) placement.present.insert(libraryId);
  storage::Placement rules{file.deleted, file.rule, {}};
  for (const auto& [collection, chain] : file.collectionRules)
    rules.collectionChains.push_back(chain);
  placement.targets = rules.targetsIn(plan);
  placement.leaving = file.leaving;
  placement.ownRule = file.rule.has_value();
  return placement;
}

}  // namespace ombrel::stores
