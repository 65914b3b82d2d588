/*
 * Gathers store counts from the index once, then answers per-store questions from the gathered
 * values. placementCensusIn takes over the ready-made totals per store and collection, sums files
 * with their own rule by the rule's text, and groups files in several collections by those
 * collections and the stores holding them. keptByHandFrom and collectionsInStoreFrom read only
 * that census and need no further query. The groups are there for addTreeSums, which takes a file
 * off again where a tree of collections counted it twice.
 */
#include "features/stores/placement/placement_census.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core_sync/src/db/table.h"

namespace ombrel::stores {

using sync::db::DbContext;
using sync::db::RowView;

namespace {

// Kind is the number contentClassColumn gives: 1 photo, 2 video, 3 file. A file of kind 0 adds its
// bytes but to none of the three counts, so bytes can be above zero while total() is zero.
void addCensusFile(ContentCount& count, int64_t kind, int64_t bytes) {
  count.photos += kind == 1 ? 1 : 0;
  count.videos += kind == 2 ? 1 : 0;
  count.files += kind == 3 ? 1 : 0;
  count.bytes += bytes;
}

// The four columns from `first` on must come in the order photos, videos, files, bytes, as both
// count queries select them.
ContentCount countAt(const RowView& row, int first) {
  return {row.integer(first), row.integer(first + 1), row.integer(first + 2), row.integer(first + 3)};
}

ContentCount minus(const ContentCount& a, const ContentCount& b) {
  return {a.photos - b.photos, a.videos - b.videos, a.files - b.files, a.bytes - b.bytes};
}

// Present: 1 where a row says a store holds the file, 0 where it says the file left, 2 for every file.
// The origin holds what did not leave it; any other store what a row says it holds.
struct HeldCounts {
  ContentCount all;
  std::map<std::string, std::pair<ContentCount, ContentCount>> stores;  // gone, present

  // Assigns and does not add up, so it relies on one row per store and present value; with present
  // 2 the store is ignored.
  void add(std::string_view store, int64_t present, const ContentCount& count) {
    if (present == 2)
      all = count;
    else if (present == 0)
      stores[std::string(store)].first = count;
    else
      stores[std::string(store)].second = count;
  }
  // The origin's share is worked out by subtraction: 10 photos in all and 3 in its gone row give
  // 7. It gets an entry even when that is zero, while another store is entered only with a
  // non-zero present count.
  std::map<std::string, ContentCount> held(const std::string& libraryId) const {
    std::map<std::string, ContentCount> out;
    for (const auto& [store, counts] : stores)
      if (store != libraryId && !(counts.second == ContentCount{})) out[store] = counts.second;
    auto origin = stores.find(libraryId);
    out[libraryId] = origin == stores.end() ? all : minus(all, origin->second.first);
    return out;
  }
};

}  // namespace

// The few rules and shared files lead each join (CROSS JOIN keeps that order): led by the files, the
// planner would read every file to find them.
PlacementCensus placementCensusIn(DbContext& context, const std::string& libraryId) {
  PlacementCensus census;
  HeldCounts stores;
  context.eachRow("SELECT store_id, present, photos, videos, files, bytes FROM store_counts", {},
                  [&](const RowView& row) { stores.add(row.text(0), row.integer(1), countAt(row, 2)); });
  census.stores = stores.held(libraryId);

  context.eachRow(
      "SELECT r.stores, " + contentClassColumn() +
          ", f.original_bytes FROM placement_rules r CROSS JOIN files f ON f.id = r.target_id WHERE "
          "r.scope = 'file' AND " +
          liveFileCondition(),
      {}, [&](const RowView& row) {
        // Keyed by the whole rule text, so files with the same text share one entry and
        // keptByHandFrom tests each text once.
        addCensusFile(census.fileRules[std::string(row.text(0))], row.integer(1), row.integer(2));
      });

  std::map<std::string, HeldCounts> collections;
  context.eachRow(
      "SELECT collection_id, store_id, present, photos, videos, files, bytes FROM collection_counts", {},
      [&](const RowView& row) {
        collections[std::string(row.text(0))].add(row.text(1), row.integer(2), countAt(row, 3));
      });
  for (const auto& [id, counts] : collections) {
    if (counts.all == ContentCount{}) continue;
    auto& collection = census.collections[id];
    collection.total = counts.all;
    collection.held = counts.held(libraryId);
    // held() always enters the origin, so an empty count is taken out to keep the map to stores
    // that hold something.
    if (collection.held[libraryId] == ContentCount{}) collection.held.erase(libraryId);
  }

  // The live files in more than one collection, summed by their collections and the stores holding them.
  struct Member {
    int64_t kind = 0;
    int64_t bytes = 0;
    std::vector<std::string> collections;
    StoreIds held;
  };
  std::map<std::string, Member, std::less<>> members;
  context.eachRow(
      "SELECT f.id, " + contentClassColumn() +
          ", f.original_bytes FROM shared_members s CROSS JOIN files f ON f.id = s.file_id WHERE " +
          liveFileCondition(),
      {}, [&](const RowView& row) {
        auto& member = members[std::string(row.text(0))];
        member.kind = row.integer(1);
        member.bytes = row.integer(2);
        // Held by the origin until the file_stores query below finds a row saying the file left.
        member.held.insert(libraryId);
      });
  if (!members.empty()) {
    context.eachRow(
        "SELECT m.file_id, m.collection_id FROM shared_members s CROSS JOIN file_collections m ON m.file_id "
        "= "
        "s.file_id WHERE m.removed = 0",
        {}, [&](const RowView& row) {
          // A shared file that is not live was never put in members, so its rows are skipped here
          // and in the next query.
          if (auto found = members.find(row.text(0)); found != members.end())
            found->second.collections.emplace_back(row.text(1));
        });
    context.eachRow(
        "SELECT st.file_id, st.store_id, st.present FROM shared_members s CROSS JOIN file_stores st ON "
        "st.file_id "
        "= "
        "s.file_id",
        {}, [&](const RowView& row) {
          auto found = members.find(row.text(0));
          if (found == members.end()) return;
          const std::string store(row.text(1));
          const int64_t present = row.integer(2);
          if (store == libraryId) {
            if (present == 0) found->second.held.erase(store);
          } else if (present == 1) {
            found->second.held.insert(store);
          }
        });
  }
  std::map<std::pair<std::vector<std::string>, StoreIds>, ContentCount> groups;
  for (auto& [id, member] : members) {
    // The query sets no row order; once sorted, files in {x, y} and in {y, x} fall into one group.
    std::sort(member.collections.begin(), member.collections.end());
    addCensusFile(groups[{std::move(member.collections), std::move(member.held)}], member.kind, member.bytes);
  }
  for (auto& [key, count] : groups)
    census.shared.push_back({key.first, key.second, count});
  return census;
}

// Adds up the entries whose rule names the store: of the rules "a,b" and "ab", store "a" matches
// only the first, as ",a," is in ",a,b," but not in ",ab,".
ContentCount keptByHandFrom(const PlacementCensus& census, const std::string& storeId) {
  // Whole list items only, as the rule's text is read everywhere else.
  const std::string item = "," + storeId + ",";
  ContentCount count;
  for (const auto& [stores, files] : census.fileRules)
    if (("," + stores + ",").find(item) != std::string::npos) {
      count.photos += files.photos;
      count.videos += files.videos;
      count.files += files.files;
      count.bytes += files.bytes;
    }
  return count;
}

std::map<std::string, CollectionInStore> collectionsInStoreFrom(const PlacementCensus& census,
                                                                const std::string& storeId,
                                                                const sync::RuleTree& tree,
                                                                const storage::StorePlan& plan) {
  std::map<std::string, CollectionInStore> out;
  for (const auto& [id, collection] : census.collections) {
    auto here = collection.held.find(storeId);
    out[id] =
        CollectionInStore{collection.total, here == collection.held.end() ? ContentCount{} : here->second};
  }
  const auto trees = followingTrees(tree, plan);
  if (trees.empty()) return out;
  // A group stands for many files at once. addTreeSums takes off its whole count per extra
  // collection, so 4 photos in two collections of one tree lose 4, the same as four single files
  // would.
  std::vector<SharedFiles> shared;
  shared.reserve(census.shared.size());
  for (const auto& group : census.shared)
    shared.push_back(
        {group.collections,
         CollectionInStore{group.count, group.held.count(storeId) ? group.count : ContentCount{}}});
  addTreeSums(out, trees, shared);
  return out;
}

}  // namespace ombrel::stores
