/*
 * Works out what keeping a set of files or a collection in chosen stores would do, and saves that
 * choice. loadKeepIn reads the rules, the files and their kinds into inputs; KeepIn groups the
 * files into shapes that react alike to any choice. The ticks stay with the caller, who passes
 * them to tallies for the sums per store and hands those sums on to change and footer for the
 * text. saveKeepIn then writes the ticks as a rule, or clears the rule.
 */
#include "features/stores/keep/keep_in.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {

namespace {

using sync::db::DbContext;
using sync::db::DbValue;

// The most ids bound in one statement: 1,200 ids run as 500, 500 and 200.
constexpr size_t kSlice = 500;

// Calls each with the placeholders and the matching values of one slice. With no ids it is never
// called, so no statement gets an empty IN list. Slices know nothing of each other: the same row
// can turn up in two of them, and the callers have to drop repeats.
template <class F>
void inSlices(const std::vector<std::string>& ids, F each) {
  for (size_t at = 0; at < ids.size(); at += kSlice) {
    const size_t end = std::min(ids.size(), at + kSlice);
    std::vector<DbValue> args;
    for (size_t i = at; i < end; ++i)
      args.emplace_back(ids[i]);
    each(sync::db::placeholders(end - at), args);
  }
}

// Keeps the order in which ids first come; the set only answers whether an id was there before.
void addOnce(std::vector<std::string>& out, std::set<std::string>& seen, const std::string& id) {
  if (seen.insert(id).second) out.push_back(id);
}

// A file's kind from its row's kind, MIME type and pair role.
KeepKind kindOfRow(const sync::db::FileRow& file) {
  // The pair role is tested first, so a companion that is itself a video is not counted as one.
  if (file.pairRole()) return KeepKind::companion;
  const auto& kind = file.kind();
  if (kind == "file") return KeepKind::file;
  // The MIME type decides only when the row has no kind. With neither, the file counts as a photo.
  if (kind == "video" || (!kind && file.mime().value_or("").rfind("video/", 0) == 0)) return KeepKind::video;
  return KeepKind::photo;
}

// Works byte by byte. The unsigned char matters: std::tolower is undefined for the negative values
// a plain char can have in non-ASCII text.
std::string lower(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// A companion adds its bytes but no count, so a tally can hold bytes while it counts no files;
// change has its own wording for that. A file of unknown kind counts as a photo.
void KeepTally::add(std::optional<KeepKind> kind, int64_t size) {
  bytes += size;
  switch (kind.value_or(KeepKind::photo)) {
    case KeepKind::photo:
      ++photos;
      break;
    case KeepKind::video:
      ++videos;
      break;
    case KeepKind::file:
      ++files;
      break;
    case KeepKind::companion:
      break;
  }
}

void KeepTally::add(const KeepTally& other) {
  photos += other.photos;
  videos += other.videos;
  files += other.files;
  bytes += other.bytes;
}

// Files with the same rules, holders and kind get the same answer for any ticks, so they share one
// shape and tallies walks shapes instead of files. Ten thousand photos held only by the home, with
// no rules, make one shape. plan_ is built from inputs_, which must therefore be declared before
// it.
KeepIn::KeepIn(KeepInInputs inputs) : inputs_(std::move(inputs)), plan_(storePlanOf(inputs_.stores)) {
  using Key = std::tuple<std::optional<StoreIds>, std::vector<StoreIds>, StoreIds, std::optional<KeepKind>>;
  std::map<Key, size_t> shapeOf;
  for (const auto& file : inputs_.placed) {
    // For picked files the rules stay out of the key, because targetsOf ignores them there;
    // keeping them in would only split shapes that behave alike.
    Key key{forCollection() ? file.rule : std::nullopt,
            forCollection() ? otherRulesOf(file) : std::vector<StoreIds>{}, holders(file), kindOf(file.id)};
    // The index offered is the place the next shape would take; for a known key the stored index
    // stays. The new shape is filled from the map's copy of the key, since the local one has been
    // moved from.
    auto [at, added] = shapeOf.try_emplace(std::move(key), shapes_.size());
    if (added) {
      const auto& k = at->first;
      shapes_.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), {}});
    }
    Shape& shape = shapes_[at->second];
    shape.files.add(shape.kind, file.originalBytes);
    // A file of unknown kind is a main file too, in step with its being tallied as a photo.
    if (shape.kind != KeepKind::companion) ++mainFiles_;
    anyOwnRule_ = anyOwnRule_ || file.rule.has_value();
  }
}

std::optional<KeepKind> KeepIn::kindOf(const std::string& id) const {
  auto found = inputs_.kinds.find(id);
  if (found == inputs_.kinds.end()) return std::nullopt;
  return found->second;
}

int64_t KeepIn::mainFiles() const {
  return mainFiles_;
}

bool KeepIn::anyOwnRule() const {
  return anyOwnRule_;
}

std::vector<const StoreEntry*> KeepIn::rows() const {
  return inputs_.stores.usableEntries();
}

// A collection starts from its own rule, then from what it inherits, then from every store. Picked
// files start from the targets they share; if one file is bound for A and B and another for A
// only, there is no common answer and every store is ticked.
StoreIds KeepIn::initialTicks() const {
  if (forCollection()) {
    // Stores that are no longer usable are dropped from the own rule. A rule of A and a removed X
    // starts as A; a rule of X alone counts as none and the inherited one is tried.
    if (inputs_.ownRule) {
      StoreIds own;
      for (const auto& id : *inputs_.ownRule)
        if (plan_.usable().count(id)) own.insert(id);
      if (!own.empty()) return own;
    }
    if (inputs_.inherited && !inputs_.inherited->empty()) return *inputs_.inherited;
    return plan_.everything();
  }
  std::optional<StoreIds> common;
  for (const auto& file : inputs_.placed) {
    // A companion placed unlike the main files must not make the selection look mixed.
    if (kindOf(file.id) == KeepKind::companion) continue;
    const auto targets = filePlacementOf(file, plan_, inputs_.stores.libraryId).targets;
    if (!common)
      common = targets;
    else if (*common != targets)
      return plan_.everything();
  }
  // Also covers a selection with no files to compare.
  return common && !common->empty() ? *common : plan_.everything();
}

// The last tick cannot be taken away: toggling A in a set of only A returns the set unchanged. A
// choice thus never becomes empty here, which saveKeepIn would write as no rule.
StoreIds KeepIn::toggled(const StoreIds& ticks, const std::string& id) const {
  StoreIds next = ticks;
  if (!next.erase(id)) next.insert(id);
  return next.empty() ? ticks : next;
}

// The rules from collections the choice does not reach. Those in following are left out because
// the ticks stand in for their rule. A collection without a live rule still adds an empty set, so
// the plan sees that the file is in it.
std::vector<StoreIds> KeepIn::otherRulesOf(const sync::PlacedFile& file) const {
  std::vector<StoreIds> rules;
  for (const auto& [collection, chain] : file.collectionRules) {
    if (inputs_.following.count(collection)) continue;
    rules.push_back(firstLiveRule(plan_, chain).value_or(StoreIds{}));
  }
  return rules;
}

// For picked files the ticks replace every other rule. For a collection they are one rule among
// those of the file's other collections, and the file's own rule is passed along as well.
StoreIds KeepIn::targetsOf(const sync::PlacedFile& file, const StoreIds& ticks) const {
  if (!forCollection()) return plan_.targetsFor(ticks);
  std::vector<StoreIds> rules{ticks};
  for (auto& rule : otherRulesOf(file))
    rules.push_back(std::move(rule));
  return plan_.targetsFor(file.rule, rules);
}

// The same decision for a whole shape, with the other rules saved when the shape was made. Both
// overloads must stay in step.
StoreIds KeepIn::targetsOf(const Shape& shape, const StoreIds& ticks) const {
  if (!forCollection()) return plan_.targetsFor(ticks);
  std::vector<StoreIds> rules{ticks};
  rules.insert(rules.end(), shape.otherRules.begin(), shape.otherRules.end());
  return plan_.targetsFor(shape.rule, rules);
}

StoreIds KeepIn::holders(const sync::PlacedFile& file) const {
  StoreIds out;
  for (const auto& [store, present] : file.present)
    if (present) out.insert(store);
  // The home counts as a holder when nothing is noted about it. An entry that says it is not
  // present is respected: the test is for the entry, not for its value.
  if (!file.present.count(inputs_.stores.homeId)) out.insert(inputs_.stores.homeId);
  return out;
}

// Compares where each shape is with where the ticks want it. Held in A and B and wanted in B and
// C, it adds to has for B, to goes for C and to leaves for A, with B and C as the stores that
// check A's copy.
KeepTallies KeepIn::tallies(const StoreIds& ticks) const {
  KeepTallies out;
  for (const auto& shape : shapes_) {
    const auto targets = targetsOf(shape, ticks);
    const auto& held = shape.held;
    for (const auto& store : targets)
      (held.count(store) ? out.has : out.goes)[store].add(shape.files);
    for (const auto& store : held) {
      if (targets.count(store)) continue;
      out.leaves[store].add(shape.files);
      // Gathers the targets of all shapes that leave this store, including those that already hold
      // a copy.
      out.checkedBy[store].insert(targets.begin(), targets.end());
    }
    if (!forCollection()) continue;
    if (!shape.rule) {
      // Targets beyond the ticks come from rules of other collections. They are gathered only for
      // files without a rule of their own; files with one are counted apart below.
      StoreIds elsewhere;
      for (const auto& store : targets)
        if (!ticks.count(store)) elsewhere.insert(store);
      if (!elsewhere.empty()) {
        out.alsoKept.add(shape.files);
        out.alsoKeptIn.insert(elsewhere.begin(), elsewhere.end());
      }
    } else if (shape.kind != KeepKind::companion) {
      out.ownRuleCount += shape.files.counted();
    }
  }
  return out;
}

// One line per store, by the first that applies: files arriving, files leaving, files already
// there. A store that has 7 files and gets 3 more speaks only of the 3.
KeepChange KeepIn::change(const std::string& storeId, const KeepTallies& tallies, const StoreIds& ticks,
                          std::optional<int64_t> free) const {
  const bool one = single();
  // Stands in for a count when only companions move, as their tally has bytes but counts nothing.
  const std::string belongs = std::string("What belongs with ") + (one ? "it" : "them");
  if (auto goes = tallies.goes.find(storeId); goes != tallies.goes.end()) {
    const auto& t = goes->second;
    const std::string subject = t.counted() == 0 ? belongs : one ? "It" : t.count().describe();
    KeepChange change;
    change.text = subject + (t.counted() < 2 ? " goes" : " go") + " here, " + formatBytes(t.bytes);
    if (free) {
      // Exactly enough space still fits. When free is not known, the text says nothing about
      // space.
      if (*free >= t.bytes) {
        change.text += ", fits";
      } else {
        change.text += ", only " + formatBytes(*free) + " free: the newest go first";
        change.warns = true;
      }
    }
    // A store can receive files without being ticked, when another album's rule asks for it; the
    // text says why.
    if (!ticks.count(storeId))
      change.text += std::string(", through ") + (t.counted() == 1 ? "its" : "their") + " other albums";
    return change;
  }
  if (auto leaves = tallies.leaves.find(storeId); leaves != tallies.leaves.end()) {
    const auto& t = leaves->second;
    std::vector<std::string> names;
    auto checked = tallies.checkedBy.find(storeId);
    if (checked != tallies.checkedBy.end())
      for (const auto& id : checked->second) {
        // A target may no longer be among the entries, so the lookup can come back null.
        const auto* entry = inputs_.stores.entryById(id);
        names.push_back(entry ? entry->name : "a removed store");
      }
    const std::string lead = t.counted() == 0 ? belongs + " leaves"
                             : one            ? "Leaves"
                                              : t.count().describe() + " leave";
    const std::string where = names.size() == 1 ? "the copy in " + joinNames(names) + " is"
                                                : "the copies in " + joinNames(names) + " are";
    return {lead + " once " + where + " checked", false};
  }
  if (auto has = tallies.has.find(storeId); has != tallies.has.end()) {
    const auto& t = has->second;
    if (one) return {"Has it", false};
    // Compared with the main files of the whole selection, so "Has them" appears only when none is
    // missing; otherwise the part that is there is named.
    if (t.counted() == mainFiles()) return {"Has them", false};
    return {"Has " + t.count().describe(), false};
  }
  return {"Not here", false};
}

std::string KeepIn::title() const {
  if (const auto* collection = std::get_if<KeepCollection>(&inputs_.target))
    return "Keep " + collection->name + " in";
  if (single()) return "Keep this in";
  return "Keep these " + formatCount(mainFiles()) + " in";
}

std::string KeepIn::explanation() const {
  if (forCollection()) {
    if (inputs_.following.size() > 1)
      return "Everything in it and in the albums inside it, also what is added later. An album inside with a "
             "choice of its own keeps that.";
    return "Everything in it, also what is added later.";
  }
  // True as soon as one file has a collection chain with a rule that names a store. Whether that
  // store is still usable is not looked at.
  const bool ruled =
      std::any_of(inputs_.placed.begin(), inputs_.placed.end(), [](const sync::PlacedFile& file) {
        for (const auto& [collection, chain] : file.collectionRules)
          for (const auto& rule : chain)
            if (!rule.empty()) return true;
        return false;
      });
  return ruled ? "This goes over what their albums and folders say." : "";
}

// Gives no line, one or two. Files kept elsewhere through other albums come first, then files
// whose own rule beats the collection's. Companions alone produce no line.
std::vector<std::string> KeepIn::footer(const KeepTallies& tallies) const {
  std::vector<std::string> lines;
  const auto& also = tallies.alsoKept;
  if (also.counted() > 0) {
    std::vector<std::string> names;
    for (const auto& id : tallies.alsoKeptIn) {
      const auto* entry = inputs_.stores.entryById(id);
      names.push_back(entry ? entry->name : "a removed store");
    }
    const bool one = also.counted() == 1;
    lines.push_back(also.count().describe() + (one ? " is" : " are") + " also in albums kept in " +
                    joinNames(names) + ", so " + (one ? "it stays" : "they stay") + " there too.");
  }
  if (forCollection() && tallies.ownRuleCount > 0)
    lines.push_back(tallies.ownRuleCount == 1 ? "1 has a Keep in of its own and stays as it is."
                                              : formatCount(tallies.ownRuleCount) +
                                                    " have a Keep in of their own and stay as they are.");
  return lines;
}

std::string KeepIn::rowLabel(const StoreEntry& entry) const {
  std::vector<std::string> parts;
  if (entry.home) parts.push_back("Home");
  const auto kind = storeKindLabel(entry.kind);
  // The kind is left out when the name already contains it, whatever the case of the letters. For
  // a store that is not the home, the label can then be empty.
  if (lower(entry.name).find(lower(kind)) == std::string::npos) parts.push_back(kind);
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Ticks equal to what the collection would get anyway save no rule, so it goes on following its
// parents. With A inherited, ticking A gives none, while ticking A and B gives a rule of both.
std::optional<StoreIds> KeepIn::collectionRule(const StoreIds& ticks) const {
  const StoreIds& fallback = inputs_.inherited ? *inputs_.inherited : plan_.everything();
  if (ticks == fallback || ticks.empty()) return std::nullopt;
  return ticks;
}

// An empty store list stands for no rule. A collection goes through collectionRule, so ticks that
// match its fallback clear the rule; picked files get their ticks written even when these are all
// stores.
void saveKeepIn(sync::OpWriter& writer, const KeepIn& keep, const StoreIds& ticks, bool clear) {
  if (const auto* collection = std::get_if<KeepCollection>(&keep.inputs().target)) {
    const auto rule = clear ? std::nullopt : keep.collectionRule(ticks);
    writer.setCollectionPlacement(
        collection->collectionId,
        rule ? sync::StoreList(std::vector<std::string>(rule->begin(), rule->end())) : sync::StoreList());
    return;
  }
  // These are the ids loadKeepIn put in the target, companions included, so a pair gets one rule.
  const auto& ids = std::get<KeepFiles>(keep.inputs().target).fileIds;
  if (ids.empty()) return;
  writer.setFilePlacement(ids, clear || ticks.empty()
                                   ? sync::StoreList()
                                   : sync::StoreList(std::vector<std::string>(ticks.begin(), ticks.end())));
}

// Returns the given ids first, without repeats, then the companions found through their pairs.
// Only main files lead to companions: a companion given alone does not bring the others of its
// pair.
std::vector<std::string> withCompanions(DbContext& context, const std::vector<std::string>& ids) {
  std::vector<std::string> out, pairs;
  std::set<std::string> seen, pairSeen;
  for (const auto& id : ids)
    addOnce(out, seen, id);
  // Collects pair ids first and leaves out untouched, because inSlices is still reading it.
  inSlices(out, [&](const std::string& marks, const std::vector<DbValue>& args) {
    for (const auto& row : context.select("SELECT pair_id FROM files WHERE id IN (" + marks +
                                              ") AND pair_id IS NOT NULL AND pair_role IS NULL",
                                          args))
      addOnce(pairs, pairSeen, sync::db::convertText(row.at(0)));
  });
  // Deleted companions are left out here. A deleted file among the given ids stays in the list
  // until loadKeepIn drops it from the placed files.
  inSlices(pairs, [&](const std::string& marks, const std::vector<DbValue>& args) {
    for (const auto& row : context.select("SELECT id FROM files WHERE pair_id IN (" + marks +
                                              ") AND pair_role IS NOT NULL AND deleted_hlc IS NULL",
                                          args))
      addOnce(out, seen, sync::db::convertText(row.at(0)));
  });
  return out;
}

// A file in several of the collections comes once, also when those collections fall into different
// slices.
std::vector<std::string> filesOfCollections(DbContext& context,
                                            const std::vector<std::string>& collectionIds) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // Read in place: an album's files are many.
  inSlices(collectionIds, [&](const std::string& marks, const std::vector<DbValue>& args) {
    context.eachRow(
        "SELECT file_id FROM file_collections WHERE collection_id IN (" + marks + ") AND removed = 0", args,
        [&](const sync::db::RowView& row) {
          std::string id(row.text(0));
          if (seen.insert(id).second) out.push_back(std::move(id));
        });
  });
  return out;
}

// A row whose list holds no store id counts as no rule, just like a missing row, so callers never
// get an empty set.
std::optional<StoreIds> ownCollectionRule(DbContext& context, const std::string& collectionId) {
  auto rows =
      context.select("SELECT stores FROM placement_rules WHERE scope = 'collection' AND target_id = ?",
                     {DbValue(collectionId)});
  if (rows.empty()) return std::nullopt;
  StoreIds stores;
  for (const auto& id : sync::splitStoresText(sync::db::convertText(rows.front().at(0))))
    if (!id.empty()) stores.insert(id);
  if (stores.empty()) return std::nullopt;
  return stores;
}

// Fills what KeepIn needs. For a collection the files come from all collections that follow its
// rule; for picked files they are the picks with their companions.
KeepInInputs loadKeepIn(sync::db::LibraryDb& db, const LibraryStores& stores, const KeepTarget& target) {
  KeepInInputs inputs{target, stores, {}, {}, std::nullopt, std::nullopt, {}};
  const auto plan = storePlanOf(stores);
  std::vector<std::string> ids;
  if (const auto* collection = std::get_if<KeepCollection>(&target)) {
    const auto tree = sync::loadRuleTree(db);
    const auto following = followingCollections(tree, plan, collection->collectionId);
    inputs.following.insert(following.begin(), following.end());
    // What the collection follows: its parents' rules, nearest first.
    auto parent = tree.tree().parents().find(collection->collectionId);
    // A collection without a parent has an empty chain to inherit from.
    const sync::RuleChain parents =
        parent == tree.tree().parents().end() ? sync::RuleChain{} : tree.storesFor(parent->second);
    inputs.inherited = firstLiveRule(plan, parents);
    db.call([&](DbContext& context) {
      ids = filesOfCollections(context, following);
      inputs.ownRule = ownCollectionRule(context, collection->collectionId);
    });
  } else {
    db.call([&](DbContext& context) { ids = withCompanions(context, std::get<KeepFiles>(target).fileIds); });
    // The target now holds the companions too; without this, saveKeepIn would write the rule for
    // the picked files only.
    inputs.target = KeepFiles{ids};
  }
  // By now a collection has its own and inherited rules, so an empty one can still be shown and
  // given a rule.
  if (ids.empty()) return inputs;
  // The kinds come from the rows the load reads anyway: reading 100,000 rows again costs a tenth of it.
  auto& kinds = inputs.kinds;
  inputs.placed = sync::PlacedFile::load(
      db, stores.homeId, sync::PlacedFileLoad{ids, std::nullopt, [&kinds](const sync::db::FileRow& file) {
                                                kinds[file.id()] = kindOfRow(file);
                                              }});
  // Deleted files must go before KeepIn is built, or they would count in its tallies and in the
  // number in the title.
  std::erase_if(inputs.placed, [](const sync::PlacedFile& file) { return file.deleted; });
  return inputs;
}

}  // namespace ombrel::stores
