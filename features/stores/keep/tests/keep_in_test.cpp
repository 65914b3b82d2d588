// The "Keep in" choice: initial ticks, tallies and each store's line on small hand-made inputs; what it
// loads from a real encrypted index; and the exact operations its saves write.

#include "features/stores/keep/keep_in.h"

#include <gtest/gtest.h>

#include "core_base/src/json.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/op.h"
#include "features/stores/records/tests/stores_session.h"

namespace ombrel::stores::keep_test {

using storage::StoreKind;
using storage::StoreRole;
using sync::db::DbValue;

// Each entry gets a fresh, empty in-memory store and no record, so entries differ only in id,
// name, role and home flag. Who holds a file therefore comes from the role and the file's
// `present` map, not from objects in a store.
StoreEntry entryOf(std::string id, std::string name, StoreRole role, bool home = false) {
  StoreEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = StoreKind::webdav;
  entry.role = role;
  entry.home = home;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

// The home "h" keeps everything; "p" and "q" keep what is sent there.
LibraryStores threeStores() {
  LibraryStores stores;
  // Both ids point at "h", so a choice that names no usable store has a home to fall back to. The
  // tests below rely on that whenever they expect {"h"}.
  stores.libraryId = stores.homeId = "h";
  stores.entries = {entryOf("h", "Home", StoreRole::library, true),
                    entryOf("p", "Photos box", StoreRole::photos), entryOf("q", "Quarry", StoreRole::photos)};
  return stores;
}

// With the defaults a file has no rule, is in no collection and has an empty `present` map. An
// empty map still means the home has it, because "h" has the library role; only an explicit {"h",
// false} takes it away there. The "p" and "q" stores need {"p", true} or {"q", true} to count as
// holders.
sync::PlacedFile placed(std::string id, int64_t bytes, std::map<std::string, bool> present = {},
                        std::optional<StoreIds> rule = std::nullopt,
                        std::map<std::string, sync::RuleChain> collections = {}) {
  sync::PlacedFile file;
  file.id = std::move(id);
  file.originalBytes = bytes;
  file.present = std::move(present);
  file.rule = std::move(rule);
  file.collectionRules = std::move(collections);
  return file;
}

KeepIn filesDialog(std::vector<sync::PlacedFile> files, std::unordered_map<std::string, KeepKind> kinds) {
  std::vector<std::string> ids;
  // The ids are gathered before `files` is moved into the inputs below; after the move there would
  // be nothing left to read.
  for (const auto& file : files)
    ids.push_back(file.id);
  // The last three braces are the own rule, the inherited rule and the followed collections, which
  // stay empty for a choice of files.
  return KeepIn(KeepInInputs{KeepFiles{ids}, threeStores(), std::move(files), std::move(kinds), {}, {}, {}});
}

// Covers how the dialog picks its first ticks: the rule the chosen files share, otherwise the
// home. For an album it is the own rule, then the inherited one, then the home, each counted only
// as far as it names stores that exist.
TEST(KeepInLogic, InitialTicksAndToggles) {
  auto same = filesDialog({placed("a", 1, {}, StoreIds{"p"}), placed("b", 1, {}, StoreIds{"p"})}, {});
  EXPECT_EQ(same.initialTicks(), (StoreIds{"p"}));
  // One file ruled to "p" beside one without a rule is a mixed choice, so the ticks start at the
  // home and not at "p" or at both.
  auto differ = filesDialog({placed("a", 1, {}, StoreIds{"p"}), placed("b", 1)}, {});
  EXPECT_EQ(differ.initialTicks(), (StoreIds{"h"}));
  // A companion's own rule does not count.
  auto paired =
      filesDialog({placed("a", 1, {}, StoreIds{"q"}), placed("v", 1)}, {{"v", KeepKind::companion}});
  EXPECT_EQ(paired.initialTicks(), (StoreIds{"q"}));
  // With no files there is no shared rule to show, and the home is ticked, so the tick set is not
  // empty even here.
  EXPECT_EQ(filesDialog({}, {}).initialTicks(), (StoreIds{"h"}));
  // Unticking the last ticked store does nothing.
  EXPECT_EQ(same.toggled({"p"}, "p"), (StoreIds{"p"}));
  EXPECT_EQ(same.toggled({"p"}, "q"), (StoreIds{"p", "q"}));
  // "p" can be unticked this time because "q" stays behind.
  EXPECT_EQ(same.toggled({"p", "q"}, "p"), (StoreIds{"q"}));

  // "gone" is not one of the three stores, so the own rule {"gone", "q"} shrinks to {"q"}. The own
  // rule wins over the inherited {"p"} because one usable store is left in it.
  KeepInInputs album{KeepCollection{"al", "Summer"}, threeStores(), {},    {},
                     StoreIds{"gone", "q"},          StoreIds{"p"}, {"al"}};
  EXPECT_EQ(KeepIn(album).initialTicks(), (StoreIds{"q"}));
  // Now nothing usable is left of the own rule, and the inherited {"p"} takes over.
  album.ownRule = StoreIds{"gone"};
  EXPECT_EQ(KeepIn(album).initialTicks(), (StoreIds{"p"}));
  // With no inherited rule either, the home is the last resort.
  album.inherited.reset();
  EXPECT_EQ(KeepIn(album).initialTicks(), (StoreIds{"h"}));
}

// A companion adds its bytes but not a file: 3,000,000 + 2,000,000 bytes read as 5.0 MB in decimal
// units, while the wording stays that of a single file.
TEST(KeepInLogic, APhotoWithItsCompanionIsOneFileWithBothSizes) {
  auto keep = filesDialog({placed("a", 3'000'000), placed("v", 2'000'000)},
                          {{"a", KeepKind::photo}, {"v", KeepKind::companion}});
  EXPECT_TRUE(keep.single());
  EXPECT_EQ(keep.title(), "Keep this in");
  // The home already has both files and "p" has neither, so one tick set gives a receiving line, a
  // holding line and, for "q", a line for a store that is not involved.
  const StoreIds ticks{"h", "p"};
  const auto tallies = keep.tallies(ticks);
  // A store that reports no free space gets the size alone, with no word on whether it fits.
  EXPECT_EQ(keep.change("p", tallies, ticks, std::nullopt), (KeepChange{"It goes here, 5.0 MB", false}));
  // The 4,000,000 free bytes are less than the 5,000,000 that would arrive, which is the case that
  // sets `warns`.
  EXPECT_EQ(keep.change("p", tallies, ticks, 4'000'000),
            (KeepChange{"It goes here, 5.0 MB, only 4.0 MB free: the newest go first", true}));
  EXPECT_EQ(keep.change("p", tallies, ticks, 9'000'000), (KeepChange{"It goes here, 5.0 MB, fits", false}));
  EXPECT_EQ(keep.change("h", tallies, ticks, std::nullopt), (KeepChange{"Has it", false}));
  EXPECT_EQ(keep.change("q", tallies, ticks, std::nullopt), (KeepChange{"Not here", false}));
  // Ticking only "q" turns the home into a store that gives the files up, and its line names the
  // store whose copy has to be checked first.
  const auto moved = keep.tallies({"q"});
  EXPECT_EQ(keep.change("h", moved, {"q"}, std::nullopt).text, "Leaves once the copy in Quarry is checked");
}

TEST(KeepInLogic, LinesForSeveralFiles) {
  // "p" starts with the photo and with the companion of the file "c", but not with "c" itself.
  // That way one store both holds and lacks parts of the choice.
  auto keep = filesDialog(
      {placed("a", 1'000'000, {{"p", true}}), placed("b", 1'000'000), placed("c", 1'000'000),
       placed("cv", 500'000, {{"p", true}})},
      {{"a", KeepKind::photo}, {"b", KeepKind::video}, {"c", KeepKind::file}, {"cv", KeepKind::companion}});
  // Four files are in the dialog, but the title counts the three that are not companions.
  EXPECT_EQ(keep.title(), "Keep these 3 in");
  const StoreIds ticks{"q"};
  const auto tallies = keep.tallies(ticks);
  // Nothing is in "q" yet, so all four go: three times 1,000,000 plus 500,000 bytes is 3.5 MB. The
  // companion shows only in the size.
  EXPECT_EQ(keep.change("q", tallies, ticks, std::nullopt).text,
            "1 photo, 1 video and 1 file go here, 3.5 MB");
  EXPECT_EQ(keep.change("h", tallies, ticks, std::nullopt).text,
            "1 photo, 1 video and 1 file leave once the copy in Quarry is checked");
  // Only a companion leaves "p" beside one photo.
  EXPECT_EQ(keep.change("p", tallies, ticks, std::nullopt).text,
            "1 photo leave once the copy in Quarry is checked");
  // With all stores ticked nothing leaves: "p" keeps "a" and "cv" and still lacks "b" and "c",
  // which makes the 2.0 MB below.
  const auto kept = keep.tallies({"h", "p", "q"});
  EXPECT_EQ(keep.change("h", kept, {"h", "p", "q"}, std::nullopt).text, "Has them");
  // What goes comes before what it has.
  EXPECT_EQ(keep.change("p", kept, {"h", "p", "q"}, std::nullopt).text, "1 video and 1 file go here, 2.0 MB");
  // What "p" receives depends on what it lacks, so its line is the same whether or not other
  // stores are ticked as well.
  EXPECT_EQ(keep.change("p", keep.tallies({"p"}), {"p"}, std::nullopt).text,
            "1 video and 1 file go here, 2.0 MB");
  // The home holds everything and is the only tick, so nothing has to travel. "p" still gives up
  // "a", with the home as the store that is checked.
  const auto onlyHome = keep.tallies({"h"});
  EXPECT_EQ(keep.change("h", onlyHome, {"h"}, std::nullopt).text, "Has them");
  EXPECT_EQ(keep.change("p", onlyHome, {"h"}, std::nullopt).text,
            "1 photo leave once the copy in Home is checked");

  // Only companions to a store: the belongs text.
  auto companions = filesDialog({placed("a", 1, {{"q", true}}), placed("v", 700'000)},
                                {{"a", KeepKind::photo}, {"v", KeepKind::companion}});
  // "q" has the photo but not its companion, so the count of main files to send is zero while
  // 700,000 bytes still go. A line built from the count alone would have nothing to say.
  const auto both = companions.tallies({"h", "q"});
  EXPECT_EQ(companions.change("q", both, {"h", "q"}, std::nullopt).text,
            "What belongs with it goes here, 700 kB");
}

// Three files reach their stores in different ways: "x" follows the album and a second one, while
// "y" and "z" have rules of their own. No kinds are given, and the expected texts show that such
// files count as photos.
TEST(KeepInLogic, AnAlbumAndWhatItsFilesFollowElsewhere) {
  // "x" is also in album "other", kept in "q"; "y" has its own rule; a leaving check names a removed store.
  KeepInInputs inputs{KeepCollection{"al", "Summer"},
                      threeStores(),
                      {placed("x", 1'000'000, {}, std::nullopt, {{"al", {}}, {"other", {StoreIds{"q"}}}}),
                       placed("y", 2'000'000, {{"p", true}}, StoreIds{"gone"}, {{"al", {}}}),
                       placed("z", 4'000'000, {{"h", false}, {"p", true}}, StoreIds{"q"}, {{"sub", {}}})},
                      {},
                      std::nullopt,
                      std::nullopt,
                      {"al", "sub"}};
  KeepIn keep(inputs);
  EXPECT_EQ(keep.title(), "Keep Summer in");
  // The longer text appears because `following` holds "sub" beside the album itself.
  EXPECT_EQ(keep.explanation(),
            "Everything in it and in the albums inside it, also what is added later. An album inside with a "
            "choice of its own keeps that.");
  const StoreIds ticks{"p"};
  const auto tallies = keep.tallies(ticks);
  // "x" goes to "q" through the album "other" (1,000,000 bytes) and "z" through its own rule
  // (4,000,000), together 5.0 MB although "q" is not ticked.
  EXPECT_EQ(keep.change("q", tallies, ticks, std::nullopt).text,
            "2 photos go here, 5.0 MB, through their other albums");
  // Only "x" is new to "p", since "y" and "z" are there already.
  EXPECT_EQ(keep.change("p", tallies, ticks, std::nullopt).text, "1 photo goes here, 1.0 MB");
  // The two lines count different files. "x" is the one kept in "q" through another album; "y" and
  // "z" have their own rules, so "z" is left out of the first line although it goes to "q" too.
  EXPECT_EQ(keep.footer(tallies),
            (std::vector<std::string>{"1 photo is also in albums kept in Quarry, so it stays there too.",
                                      "2 have a Keep in of their own and stay as they are."}));
  // The album has neither an own nor an inherited rule, so it follows the home. Ticking just the
  // home therefore needs no rule, while {"p"} differs and is written.
  EXPECT_EQ(keep.collectionRule({"h"}), std::nullopt);
  EXPECT_EQ(keep.collectionRule({"p"}), (StoreIds{"p"}));
}

TEST(KeepInLogic, AStoreThatReceivesThroughOtherAlbums) {
  KeepInInputs inputs{KeepCollection{"al", "Summer"},
                      threeStores(),
                      {placed("x", 1'000'000, {}, std::nullopt, {{"al", {}}, {"other", {StoreIds{"q"}}}})},
                      {},
                      std::nullopt,
                      std::nullopt,
                      {"al"}};
  KeepIn keep(inputs);
  // Here `following` names only the album itself, so the sentence about albums inside is dropped.
  EXPECT_EQ(keep.explanation(), "Everything in it, also what is added later.");
  const auto tallies = keep.tallies({"p"});
  EXPECT_EQ(keep.change("q", tallies, {"p"}, std::nullopt).text,
            "It goes here, 1.0 MB, through its other albums");
  // "x" is bound for "p" by the tick and for "q" by its other album, so the home waits for both
  // copies and the text turns plural.
  EXPECT_EQ(keep.change("h", tallies, {"p"}, std::nullopt).text,
            "Leaves once the copies in Photos box and Quarry are checked");
}

// An album's tallies are the sums of what each of its files would tally alone: files alike in rule, other
// albums, holders and kind are tallied together, and none of them may be lost or counted twice.
TEST(KeepInLogic, AnAlbumTalliesWhatItsFilesWouldEachAlone) {
  // An empty chain means that the file is in the album but no rule was found on the way up from
  // it.
  const std::map<std::string, sync::RuleChain> inAlbum{{"al", {}}};
  const std::map<std::string, sync::RuleChain> alsoInOther{{"al", {}}, {"other", {StoreIds{"q"}}}};
  // The sizes double from file to file, so each subset has a sum of its own: 5,000 bytes can only
  // be "a" and "c". A file that is lost or counted twice shows in the bytes even where the counts
  // happen to agree.
  const std::vector<sync::PlacedFile> files{
      placed("a", 1'000, {{"p", true}}, std::nullopt, inAlbum),
      placed("b", 2'000, {{"p", true}}, std::nullopt, inAlbum),
      placed("c", 4'000, {{"p", true}, {"h", false}}, std::nullopt, inAlbum),
      placed("d", 8'000, {}, std::nullopt, alsoInOther),
      placed("e", 16'000, {}, StoreIds{"q"}, inAlbum),
      placed("f", 32'000, {}, StoreIds{"q"}, inAlbum),
      placed("g", 64'000, {{"p", true}}, std::nullopt, inAlbum),
      placed("h", 128'000, {}, std::nullopt, inAlbum)};
  const std::unordered_map<std::string, KeepKind> kinds{
      {"b", KeepKind::video}, {"f", KeepKind::companion}, {"g", KeepKind::companion}, {"h", KeepKind::file}};
  // The same full `kinds` map goes into the whole album and into each album of one file, so the
  // two sides differ only in which files are placed.
  auto albumOf = [&](std::vector<sync::PlacedFile> placedFiles) {
    return KeepIn(KeepInInputs{KeepCollection{"al", "Summer"},
                               threeStores(),
                               std::move(placedFiles),
                               kinds,
                               std::nullopt,
                               std::nullopt,
                               {"al"}});
  };
  // KeepTally declares no equality of its own, so the four fields are compared here.
  auto same = [](const KeepTally& a, const KeepTally& b) {
    return a.photos == b.photos && a.videos == b.videos && a.files == b.files && a.bytes == b.bytes;
  };
  auto sameMaps = [&](const std::map<std::string, KeepTally>& a, const std::map<std::string, KeepTally>& b) {
    // Equal sizes plus each key of `a` found in `b` prove that both maps name the same stores;
    // without the size check an extra store in `b` would go unnoticed.
    if (a.size() != b.size()) return false;
    for (const auto& [store, tally] : a)
      if (!b.count(store) || !same(tally, b.at(store))) return false;
    return true;
  };
  const KeepIn whole = albumOf(files);
  for (const StoreIds& ticks : {StoreIds{"p"}, StoreIds{"h"}, StoreIds{"p", "q"}, StoreIds{"h", "p", "q"}}) {
    // Starts from zero for each tick set, since the tallies of one choice say nothing about
    // another.
    KeepTallies summed;
    for (const auto& file : files) {
      const auto one = albumOf({file}).tallies(ticks);
      for (const auto& [store, tally] : one.goes)
        summed.goes[store].add(tally);
      for (const auto& [store, tally] : one.leaves)
        summed.leaves[store].add(tally);
      for (const auto& [store, tally] : one.has)
        summed.has[store].add(tally);
      // Store ids are joined as sets while the tallies are added up: two files that wait for the
      // same store name it once.
      for (const auto& [store, ids] : one.checkedBy)
        summed.checkedBy[store].insert(ids.begin(), ids.end());
      summed.alsoKept.add(one.alsoKept);
      summed.alsoKeptIn.insert(one.alsoKeptIn.begin(), one.alsoKeptIn.end());
      summed.ownRuleCount += one.ownRuleCount;
    }
    const auto tallies = whole.tallies(ticks);
    // Tells the four tick sets apart in a failure message: {"p", "q"} reads "ticks 2 from p".
    // Reading the first element is fine because none of the sets is empty.
    const std::string named = "ticks " + std::to_string(ticks.size()) + " from " + *ticks.begin();
    EXPECT_TRUE(sameMaps(tallies.goes, summed.goes)) << named;
    EXPECT_TRUE(sameMaps(tallies.leaves, summed.leaves)) << named;
    EXPECT_TRUE(sameMaps(tallies.has, summed.has)) << named;
    EXPECT_EQ(tallies.checkedBy, summed.checkedBy) << named;
    EXPECT_TRUE(same(tallies.alsoKept, summed.alsoKept)) << named;
    EXPECT_EQ(tallies.alsoKeptIn, summed.alsoKeptIn) << named;
    EXPECT_EQ(tallies.ownRuleCount, summed.ownRuleCount) << named;
  }
  // The sums are not empty: the table reaches every kind of tally.
  const auto pOnly = whole.tallies({"p"});
  // "e" and "f" both have the rule {"q"}, but "f" is a companion and is not counted.
  EXPECT_EQ(pOnly.ownRuleCount, 1);
  // This one is "d", which the album "other" keeps in "q" although only "p" is ticked.
  EXPECT_EQ(pOnly.alsoKept.counted(), 1);
  EXPECT_FALSE(pOnly.leaves.empty());
  EXPECT_FALSE(pOnly.goes.empty());
  EXPECT_FALSE(pOnly.has.empty());
}

// A real index with an op writer: files, pairs, albums and rules, and the ops the saves write.
struct IndexFixture {
  testing::Session session;
  // `assignments` is SQL text appended to the column list, as in "kind = 'file'". Without it the
  // file has only its 10 bytes and whatever the shared fixture sets.
  void file(const std::string& id, const std::string& assignments = "") {
    sync::db::fixtures::addFile(session.index, id,
                                "original_bytes = 10" + (assignments.empty() ? "" : ", " + assignments));
  }
  // Without a parent a null is bound, which puts the album at the top level.
  void album(const std::string& id, std::optional<std::string> parent = std::nullopt) {
    session.index.exec(
        "INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, 'album', 'h', ?)",
        {DbValue(id), parent ? DbValue(*parent) : DbValue()});
  }
  // A removed membership stays in the table as a row with the flag set, so a load has to look at
  // the flag and not just at whether the row exists.
  void member(const std::string& fileId, const std::string& albumId, bool removed = false) {
    session.index.exec(
        "INSERT INTO file_collections (file_id, collection_id, hlc, removed) VALUES (?, ?, 'h', ?)",
        {DbValue(fileId), DbValue(albumId), DbValue(int64_t{removed})});
  }
  void rule(const std::string& scope, const std::string& target, const std::string& stores) {
    session.index.exec("INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES (?, ?, ?, 'h')",
                       {DbValue(scope), DbValue(target), DbValue(stores)});
  }
  // Turns the outbox into short lines such as "file still p,q", in the order the ops were written.
  // Ops of other types are left out of the result.
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    session.index.db->call([&](sync::db::DbContext& context) {
      for (auto& row : context.select("SELECT op_json FROM outbox ORDER BY rowid")) {
        auto op = sync::OpCodec::decode(*parseJson(sync::db::convertText(row["op_json"])));
        auto list = [](const sync::StoreList& stores) {
          // An absent list is an op that clears the rule and is shown as "none", distinct from a
          // list with ids in it.
          if (!stores) return std::string("none");
          std::string joined;
          for (const auto& id : *stores)
            joined += (joined.empty() ? "" : ",") + id;
          return joined;
        };
        if (auto file = std::dynamic_pointer_cast<const sync::FilePlacementSet>(op))
          out.push_back("file " + file->fileId + " " + list(file->stores));
        if (auto collection = std::dynamic_pointer_cast<const sync::CollectionPlacementSet>(op))
          out.push_back("collection " + collection->collectionId + " " + list(collection->stores));
      }
    });
    return out;
  }
};

// One pair, one deleted member of that pair and two single files show which companions join a
// choice, how kinds are found and that each target file gets its own op.
TEST(KeepInIndex, FilesTakeTheCompanionsTheyLeadAndSaveOneRuleEach) {
  IndexFixture f;
  f.file("still", "pair_id = 'pr'");
  f.file("clip", "pair_id = 'pr', pair_role = 'video', kind = 'video'");
  f.file("gone", "pair_id = 'pr', pair_role = 'video', deleted_hlc = 'h9'");
  f.file("movie", "kind = NULL, mime = 'video/mp4'");
  f.file("doc", "kind = 'file'");
  const auto stores = threeStores();
  // Only the lead "still" is chosen. "clip" joins through the shared pair id, while "gone" shares
  // the id too but is deleted.
  auto inputs = loadKeepIn(*f.session.index.db, stores, KeepFiles{{"still", "movie", "doc"}});
  // The chosen files keep their order and the companions follow, which is also the order of the
  // ops further down.
  EXPECT_EQ(std::get<KeepFiles>(inputs.target).fileIds,
            (std::vector<std::string>{"still", "movie", "doc", "clip"}));
  // The row says kind 'video', but its role in the pair decides.
  EXPECT_EQ(inputs.kinds["clip"], KeepKind::companion);
  // The kind column is null here, so the answer comes from the mime type.
  EXPECT_EQ(inputs.kinds["movie"], KeepKind::video);
  EXPECT_EQ(inputs.kinds["doc"], KeepKind::file);
  EXPECT_EQ(inputs.kinds["still"], KeepKind::photo);
  // A companion chosen alone leads no pair.
  EXPECT_EQ(std::get<KeepFiles>(loadKeepIn(*f.session.index.db, stores, KeepFiles{{"clip"}}).target).fileIds,
            std::vector<std::string>{"clip"});

  KeepIn keep(inputs);
  EXPECT_EQ(keep.title(), "Keep these 3 in");
  // The ticks are given as "q", "p" and come out as "p,q", because the ids are kept sorted.
  saveKeepIn(*f.session.writer, keep, {"q", "p"}, false);
  // With `clear` set the ticks play no part: each file's rule is removed, the companion's
  // included.
  saveKeepIn(*f.session.writer, keep, {"q"}, true);
  EXPECT_EQ(f.ops(), (std::vector<std::string>{"file still p,q", "file movie p,q", "file doc p,q",
                                               "file clip p,q", "file still none", "file movie none",
                                               "file doc none", "file clip none"}));
}

// The albums nest as top, sum, own, deep, with "stale" also under "sum". A choice for "sum"
// reaches down until an album has a rule that names an existing store.
TEST(KeepInIndex, AnAlbumFollowsDownToSubAlbumsWithALiveRuleOfTheirOwn) {
  IndexFixture f;
  f.album("top");
  f.album("sum", "top");
  f.album("own", "sum");
  f.album("deep", "own");
  f.album("stale", "sum");
  f.rule("collection", "top", "q");
  f.rule("collection", "own", "p");
  // This rule names a store that is not in the list, so it does not stop the descent and "stale"
  // still follows "sum".
  f.rule("collection", "stale", "removed-store");
  for (const char* id : {"a", "b", "c", "t"})
    f.file(id);
  f.file("d", "kind = NULL, mime = 'video/mp4'");
  f.file("dead", "deleted_hlc = 'h9'");
  f.member("a", "sum");
  f.member("b", "own");
  f.member("c", "deep");
  f.member("d", "stale");
  f.member("t", "sum", true);
  f.member("dead", "sum");
  const auto stores = threeStores();
  auto inputs = loadKeepIn(*f.session.index.db, stores, KeepCollection{"sum", "Summer"});
  // "own" is left out because of its rule {"p"}, and "deep" with it, since it follows "own" and
  // not "sum".
  EXPECT_EQ(inputs.following, (std::set<std::string>{"sum", "stale"}));
  // The nearest rule above "sum" is the one on "top".
  EXPECT_EQ(inputs.inherited, (StoreIds{"q"}));
  EXPECT_EQ(inputs.ownRule, std::nullopt);
  std::set<std::string> ids;
  for (const auto& file : inputs.placed)
    ids.insert(file.id);
  // "a" comes from "sum" and "d" from "stale". "b" and "c" sit below the rule of "own", "t" was
  // taken out of the album and "dead" is deleted.
  EXPECT_EQ(ids, (std::set<std::string>{"a", "d"}));
  EXPECT_EQ(inputs.kinds.at("a"), KeepKind::photo);
  EXPECT_EQ(inputs.kinds.at("d"), KeepKind::video);

  KeepIn keep(inputs);
  EXPECT_EQ(keep.initialTicks(), (StoreIds{"q"}));
  // The same as what it follows: the album's own rule goes.
  saveKeepIn(*f.session.writer, keep, {"q"}, false);
  // {"p", "h"} differs from the inherited {"q"}, so this save writes a real rule.
  saveKeepIn(*f.session.writer, keep, {"p", "h"}, false);
  EXPECT_EQ(f.ops(), (std::vector<std::string>{"collection sum none", "collection sum h,p"}));
}

}  // namespace ombrel::stores::keep_test
