#pragma once
// The albums and folders a store can be told to keep, and what the picker says about each of them and
// about the whole choice. Plain functions over the collections' rows, rules and counts.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core_storage/src/common/store_plan.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {

struct Placeable {
  std::string id;
  std::string kind;  // "album", "source" or "file_folder"
  std::string name;
  std::optional<std::string> path;  // the ancestors' names joined by " / "
  bool operator==(const Placeable&) const = default;
};

// The live albums, device folders and folders in Files, albums first, then by path and name.
std::vector<Placeable> placeablesFrom(const std::vector<sync::db::CollectionRow>& rows);

// The placeables, following every change of the collections table.
class PlaceablesNotifier : public StreamNotifier<std::vector<Placeable>> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<std::vector<Placeable>> sink) override;
  bool sameValue(const std::vector<Placeable>& a, const std::vector<Placeable>& b) const override {
    return a == b;
  }
};
extern const NotifierProvider<PlaceablesNotifier> placeablesProvider;

// Those with something in them, and the ticked ones whatever they hold.
std::vector<Placeable> offeredPlaceables(const std::vector<Placeable>& all,
                                         const std::map<std::string, CollectionInStore>& counts,
                                         const std::set<std::string>& ticked);

// The search field shows above more than this many.
inline constexpr size_t kPickerSearchFrom = 10;

// The ones whose name or path holds the query, trimmed and in any case; all for an empty query.
std::vector<Placeable> searchPlaceables(const std::vector<Placeable>& offered, std::string_view query);

// "Albums", "Folders from devices", "Folders in Files".
std::string placeableGroupHeading(std::string_view kind);

using PendingChanges = std::map<std::string, std::optional<StoreIds>>;

// What the picker knows while the user ticks: the saved rules and what the ticks would change.
class PickerRules {
 public:
  PickerRules(const sync::RuleTree& tree, storage::StorePlan plan, const std::set<std::string>& ticked,
              const std::string& storeId);

  // The pending change, else the saved rule, limited to usable stores; none when empty.
  std::optional<StoreIds> ruleOf(const std::string& id) const;
  // The nearest ancestor with a rule, when that rule keeps the store and the row itself has none.
  std::optional<std::string> comesWithAncestor(const std::string& id,
                                               const std::set<std::string>& ticked) const;

 private:
  const sync::RuleTree& tree_;
  storage::StorePlan plan_;
  std::string storeId_;
  PendingChanges pending_;
};

// The muted lines under one row, and the warning in the error colour when there is one.
struct PlaceableLines {
  std::vector<std::string> lines;
  std::optional<std::string> warning;
  bool operator==(const PlaceableLines&) const = default;
};
PlaceableLines placeableLines(const std::optional<CollectionInStore>& counts, bool ticked,
                              const std::optional<std::string>& comesWithName, bool spaceKnown,
                              std::optional<int64_t> freeBytes);

// The line under the list; `warns` when the choice does not fit.
struct PickerSummary {
  std::string text;
  bool warns = false;
  bool operator==(const PickerSummary&) const = default;
};
PickerSummary pickerSummary(size_t ticked, int64_t missingBytes, bool spaceKnown,
                            std::optional<int64_t> freeBytes);

// The bytes of the ticked collections that the store does not hold yet.
int64_t missingBytesOf(const std::set<std::string>& ticked,
                       const std::map<std::string, CollectionInStore>& counts);

// Everything the picker list is built from.
struct PickerInputs {
  std::string storeId;
  std::vector<Placeable> placeables;
  std::map<std::string, CollectionInStore> counts;
  std::shared_ptr<const sync::RuleTree> tree;  // none while it loads: no pending changes then
  std::optional<storage::StorePlan> plan;
  std::optional<int64_t> freeBytes;
  bool spaceKnown = false;
};

struct PickerRow {
  std::string id;
  std::optional<std::string> heading;  // before the first row of its kind
  std::string pathPrefix;              // the path and " / ", shown muted; empty at the top level
  std::string name;
  std::vector<std::string> lines;
  std::optional<std::string> warning;
  bool checked = false;
  bool enabled = true;
  bool operator==(const PickerRow&) const = default;
};

struct PickerView {
  std::vector<PickerRow> rows;
  bool searchShown = false;
  std::optional<std::string> emptyText;
  PickerSummary summary;
};

// Every offered row with its lines, worked out once per change of the ticks or the inputs; a search only
// filters them.
struct PickerRows {
  std::vector<PickerRow> rows;
  std::vector<std::string> kinds;
  std::vector<std::string> foldedNames;
  std::vector<std::string> foldedPaths;
  // Each row's index in the inputs' placeables: two lists over the same placeables keep one order.
  std::vector<size_t> places;
  PickerSummary summary;
};
PickerRows buildPickerRows(const PickerInputs& inputs, const std::set<std::string>& ticked, bool enabled);

// The rows a search keeps, as indices into the rows, and what the picker says around them.
struct PickerMatches {
  std::vector<size_t> shown;
  bool searchShown = false;
  std::optional<std::string> emptyText;
};
PickerMatches matchPickerRows(const PickerRows& all, std::string_view query);
// Whether the shown row `at` is the first of its kind, under its group's heading.
bool startsPickerGroup(const PickerRows& all, const std::vector<size_t>& shown, size_t at);
PickerView filterPickerView(const PickerRows& all, std::string_view query);

PickerView buildPickerView(const PickerInputs& inputs, const std::set<std::string>& ticked,
                           std::string_view query, bool enabled);

// The ticks with the row's id added or taken out.
std::set<std::string> toggledTicks(std::set<std::string> ticked, const std::string& id);

}  // namespace ombrel::stores
