#pragma once

// The "Keep in" choice for some files, or for an album or folder with everything in it: what it loads,
// what each store would receive, give up or keep, its texts, and the rules it writes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_plan.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

using StoreIds = storage::StoreIds;

struct KeepFiles {
  std::vector<std::string> fileIds;
};
struct KeepCollection {
  std::string collectionId;
  std::string name;
};
using KeepTarget = std::variant<KeepFiles, KeepCollection>;

enum class KeepKind { photo, video, file, companion };

// What the dialog shows, loaded once before it opens.
struct KeepInInputs {
  KeepTarget target;  // for files, with the companions of the chosen ones
  LibraryStores stores;
  std::vector<sync::PlacedFile> placed;             // live files only
  std::unordered_map<std::string, KeepKind> kinds;  // of the live files; looked up once a file
  std::optional<StoreIds> ownRule;                  // collections only
  std::optional<StoreIds> inherited;                // collections only
  std::set<std::string> following;                  // collections only
};

struct KeepTally {
  int64_t photos = 0, videos = 0, files = 0, bytes = 0;
  void add(std::optional<KeepKind> kind, int64_t size);
  void add(const KeepTally& other);
  int64_t counted() const { return photos + videos + files; }
  ContentCount count() const { return {photos, videos, files, bytes}; }
};

struct KeepTallies {
  std::map<std::string, KeepTally> goes, leaves, has;
  std::map<std::string, StoreIds> checkedBy;
  KeepTally alsoKept;
  StoreIds alsoKeptIn;
  int64_t ownRuleCount = 0;
};

struct KeepChange {
  std::string text;
  bool warns = false;
  bool operator==(const KeepChange&) const = default;
};

class KeepIn {
 public:
  explicit KeepIn(KeepInInputs inputs);

  const KeepInInputs& inputs() const { return inputs_; }
  const storage::StorePlan& plan() const { return plan_; }
  bool forCollection() const { return std::holds_alternative<KeepCollection>(inputs_.target); }
  // The files that are not companions.
  int64_t mainFiles() const;
  // Exactly one file that is not a companion.
  bool single() const { return mainFiles() == 1; }
  // Some file has a rule of its own.
  bool anyOwnRule() const;
  // The usable stores, in list order.
  std::vector<const StoreEntry*> rows() const;

  StoreIds initialTicks() const;
  // The tick set with `id` flipped; the same set when that would leave none.
  StoreIds toggled(const StoreIds& ticks, const std::string& id) const;

  StoreIds targetsOf(const sync::PlacedFile& file, const StoreIds& ticks) const;
  StoreIds holders(const sync::PlacedFile& file) const;
  KeepTallies tallies(const StoreIds& ticks) const;
  // One store's line; `free` is the store's free space when it reports one.
  KeepChange change(const std::string& storeId, const KeepTallies& tallies, const StoreIds& ticks,
                    std::optional<int64_t> free) const;

  std::string title() const;
  std::string explanation() const;
  // The lines under the rows: files kept elsewhere through other albums, and files with their own rule.
  std::vector<std::string> footer(const KeepTallies& tallies) const;
  // "Home" and the kind unless the name says it.
  std::string rowLabel(const StoreEntry& entry) const;

  // The collection's rule to write: none when the ticks are what it follows anyway.
  std::optional<StoreIds> collectionRule(const StoreIds& ticks) const;

 private:
  // Files the tallies treat alike: the same own rule, rules of the collections not followed, holders and
  // kind. A toggle tallies these, not every file of a large album again.
  struct Shape {
    std::optional<StoreIds> rule;
    std::vector<StoreIds> otherRules;
    StoreIds held;
    std::optional<KeepKind> kind;
    KeepTally files;
  };
  std::optional<KeepKind> kindOf(const std::string& id) const;
  StoreIds targetsOf(const Shape& shape, const StoreIds& ticks) const;
  std::vector<StoreIds> otherRulesOf(const sync::PlacedFile& file) const;
  KeepInInputs inputs_;
  storage::StorePlan plan_;
  std::vector<Shape> shapes_;
  // Read by every row's line: counted once.
  int64_t mainFiles_ = 0;
  bool anyOwnRule_ = false;
};

// Writes the choice: one collection rule, or one file rule per target file in one batch (none with
// `clear`).
void saveKeepIn(sync::OpWriter& writer, const KeepIn& keep, const StoreIds& ticks, bool clear);

// What the dialog loads from the index, in slices of 500 ids.
std::vector<std::string> withCompanions(sync::db::DbContext& context, const std::vector<std::string>& ids);
std::vector<std::string> filesOfCollections(sync::db::DbContext& context,
                                            const std::vector<std::string>& collectionIds);
std::optional<StoreIds> ownCollectionRule(sync::db::DbContext& context, const std::string& collectionId);
// Everything the dialog needs for the target; blocks on the database thread's queue.
KeepInInputs loadKeepIn(sync::db::LibraryDb& db, const LibraryStores& stores, const KeepTarget& target);

inline constexpr const char* kKeepInSavedToast =
    "Saved. They move by themselves, and Activity shows how far.";
inline constexpr const char* kKeepInNotSaved = "That was not saved. Try again.";
inline constexpr const char* kKeepInOneStoreTip = "One store at least keeps them";

}  // namespace ombrel::stores
