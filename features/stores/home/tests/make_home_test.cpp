// What the make-home flow asks before a move: the confirmation with the paragraphs that apply, or the
// links blocker when the store links are made in would change while links exist.

#include "features/stores/home/make_home.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"

namespace ombrel::stores::make_home_test {
namespace {

using storage::StoreKind;
using storage::StoreRecord;

// Builds a library store over an empty in-memory object store. Only a store that is not the home
// gets a record, and extra goes into that record, so extra passed for a home would be lost. The
// size limit case therefore puts maxFileBytes on its target.
StoreEntry entryOf(std::string id, std::string name, StoreKind kind, bool home = false,
                   Json extra = Json::object()) {
  StoreEntry entry;
  entry.id = id;
  entry.name = name;
  entry.kind = kind;
  entry.role = storage::StoreRole::library;
  entry.home = home;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  if (!home)
    entry.record = StoreRecord(id, std::string(storage::nameOf(kind)), name, "library", Json::object(), 50,
                               false, std::move(extra));
  return entry;
}

// The first entry becomes the home, so each list must start with the entry built with home set,
// and an empty list is not allowed.
LibraryStores storesOf(std::vector<StoreEntry> entries) {
  LibraryStores stores;
  stores.libraryId = "lib";
  // Read before the entries are moved away on the next line; after the move, front() could no
  // longer be relied on.
  stores.homeId = entries.front().id;
  stores.entries = std::move(entries);
  return stores;
}

// Runs each case through the steps that lead to the question: pick the link store after the move,
// decide whether the link count matters, then build the ask and compare its kind and wording.
TEST(MakeHome, AsksOrBlocksAsTheLinksRequire) {
  struct Case {
    const char* what;
    LibraryStores stores;
    std::string target;
    // The store where links are made before the move. It may name a store that is not in the list,
    // as "gone" does, or be empty when there is none.
    std::optional<std::string> linkHost;
    int64_t links;
    MakeHomeAsk::Kind kind;
    // Parts of the body that must appear, and parts that must not. Matching pieces leaves the rest
    // of the wording free to change.
    std::vector<std::string> has, lacks;
  };
  const auto s3 = StoreKind::s3, dav = StoreKind::webdav;
  const Case cases[] = {
      {"an S3 target with links on the home",
       storesOf({entryOf("h", "Home", s3, true), entryOf("t", "Target", s3)}),
       "t",
       "h",
       2,
       MakeHomeAsk::Kind::links,
       {"2 shared links are made in Home.", "new links would be made there"},
       {}},
      {"an S3 target without links",
       storesOf({entryOf("h", "Home", s3, true), entryOf("t", "Target", s3)}),
       "t",
       "h",
       0,
       MakeHomeAsk::Kind::confirm,
       {"Every device then starts from Target"},
       {"No new shared links"}},
      {"a WebDAV target while the S3 home keeps its links",
       storesOf({entryOf("h", "Home", s3, true), entryOf("t", "Target", dav)}),
       "t",
       "h",
       3,
       MakeHomeAsk::Kind::confirm,
       {"Home stays a store that holds everything."},
       {"No new shared links"}},
      {"no S3 store anywhere",
       storesOf({entryOf("h", "Home", dav, true), entryOf("t", "Target", dav)}),
       "t",
       std::nullopt,
       0,
       MakeHomeAsk::Kind::confirm,
       {"leaves a note in Home"},
       {"No new shared links"}},
      {"links on a store that cannot host any more, none made",
       storesOf({entryOf("h", "Home", dav, true), entryOf("t", "Target", dav)}),
       "t",
       "gone",
       0,
       MakeHomeAsk::Kind::confirm,
       {"No new shared links can be made: they need an S3 bucket, and none would be left."},
       {}},
      {"a target with a size limit",
       storesOf({entryOf("h", "Home", dav, true),
                 entryOf("t", "Target", dav, false, {{"maxFileBytes", 1'000'000}})}),
       "t",
       std::nullopt,
       0,
       MakeHomeAsk::Kind::confirm,
       {"Target takes files up to "},
       {}},
      {"links made in another S3 store go back to the older S3 home",
       storesOf({entryOf("h", "Home", s3, true), entryOf("t", "Target", dav), entryOf("o", "Other", s3)}),
       "t",
       "o",
       1,
       MakeHomeAsk::Kind::links,
       {"A shared link is made in Other.", "new links would be made in Home"},
       {}},
  };
  for (const auto& c : cases) {
    // Dereferenced unchecked, so a case's target must be one of its own entries.
    const StoreEntry& target = *c.stores.entryById(c.target);
    auto newHost = linkHostAfterMove(linkCandidatesOf(c.stores), c.target, homeCreatedMsOf(c.stores, {}));
    // The count reaches makeHomeAsk only when linkCountNeeded asks for it, and is 0 otherwise. The
    // case with a WebDAV target has 3 links on Home and still expects a confirmation.
    const int64_t links = linkCountNeeded(c.linkHost, newHost) ? c.links : 0;
    auto ask = makeHomeAsk(c.stores, target, c.linkHost, newHost, links);
    EXPECT_EQ(ask.kind, c.kind) << c.what;
    for (const auto& text : c.has)
      EXPECT_NE(ask.body.find(text), std::string::npos) << c.what << ": " << ask.body;
    for (const auto& text : c.lacks)
      EXPECT_EQ(ask.body.find(text), std::string::npos) << c.what << ": " << ask.body;
    // Every target in the table is named Target, so the titles can be compared whole.
    if (ask.kind == MakeHomeAsk::Kind::confirm) {
      EXPECT_EQ(ask.title, "Make Target the home?");
      EXPECT_EQ(ask.confirmLabel, "Make it the home");
    } else {
      EXPECT_EQ(ask.title, "Target cannot be the home yet");
      EXPECT_EQ(ask.cancelLabel, "Close");
    }
  }
}

// Gives both link stores to makeHomeAsk directly, without linkHostAfterMove. The new link store is
// neither the home nor the target here, so the body has to name it instead of saying "there".
TEST(MakeHome, TheLinkStoreChangesToAnOtherNamedStore) {
  auto stores =
      storesOf({entryOf("h", "Home", StoreKind::webdav, true), entryOf("t", "Target", StoreKind::webdav),
                entryOf("o", "Other", StoreKind::s3), entryOf("p", "Pail", StoreKind::s3)});
  // Links are made in Pail now; after the move the older-listed Other takes them.
  auto ask = makeHomeAsk(stores, *stores.entryById("t"), "p", "o", 4);
  EXPECT_EQ(ask.kind, MakeHomeAsk::Kind::links);
  EXPECT_NE(
      ask.body.find("4 shared links are made in Pail. With Target as the home, new links would be made in "
                    "Other, and the app could not take these down any more."),
      std::string::npos)
      << ask.body;
}

}  // namespace
}  // namespace ombrel::stores::make_home_test
