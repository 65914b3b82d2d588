/*
 * Reads collections, files and memberships from the library index in one call, then hands them to
 * the planner as plain vectors. A file is known by its position in the files vector, so files must
 * be read before memberships and keep their order until the plan is built. Memberships end up as
 * one flat array with a start offset per file.
 */
#include "features/restore/engine/restore_plan_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::restore {

namespace db = sync::db;

namespace {

// Together with std::equal_to<> this lets collectionAt be searched by a string_view, so a
// std::string is made only for a collection not seen before.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The files' positions by id, for the memberships read after them. Open addressing over one array of
// (hash, position): a map node per file cost a fifth of the whole plan.
class FilePositions {
 public:
  explicit FilePositions(const std::vector<sync::RestoreFileFacts>& files) : files_(files) {
    size_t size = 16;
    // At most half the slots are ever taken: 8 files keep 16 slots, 9 files need 32. So each probe
    // meets an empty slot and ends.
    while (size < files.size() * 2)
      size <<= 1;
    slots_.assign(size, Slot{0, kEmpty});
    mask_ = size - 1;
    for (uint32_t i = 0; i < files.size(); ++i) {
      const size_t hash = std::hash<std::string_view>()(files[i].id);
      size_t at = hash & mask_;
      // The id is the table's key: no two files share one.
      while (slots_[at].position != kEmpty)
        at = (at + 1) & mask_;
      slots_[at] = Slot{uint32_t(hash >> 32), i};
    }
  }
  std::optional<uint32_t> find(std::string_view id) const {
    const size_t hash = std::hash<std::string_view>()(id);
    // Nothing is ever removed, so the first empty slot proves the id absent. The id itself is
    // compared only on an equal tag, since two ids can share one.
    for (size_t at = hash & mask_; slots_[at].position != kEmpty; at = (at + 1) & mask_)
      if (slots_[at].tag == uint32_t(hash >> 32) && files_[slots_[at].position].id == id)
        return slots_[at].position;
    return std::nullopt;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t tag;
    uint32_t position;
  };
  // The vector must outlive this table and keep its order, as slots hold positions and no ids.
  const std::vector<sync::RestoreFileFacts>& files_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

std::optional<std::string> optionalText(const db::RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return std::string(row.text(column));
}

}  // namespace

sync::RestorePlan loadRestorePlan(db::LibraryDb& index, const sync::RestoreOptions& options) {
  std::vector<sync::RestoreCollectionFacts> collections;
  std::vector<sync::RestoreFileFacts> files;
  sync::RestoreMemberships memberships;
  index.call([&](db::DbContext& context) {
    std::vector<db::CollectionRow> rows;
    for (const auto& row : context.select("SELECT * FROM collections"))
      rows.push_back(index.collections().map(row));
    sync::CollectionTree tree(rows);
    const auto& parents = tree.parents();
    for (const auto& row : rows) {
      if (row.deletedHlc() || row.createdHlc().empty()) continue;
      std::optional<std::string> parent;
      if (auto it = parents.find(row.id()); it != parents.end()) parent = it->second;
      collections.push_back({row.id(), row.kind(), row.name(), row.createdHlc(), parent});
    }
    // Rows are read in place: a library of a million files makes no row objects.
    context.eachRow(
        "SELECT id, created_hlc, file_name, size_bytes, kind, pair_id, pair_role, hidden, trashed_ms, "
        "meta_json IS NOT NULL AS readable FROM files WHERE deleted_hlc IS NULL AND created_hlc != ''",
        {}, [&](const db::RowView& row) {
          sync::RestoreFileFacts& facts = files.emplace_back();
          facts.id = row.text(0);
          facts.createdHlc = row.text(1);
          // A file with no metadata gets no name, even if the column holds one.
          if (!row.isNull(9) && row.integer(9) != 0) facts.fileName = optionalText(row, 2);
          facts.sizeBytes = row.isNull(3) ? 0 : row.integer(3);
          facts.kind = optionalText(row, 4);
          facts.pairId = optionalText(row, 5);
          facts.pairRole = optionalText(row, 6);
          facts.hidden = !row.isNull(7) && row.integer(7) != 0;
          facts.trashed = !row.isNull(8);
        });
    // The id is the table's key: no two files share one, so the plan needs no `firstOf`.
    const FilePositions fileAt(files);
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> collectionAt;
    // (file, collection) by position, then grouped by file in one counting pass.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    context.eachRow(
        "SELECT file_id, collection_id FROM file_collections WHERE removed = 0", {},
        [&](const db::RowView& row) {
          // A membership of a deleted file finds no position and is dropped. The collection is not
          // checked here, so a deleted one can still be listed.
          const auto file = fileAt.find(row.text(0));
          if (!file) return;
          const std::string_view collection = row.text(1);
          auto at = collectionAt.find(collection);
          if (at == collectionAt.end()) {
            at = collectionAt.emplace(std::string(collection), memberships.collections.size()).first;
            memberships.collections.emplace_back(collection);
          }
          pairs.emplace_back(*file, at->second);
        });
    // With three files and pairs (0,a), (2,b), (0,c) the counts, kept one place to the right, are
    // 0,2,0,1 and their running sums 0,2,2,3. File f owns members from starts[f] up to starts[f +
    // 1], so file 1 has none.
    memberships.starts.assign(files.size() + 1, 0);
    for (const auto& [file, collection] : pairs)
      ++memberships.starts[file + 1];
    for (size_t i = 1; i < memberships.starts.size(); ++i)
      memberships.starts[i] += memberships.starts[i - 1];
    memberships.members.resize(pairs.size());
    // The next free place per file, copied because starts must stay as it is. With no files starts
    // still has one entry, so end() - 1 is valid. In the example members becomes a, c, b.
    std::vector<uint32_t> filled(memberships.starts.begin(), memberships.starts.end() - 1);
    for (const auto& [file, collection] : pairs)
      memberships.members[filled[file]++] = collection;
  });
  auto folders = sync::RestorePlan::folderPaths(collections, options);
  return sync::RestorePlan::buildByPosition(files, folders, memberships, options);
}

}  // namespace ombrel::restore
