// Taking a store out of the library: what only it holds, counted on a real encrypted index, where that
// goes, and the refusals and questions that follow.

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/screens/store_removal.h"

namespace ombrel::stores::removal_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;
using sync::db::DbValue;

// The home is the one entry left without a record; the others carry one built from their own id,
// name and role. Each entry gets an empty in-memory store.
StoreEntry entryOf(std::string id, std::string name, StoreRole role, bool home = false) {
  StoreEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = StoreKind::webdav;
  entry.role = role;
  entry.home = home;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  if (!home)
    entry.record = storage::StoreRecord(entry.id, "webdav", entry.name, std::string(nameOf(role)),
                                        nlohmann::ordered_json::object(), 0);
  return entry;
}

// The order matters: the tests reach the Attic as entries[1], and receivers are expected with the
// home first, then the mirror. Home and Mirror have the library role, while the Attic holds only
// photos sent to it.
LibraryStores storesOf() {
  LibraryStores stores;
  stores.libraryId = stores.homeId = "h";
  stores.entries = {entryOf("h", "Home", StoreRole::library, true), entryOf("w", "Attic", StoreRole::photos),
                    entryOf("n", "Mirror", StoreRole::library)};
  return stores;
}

// A test index with one file_stores row per store named in the map. A store left out of the map
// gets no row at all, which is not the same as a row with present = 0.
struct Index {
  sync::db::fixtures::TestIndex index;
  void file(const std::string& id, int64_t bytes, std::map<std::string, bool> present) {
    sync::db::fixtures::addFile(index, id, "original_bytes = " + std::to_string(bytes));
    for (const auto& [store, flag] : present)
      index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
                 {DbValue(id), DbValue(store), DbValue(int64_t{flag})});
  }
  // The second argument names the home, so a file without a row for "h" can still be judged.
  std::vector<sync::PlacedFile> placed() { return sync::PlacedFile::load(*index.db, "h"); }
};

TEST(StoreRemoval, OnlyHereCountsAndReceivers) {
  Index f;
  f.file("a", 3'000'000, {{"h", false}, {"w", true}, {"n", false}});  // only in the attic
  // There is no row for the home here, yet the file counts as held there: were it missing, the
  // home's total below would be 6,000,000 rather than 4,000,000.
  f.file("b", 2'000'000, {{"w", true}, {"n", true}});                 // also in the home and the mirror
  f.file("c", 1'000'000, {{"h", false}, {"w", true}, {"n", true}});   // also in the mirror
  const auto stores = storesOf();
  // Only a has no other holder, so files is 1 and bytes 3,000,000. Receivers are counted
  // separately, by what each lacks: the home needs a and c, 3,000,000 + 1,000,000, although the
  // mirror still has c; the mirror needs only a.
  const auto needs = removalNeeds(f.placed(), stores, "w");
  EXPECT_EQ(needs.files, 1);
  EXPECT_EQ(needs.bytes, 3'000'000);
  EXPECT_EQ(needs.receivers,
            (std::vector<std::pair<std::string, int64_t>>{{"h", 4'000'000}, {"n", 3'000'000}}));

  // An empty answer means the store has no limit, so both receivers pass.
  auto roomy = [](const StoreEntry&) -> std::optional<int64_t> { return std::nullopt; };
  auto ask = removalAsk(stores.entries[1], stores, 0, needs, roomy);
  EXPECT_FALSE(ask.blocked);
  EXPECT_EQ(ask.title, "Remove Attic?");
  EXPECT_EQ(ask.confirmLabel, "Move and remove");
  EXPECT_EQ(ask.text,
            "1 original, 3.0 MB, are only here. They are copied to Home, Mirror, read back and checked "
            "first, and Attic leaves the list once that is done. Nothing in it is deleted.");

  // Exactly as much room as would go there is enough; less, or no answer, blocks.
  auto tight = [](const StoreEntry& receiver) -> std::optional<int64_t> {
    // The mirror needs 3,000,000 bytes and has exactly that, so it must not appear in the text.
    // The home throws instead of answering, and the question has to turn that into a reason for
    // blocking rather than let the exception out.
    if (receiver.id == "n") return 3'000'000;
    throw storage::StoreNetworkFailure("no answer");
  };
  ask = removalAsk(stores.entries[1], stores, 0, needs, tight);
  EXPECT_TRUE(ask.blocked);
  EXPECT_EQ(ask.title, "Attic cannot be removed yet");
  EXPECT_EQ(ask.text,
            "1 original, 3.0 MB, are only here and have to move first, and there is not enough room: Home "
            "did not say how much room it has. Make room, or keep some of them elsewhere with Keep in, "
            "then try again.");
  auto full = [](const StoreEntry& receiver) -> std::optional<int64_t> {
    // One byte short is enough to block. Both of the mirror's figures then round to 3.0 MB, so the
    // text looks even although the comparison, made in bytes, fails.
    return receiver.id == "n" ? std::optional<int64_t>(2'999'999) : std::optional<int64_t>(0);
  };
  ask = removalAsk(stores.entries[1], stores, 0, needs, full);
  EXPECT_NE(ask.text.find(
                ": Home has 0 MB free and 4.0 MB would go there; Mirror has 3.0 MB free and 3.0 MB would go "
                "there. Make room"),
            std::string::npos)
      << ask.text;
}

TEST(StoreRemoval, LinksAndNothingOnlyHere) {
  Index f;
  f.file("b", 200, {{"h", true}, {"w", true}});
  const auto stores = storesOf();
  const auto needs = removalNeeds(f.placed(), stores, "w");
  EXPECT_EQ(needs.files, 0);
  // With nothing to move there is no reason to ask a store for its room, which could mean a
  // network call. Being called at all fails the test.
  auto never = [](const StoreEntry&) -> std::optional<int64_t> {
    ADD_FAILURE() << "no receiver is asked";
    return std::nullopt;
  };
  auto ask = removalAsk(stores.entries[1], stores, 0, needs, never);
  EXPECT_FALSE(ask.blocked);
  EXPECT_EQ(ask.confirmLabel, "Remove");
  // rfind with position 0 can match only at the start, so this checks the opening words and leaves
  // the rest of the text free to change.
  EXPECT_EQ(ask.text.rfind("No original is only here, so nothing has to move.", 0), 0u);
  // The third argument is the number of shared links made in the store. One link blocks the
  // removal even though no original has to move.
  ask = removalAsk(stores.entries[1], stores, 1, needs, never);
  EXPECT_TRUE(ask.blocked);
  EXPECT_EQ(ask.text.rfind("A shared link is made here. It keeps working", 0), 0u);
  ask = removalAsk(stores.entries[1], stores, 1'200, needs, never);
  EXPECT_EQ(ask.text.rfind("1,200 shared links are made here. They keep working", 0), 0u);
  EXPECT_EQ(originalsText(1), "1 original");
  EXPECT_EQ(originalsText(2'500), "2,500 originals");
}

TEST(StoreRemoval, WhatMayLeaveNow) {
  const auto stores = storesOf();
  // present lists the stores that hold the file now, targets the stores where it belongs.
  auto item = [](std::string id, int64_t bytes, std::set<std::string> present, std::set<std::string> targets,
                 bool gone = false) {
    storage::MoveItem out;
    out.fileId = std::move(id);
    out.bytes = bytes;
    out.present = std::move(present);
    out.targets = std::move(targets);
    out.gone = gone;
    return out;
  };
  // An item may leave w when w holds it, w is not among its targets, and its targets already hold
  // it. That leaves "rests" and "more": 2 files, 1,000,000 + 2,000,000 bytes. The item "gone" has
  // no targets left to wait for, so its flag is what keeps it out.
  const std::vector<storage::MoveItem> items{
      item("rests", 1'000'000, {"h", "w"}, {"h"}),        // held where it belongs: may go
      item("wanted", 1'000'000, {"h", "w"}, {"h", "w"}),  // wanted here
      item("alone", 1'000'000, {"w"}, {"h"}),             // not yet where it belongs
      item("gone", 0, {"w"}, {}, true),                   // deleted files are not counted
      item("more", 2'000'000, {"h", "n", "w"}, {"h", "n"}),
  };
  const auto count = countLeavingNow(items, stores, "w");
  EXPECT_EQ(count.files, 2);
  EXPECT_EQ(count.bytes, 3'000'000);
  // No item is present in a store with this id, so nothing can leave it.
  EXPECT_EQ(countLeavingNow(items, stores, "gone-store").files, 0);

  EXPECT_EQ(
      leaveNowQuestion(count, std::nullopt, 0),
      "2 originals, 3.0 MB, would leave after 7 days. Each goes only after its copy where it belongs reads "
      "back as uploaded, and never the last copy.");
  storage::MoveReport report;
  report.outcome = storage::MoveOutcome::complete;
  report.removed = 3;
  // The second argument is how many were expected to leave: 5 expected less 3 removed gives the 2
  // that stay. When the two numbers match, as in the next case, the sentence about staying is
  // dropped.
  EXPECT_EQ(
      leaveNowOutcome("Attic", 5, report, std::nullopt),
      "3 originals removed from Attic. 2 stay, because their copy where they belong did not read back or "
      "could not be reached.");
  report.removed = 1;
  EXPECT_EQ(leaveNowOutcome("Attic", 1, report, std::nullopt), "1 original removed from Attic.");
  // The report still says 1 removed, but a busy outcome replaces the count altogether.
  report.outcome = storage::MoveOutcome::busy;
  EXPECT_EQ(leaveNowOutcome("Attic", 1, report, std::nullopt),
            "Another device is moving originals. Try again later.");
  // Without a report, a given message is shown as it is; with neither, the text says that the move
  // is under way.
  EXPECT_EQ(leaveNowOutcome("Attic", 1, std::nullopt, std::string("Paused")), "Paused");
  EXPECT_EQ(leaveNowOutcome("Attic", 1, std::nullopt, std::nullopt), kMovingNowToast);
}

}  // namespace
}  // namespace ombrel::stores::removal_test
