/*
 * Turns collection rows into the picker's rows and texts. placeablesFrom() filters and sorts the
 * collections, buildPickerRows() takes those worth offering and writes their texts for one set of
 * ticks, and matchPickerRows() narrows them to indexes for a query, so a search does not build
 * rows again. The order set in placeablesFrom() runs through all of it: place numbers and headings
 * work only while kinds stay together and no later step sorts again. PickerRules answers for the
 * rules as they would stand with the current ticks saved.
 */
#include "features/stores/pick/placeables.h"

#include <algorithm>
#include <cctype>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "core/ui/size_format.h"
#include "core_storage/src/common/answer_text.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/collection_title.h"

namespace ombrel::stores {

namespace {

int kindRank(std::string_view kind) {
  if (kind == "album") return 0;
  if (kind == "source") return 1;
  return 2;
}

bool placeableKind(std::string_view kind) {
  return kind == "album" || kind == "source" || kind == "file_folder";
}

std::string lowerText(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<Placeable> placeablesFrom(const std::vector<sync::db::CollectionRow>& rows) {
  const sync::CollectionTree tree(rows);
  std::map<std::string, sync::db::CollectionRow> kept;
  for (const auto& row : rows) {
    if (placeableKind(row.kind()) && !row.deletedHlc() && !row.createdHlc().empty())
      kept.emplace(row.id(), row);
  }
  struct Sorted {
    int rank;
    std::string key;
    Placeable placeable;
  };
  std::vector<Sorted> sorted;
  sorted.reserve(kept.size());
  for (const auto& [id, row] : kept) {
    auto path = collectionPath(tree, kept, id);
    // An empty path becomes none; otherwise the row would show a bare " / " before its name.
    if (path && path->empty()) path.reset();
    Placeable placeable{id, row.kind(), collectionTitle(row), std::move(path)};
    // Path before name keeps what lies in one folder together: "trips/rome" for Rome in Trips, and
    // "/rome" for a Rome without a path, which sorts ahead of it.
    std::string key = lowerText(placeable.path.value_or("")) + "/" + lowerText(placeable.name);
    sorted.push_back({kindRank(row.kind()), std::move(key), std::move(placeable)});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.key != b.key) return a.key < b.key;
    // The id settles equal keys. std::sort is not stable, and the picker compares the whole list
    // with the last one, so a changing order would reset the view.
    return a.placeable.id < b.placeable.id;
  });
  std::vector<Placeable> out;
  out.reserve(sorted.size());
  for (auto& s : sorted)
    out.push_back(std::move(s.placeable));
  return out;
}

StreamHandle PlaceablesNotifier::open(Ref& ref, StreamSink<std::vector<Placeable>> sink) {
  auto db = ref.watch(databaseProvider);
  // The query's lambda uses this raw pointer, which the returned pair keeps good. A pair destroys
  // its second member first, so its hold on the query goes before its hold on the index.
  auto* raw = db.get();
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<std::vector<Placeable>>(
      *db, {"collections"},
      [raw](sync::db::DbContext& context) { return placeablesFrom(context.selectRows(raw->collections())); },
      sink.onValue, sink.onError, ThrottleOptions<std::vector<Placeable>>{}));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<PlaceablesNotifier> placeablesProvider("placeablesProvider");

std::vector<Placeable> offeredPlaceables(const std::vector<Placeable>& all,
                                         const std::map<std::string, CollectionInStore>& counts,
                                         const std::set<std::string>& ticked) {
  std::vector<Placeable> out;
  for (const auto& placeable : all) {
    auto found = counts.find(placeable.id);
    // A ticked collection stays on offer even when it is empty or not counted, so that it can be
    // unticked. The order of `all` is kept, which buildPickerRows() needs.
    if (ticked.contains(placeable.id) || (found != counts.end() && found->second.total.total() > 0))
      out.push_back(placeable);
  }
  return out;
}

std::vector<Placeable> searchPlaceables(const std::vector<Placeable>& offered, std::string_view query) {
  const std::string needle = lowerText(storage::trimSpace(query));
  if (needle.empty()) return offered;
  std::vector<Placeable> out;
  for (const auto& placeable : offered) {
    if (lowerText(placeable.name).find(needle) != std::string::npos ||
        (placeable.path && lowerText(*placeable.path).find(needle) != std::string::npos))
      out.push_back(placeable);
  }
  return out;
}

std::string placeableGroupHeading(std::string_view kind) {
  if (kind == "album") return "Albums";
  if (kind == "source") return "Folders from devices";
  return "Folders in Files";
}

// Works out the rules as if the ticks were saved: pending_ holds the collections whose rule would
// change, and ruleOf() looks there before it looks in the tree.
PickerRules::PickerRules(const sync::RuleTree& tree, storage::StorePlan plan,
                         const std::set<std::string>& ticked, const std::string& storeId)
    : tree_(tree), plan_(plan.withStore(storeId)), storeId_(storeId) {
  const auto current = ownRuleCollections(storeId, tree.rules());
  for (auto& [id, change] : placementChanges(tree, plan_, ticked, current, storeId))
    pending_[id] = change;
}

std::optional<StoreIds> PickerRules::ruleOf(const std::string& id) const {
  std::optional<StoreIds> rule;
  // An entry in pending_ hides the stored rule even when it leaves no store; the old rule must not
  // show through once its tick is gone.
  if (auto change = pending_.find(id); change != pending_.end()) {
    rule = change->second;
  } else if (auto own = tree_.rules().find(id); own != tree_.rules().end()) {
    rule = own->second;
  }
  if (!rule) return std::nullopt;
  // Stores that are not usable in the plan drop out. A rule left with none counts as no rule, so
  // comesWithAncestor() goes on to the next ancestor.
  StoreIds live;
  for (const auto& store : *rule)
    if (plan_.usable().contains(store)) live.insert(store);
  if (live.empty()) return std::nullopt;
  return live;
}

std::optional<std::string> PickerRules::comesWithAncestor(const std::string& id,
                                                          const std::set<std::string>& ticked) const {
  if (ticked.contains(id) || ruleOf(id)) return std::nullopt;
  auto ancestors = tree_.tree().pathTo(id);
  // The first ancestor with a rule decides, starting from the back of the path. With A and B in
  // that order, A naming this store and B only another one, B is met first and the answer is none.
  for (auto at = ancestors.rbegin(); at != ancestors.rend(); ++at) {
    if (auto rule = ruleOf(*at)) {
      if (rule->contains(storeId_)) return *at;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

PlaceableLines placeableLines(const std::optional<CollectionInStore>& counts, bool ticked,
                              const std::optional<std::string>& comesWithName, bool spaceKnown,
                              std::optional<int64_t> freeBytes) {
  PlaceableLines out;
  if (counts) {
    std::string line = counts->total.describe() + ", " + formatBytes(counts->total.bytes);
    if (counts->here.total() > 0 && counts->here.total() >= counts->total.total() &&
        counts->here.bytes >= counts->total.bytes)
      line += ", all here";
    out.lines.push_back(std::move(line));
  }
  if (!ticked && comesWithName) out.lines.push_back("Comes with " + *comesWithName);
  if (ticked && counts && spaceKnown && freeBytes) {
    // This weighs one collection alone: two with 300 bytes missing each and 500 free give no
    // warning here, while pickerSummary() sees 600 and warns.
    const int64_t missing = std::max<int64_t>(0, counts->total.bytes - counts->here.bytes);
    if (missing > *freeBytes) out.warning = "More than the " + formatBytes(*freeBytes) + " free there";
  }
  return out;
}

PickerSummary pickerSummary(size_t ticked, int64_t missingBytes, bool spaceKnown,
                            std::optional<int64_t> freeBytes) {
  if (ticked == 0) return {"Nothing ticked.", false};
  const std::string count = ticked == 1 ? "1 ticked" : std::to_string(ticked) + " ticked";
  // "At most" for several ticks, since missingBytesOf() adds collection by collection and an item
  // in two of them would count twice.
  const std::string copy =
      missingBytes > 0 ? std::string(ticked == 1 ? "" : "at most ") + formatBytes(missingBytes) + " to copy"
                       : "already here";
  const std::string head = count + ", " + copy + ".";
  if (!spaceKnown || missingBytes == 0) return {head, false};
  if (!freeBytes) return {head + " No limit reported there.", false};
  if (*freeBytes < missingBytes)
    return {head + " Only " + formatBytes(*freeBytes) +
                " free there: the newest go first, the rest stay where they are.",
            true};
  return {head + " " + formatBytes(*freeBytes) + " free there, so it fits.", false};
}

int64_t missingBytesOf(const std::set<std::string>& ticked,
                       const std::map<std::string, CollectionInStore>& counts) {
  // Each difference is cut at 0 by itself, so a surplus in one collection cannot hide a shortfall
  // in another: total 100 with 150 here and total 80 with 30 here give 50, not 0.
  int64_t sum = 0;
  for (const auto& id : ticked) {
    if (auto found = counts.find(id); found != counts.end())
      sum += std::max<int64_t>(0, found->second.total.bytes - found->second.here.bytes);
  }
  return sum;
}

PickerRows buildPickerRows(const PickerInputs& inputs, const std::set<std::string>& ticked, bool enabled) {
  PickerRows out;
  const auto offered = offeredPlaceables(inputs.placeables, inputs.counts, ticked);
  std::optional<PickerRules> rules;
  if (inputs.tree && inputs.plan) rules.emplace(*inputs.tree, *inputs.plan, ticked, inputs.storeId);
  std::map<std::string, const Placeable*> byId;
  for (const auto& placeable : inputs.placeables)
    byId.emplace(placeable.id, &placeable);
  out.rows.reserve(offered.size());
  size_t place = 0;
  for (const auto& placeable : offered) {
    // Ends because `offered` is a subset of the placeables in the same order. With a, b, c, d and
    // only b and d offered, the places are 1 and 3. They stay the same when ticks change what is
    // offered, which lets show() match rows by place.
    while (inputs.placeables[place].id != placeable.id)
      ++place;
    PickerRow row;
    row.id = placeable.id;
    if (placeable.path) row.pathPrefix = *placeable.path + " / ";
    row.name = placeable.name;
    const bool isTicked = ticked.contains(placeable.id);
    std::optional<std::string> ancestor =
        rules ? rules->comesWithAncestor(placeable.id, ticked) : std::nullopt;
    std::optional<std::string> ancestorName;
    if (ancestor) {
      auto found = byId.find(*ancestor);
      ancestorName = found == byId.end() ? std::string("the folder above") : found->second->name;
    }
    std::optional<CollectionInStore> counts;
    if (auto found = inputs.counts.find(placeable.id); found != inputs.counts.end()) counts = found->second;
    auto lines = placeableLines(counts, isTicked, ancestorName, inputs.spaceKnown, inputs.freeBytes);
    row.lines = std::move(lines.lines);
    row.warning = std::move(lines.warning);
    // A row that comes with a folder above it is shown ticked but locked.
    row.checked = isTicked || ancestor.has_value();
    row.enabled = enabled && !ancestor;
    out.rows.push_back(std::move(row));
    // The vectors run in parallel: index i is the same placeable in each, so a push to one needs a
    // push to all.
    out.kinds.push_back(placeable.kind);
    out.foldedNames.push_back(lowerText(placeable.name));
    out.foldedPaths.push_back(lowerText(placeable.path.value_or("")));
    out.places.push_back(place++);
  }
  out.summary = pickerSummary(ticked.size(), missingBytesOf(ticked, inputs.counts), inputs.spaceKnown,
                              inputs.freeBytes);
  return out;
}

PickerMatches matchPickerRows(const PickerRows& all, std::string_view query) {
  PickerMatches out;
  out.searchShown = all.rows.size() > kPickerSearchFrom;
  // Once the list is too short for a search field, a query left over is ignored; otherwise it
  // would hide rows with no field to clear it.
  const std::string needle = out.searchShown ? lowerText(storage::trimSpace(query)) : std::string();
  out.shown.reserve(all.rows.size());
  for (size_t i = 0; i < all.rows.size(); ++i) {
    if (needle.empty() || all.foldedNames[i].find(needle) != std::string::npos ||
        all.foldedPaths[i].find(needle) != std::string::npos)
      out.shown.push_back(i);
  }
  if (all.rows.empty())
    out.emptyText = "No albums or folders yet. Photos you select can still go here with Keep in.";
  else if (out.shown.empty())
    out.emptyText = "Nothing called that.";
  return out;
}

// Looks at the neighbour among the shown rows, not in the full list. With kinds album, album,
// source and rows 1 and 2 shown, groups start at positions 0 and 1.
bool startsPickerGroup(const PickerRows& all, const std::vector<size_t>& shown, size_t at) {
  return at == 0 || all.kinds[shown[at]] != all.kinds[shown[at - 1]];
}

PickerView filterPickerView(const PickerRows& all, std::string_view query) {
  auto matches = matchPickerRows(all, query);
  PickerView view;
  view.searchShown = matches.searchShown;
  view.emptyText = std::move(matches.emptyText);
  view.rows.reserve(matches.shown.size());
  for (size_t at = 0; at < matches.shown.size(); ++at) {
    // A copy, because the heading depends on the search while `all` serves one search after
    // another.
    PickerRow row = all.rows[matches.shown[at]];
    if (startsPickerGroup(all, matches.shown, at))
      row.heading = placeableGroupHeading(all.kinds[matches.shown[at]]);
    view.rows.push_back(std::move(row));
  }
  view.summary = all.summary;
  return view;
}

PickerView buildPickerView(const PickerInputs& inputs, const std::set<std::string>& ticked,
                           std::string_view query, bool enabled) {
  return filterPickerView(buildPickerRows(inputs, ticked, enabled), query);
}

std::set<std::string> toggledTicks(std::set<std::string> ticked, const std::string& id) {
  if (!ticked.erase(id)) ticked.insert(id);
  return ticked;
}

}  // namespace ombrel::stores
