#include "features/stores/placement/placement_census.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core_sync/src/db/table.h"

namespace ombrel::stores {

using sync::db::DbContext;
using sync::db::RowView;

namespace {

// The ids are looked up as the statement's own text, without a copy per row.
struct CensusIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using CensusIds = std::unordered_map<std::string, uint32_t, CensusIdHash, std::equal_to<>>;

void addCensusFile(ContentCount& count, uint8_t kind, int64_t bytes, int64_t times = 1) {
  count.photos += kind == 1 ? times : 0;
  count.videos += kind == 2 ? times : 0;
  count.files += kind == 3 ? times : 0;
  count.bytes += times * bytes;
}

// Store 0 is the origin, which holds a file unless a row says it left; any other holds it where a row
// says it is there.
class CensusHeld {
 public:
  CensusHeld(size_t files, size_t stores) : words_((stores + 63) / 64), bits_(files * words_, 0) {
    for (size_t file = 0; file < files; ++file)
      bits_[file * words_] = 1;
  }
  void set(uint32_t file, uint32_t store, bool held) {
    auto& word = bits_[file * words_ + store / 64];
    const uint64_t bit = uint64_t{1} << (store % 64);
    word = held ? (word | bit) : (word & ~bit);
  }
  template <class F>
  void each(uint32_t file, F visit) const {
    for (size_t w = 0; w < words_; ++w)
      for (uint64_t word = bits_[file * words_ + w]; word; word &= word - 1)
        visit(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word))));
  }
  std::vector<uint64_t> of(uint32_t file) const {
    return {bits_.begin() + static_cast<std::ptrdiff_t>(file * words_),
            bits_.begin() + static_cast<std::ptrdiff_t>((file + 1) * words_)};
  }

 private:
  size_t words_;
  std::vector<uint64_t> bits_;
};

uint32_t censusIntern(CensusIds& index, std::vector<std::string>& names, std::string_view id) {
  if (auto found = index.find(id); found != index.end()) return found->second;
  const auto next = static_cast<uint32_t>(names.size());
  names.emplace_back(id);
  index.emplace(std::string(id), next);
  return next;
}

}  // namespace

PlacementCensus placementCensusIn(DbContext& context, const std::string& libraryId) {
  // The live files, each read once.
  CensusIds files;
  std::vector<uint8_t> kinds;
  std::vector<int64_t> bytes;
  // Room for every row at once, so the table of ids is not built again as it grows.
  const int64_t rows = sync::db::convertInteger(
      context.select("SELECT COALESCE(max(rowid), 0) AS n FROM files").at(0)["n"], "n");
  const auto expected = static_cast<size_t>(std::clamp<int64_t>(rows, 0, int64_t{1} << 22));
  files.reserve(expected);
  kinds.reserve(expected);
  bytes.reserve(expected);
  context.eachRow(
      "SELECT f.id, " + contentClassColumn() + ", f.original_bytes FROM files f WHERE " + liveFileCondition(),
      {}, [&](const RowView& row) {
        files.emplace(std::string(row.text(0)), static_cast<uint32_t>(kinds.size()));
        kinds.push_back(static_cast<uint8_t>(row.integer(1)));
        bytes.push_back(row.integer(2));
      });
  auto fileOf = [&](std::string_view id) -> const uint32_t* {
    auto found = files.find(id);
    return found == files.end() ? nullptr : &found->second;
  };

  struct StoreRow {
    uint32_t file;
    uint32_t store;
    bool present;
  };
  CensusIds storeIndex;
  std::vector<std::string> storeIds;
  censusIntern(storeIndex, storeIds, libraryId);
  std::vector<StoreRow> storeRows;
  context.eachRow("SELECT file_id, store_id, present FROM file_stores", {}, [&](const RowView& row) {
    const int64_t present = row.integer(2);
    if (present != 0 && present != 1) return;
    if (const auto* file = fileOf(row.text(0)))
      storeRows.push_back({*file, censusIntern(storeIndex, storeIds, row.text(1)), present == 1});
  });

  PlacementCensus census;
  ContentCount& origin = census.stores[libraryId];
  for (uint32_t file = 0; file < kinds.size(); ++file)
    addCensusFile(origin, kinds[file], bytes[file]);
  CensusHeld held(kinds.size(), storeIds.size());
  for (const auto& row : storeRows) {
    if (row.store == 0) {
      if (!row.present) {
        held.set(row.file, 0, false);
        addCensusFile(origin, kinds[row.file], bytes[row.file], -1);
      }
    } else if (row.present) {
      held.set(row.file, row.store, true);
      addCensusFile(census.stores[storeIds[row.store]], kinds[row.file], bytes[row.file]);
    }
  }
  storeRows = {};

  context.eachRow("SELECT target_id, stores FROM placement_rules WHERE scope = 'file'", {},
                  [&](const RowView& row) {
                    if (const auto* file = fileOf(row.text(0)))
                      addCensusFile(census.fileRules[std::string(row.text(1))], kinds[*file], bytes[*file]);
                  });

  // Each membership once: the collection's counts, and which files are in more than one.
  struct Counts {
    ContentCount total;
    std::vector<ContentCount> held;
  };
  CensusIds collectionIndex;
  std::vector<std::string> collectionIds;
  std::vector<Counts> counts;
  std::vector<uint8_t> memberships(kinds.size(), 0);
  std::vector<std::pair<uint32_t, uint32_t>> members;
  context.eachRow(
      "SELECT file_id, collection_id FROM file_collections WHERE removed = 0", {}, [&](const RowView& row) {
        const auto* file = fileOf(row.text(0));
        if (!file) return;
        const uint32_t collection = censusIntern(collectionIndex, collectionIds, row.text(1));
        if (collection == counts.size()) counts.push_back({{}, std::vector<ContentCount>(storeIds.size())});
        auto& into = counts[collection];
        addCensusFile(into.total, kinds[*file], bytes[*file]);
        held.each(*file,
                  [&](uint32_t store) { addCensusFile(into.held[store], kinds[*file], bytes[*file]); });
        if (memberships[*file] < 2) ++memberships[*file];
        members.emplace_back(*file, collection);
      });
  for (uint32_t c = 0; c < counts.size(); ++c) {
    auto& collection = census.collections[collectionIds[c]];
    collection.total = counts[c].total;
    for (uint32_t store = 0; store < storeIds.size(); ++store)
      if (!(counts[c].held[store] == ContentCount{}))
        collection.held[storeIds[store]] = counts[c].held[store];
  }

  // Files in several collections, summed by their collections and stores: far fewer groups than files.
  std::erase_if(members, [&](const auto& member) { return memberships[member.first] < 2; });
  std::sort(members.begin(), members.end());
  std::map<std::pair<std::vector<uint32_t>, std::vector<uint64_t>>, ContentCount> groups;
  for (size_t at = 0; at < members.size();) {
    const uint32_t file = members[at].first;
    std::vector<uint32_t> in;
    for (; at < members.size() && members[at].first == file; ++at)
      in.push_back(members[at].second);
    addCensusFile(groups[{std::move(in), held.of(file)}], kinds[file], bytes[file]);
  }
  for (const auto& [key, count] : groups) {
    PlacementCensus::Shared shared;
    for (uint32_t c : key.first)
      shared.collections.push_back(collectionIds[c]);
    std::sort(shared.collections.begin(), shared.collections.end());
    for (size_t w = 0; w < key.second.size(); ++w)
      for (uint64_t word = key.second[w]; word; word &= word - 1)
        shared.held.insert(storeIds[w * 64 + static_cast<size_t>(__builtin_ctzll(word))]);
    shared.count = count;
    census.shared.push_back(std::move(shared));
  }
  return census;
}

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
