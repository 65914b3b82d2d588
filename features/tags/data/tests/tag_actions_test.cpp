/*
 * Runs tag renames and removals against a test library and reads the stored tags back. The later
 * tests put the providers in a container over the same rig, to check that suggestions and counts
 * follow the database and that the provided actions reach the metadata writer. Counts arrive
 * asynchronously there, so those tests spin until the expected state shows.
 */
#include "features/tags/data/tag_actions.h"

#include <gtest/gtest.h>

#include "features/library/actions/tests/actions_rig.h"
#include "features/tags/data/tag_counts.h"
#include "features/tags/data/tag_files.h"

namespace ombrel::testing {
namespace {

using Strings = std::vector<std::string>;

struct TagRig {
  ActionsRig rig;
  // Built from the rig's metadata writer, so `rig` has to be declared, and thus constructed,
  // first.
  TagActions actions{[metadata = rig.metadata](const std::string& id, const MetadataChange& change) {
    return metadata->update(id, change);
  }};
  TagRig() { rig.addAlbum("al"); }
  Json tags(const std::string& id) { return rig.meta(id).value("tags", Json()); }
  TagCount count(const std::string& name) {
    for (auto& tag : loadTagCounts(*rig.index.db))
      if (lowerTag(tag.name) == lowerTag(name)) return tag;
    // A tag that is gone comes back with count 0 and no spellings, so a test can check for its
    // absence by count.
    return TagCount{name, 0, {}};
  }
  // Runs the event loop until the coroutine has finished, which keeps the tests themselves
  // synchronous.
  TagEditOutcome run(QCoro::Task<TagEditOutcome> task) { return QCoro::waitFor(std::move(task)); }
};

TEST(TagActions, RenameGroupsSpellingsAndKeepsAnExistingSpellingOnce) {
  TagRig t;
  t.rig.addFile("a", "al", R"({"tags":["Beach","sun"]})");
  t.rig.addFile("b", "al", R"({"tags":["beach","Sea"]})");
  t.rig.addFile("c", "al", R"({"tags":["sun"]})");
  const TagCount beach = t.count("beach");
  EXPECT_EQ(beach.count, 2);
  std::vector<int64_t> progress;
  // File c has no beach tag and is not a target, so progress ends at 2, not 3.
  const auto outcome = t.run(t.actions.rename(beach, tagEditTargets(*t.rig.index.db, beach), "sea",
                                              [&](int64_t done) { progress.push_back(done); }));
  // The new name goes to the end of the list instead of taking the old one's place.
  EXPECT_EQ(t.tags("a"), Json::parse(R"(["sun","sea"])"));
  EXPECT_EQ(t.tags("b"), Json::parse(R"(["Sea"])"));  // already carried: its spelling, once
  EXPECT_EQ(outcome.before.size(), 2u);
  EXPECT_EQ(outcome.before.at("b"), Json::parse(R"(["beach","Sea"])"));
  EXPECT_EQ(progress, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(t.count("beach").count, 0);
  EXPECT_EQ(t.count("sea").count, 2);
}

TEST(TagActions, RemoveDropsEverySpellingAndCountsFilesItCannotWrite) {
  TagRig t;
  t.rig.addFile("twice", "al", R"({"tags":["Beach","beach","sun"]})");
  // A metadata version the writer does not handle. The file must be left alone and counted in
  // tooNew.
  t.rig.addFile("newer", "al", R"({"v":99,"tags":["beach"]})");
  t.rig.addFile("none", "al", R"({"tags":["sun"]})");
  t.rig.addFile("broken", "al", R"({"tags":["beach"]})");
  // Written straight to the table: valid JSON, but an array instead of an object.
  t.rig.index.exec("UPDATE files SET meta_json = '[]' WHERE id = 'broken'");
  // Made by hand, with the ids passed directly, so that files without the tag and an id that does
  // not exist reach the writer too.
  const TagCount beach{"beach", 3, {"beach", "Beach"}};
  const auto outcome = t.run(t.actions.remove(beach, {"twice", "newer", "none", "broken", "missing"}));
  EXPECT_EQ(t.tags("twice"), Json::parse(R"(["sun"])"));
  EXPECT_EQ(outcome.before.size(), 1u);  // "none" came out unchanged
  EXPECT_EQ(outcome.before.count("twice"), 1u);
  EXPECT_EQ(outcome.tooNew, 1);
  EXPECT_EQ(outcome.unavailable, 2);  // metadata that is no object, and a file that is not there
}

TEST(TagActions, ARenameThatOnlyChangesCaseRewritesEveryFile) {
  TagRig t;
  t.rig.addFile("a", "al", R"({"tags":["beach"]})");
  t.rig.addFile("b", "al", R"({"tags":["BEACH","x"]})");
  const TagCount beach = t.count("beach");
  // Old and new name are the same in lower case, so the file's existing spelling must not count as
  // already carrying the new one. "BEACH" has to give way to "Beach".
  t.run(t.actions.rename(beach, tagEditTargets(*t.rig.index.db, beach), "Beach"));
  EXPECT_EQ(t.tags("a"), Json::parse(R"(["Beach"])"));
  EXPECT_EQ(t.tags("b"), Json::parse(R"(["x","Beach"])"));
}

}  // namespace
}  // namespace ombrel::testing

#include "core/providers/core_providers.h"
#include "features/library/wiring/library_wiring.h"
#include "features/tags/data/library_tag_suggester.h"
#include "features/tags/data/tag_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {
namespace {

TEST(LibraryTagSuggester, FollowsTheLibrarysTagsFromItsFirstUse) {
  TagRig t;
  t.rig.addFile("a", "al", R"({"tags":["cat","car"]})");
  t.rig.addFile("b", "al", R"({"tags":["cat","vacation"]})");
  // The deleter does nothing because the rig owns the database. The rig is declared first and so
  // outlives the container.
  ProviderContainer container({databaseProvider.overrideWithValue(
                                   std::shared_ptr<sync::db::LibraryDb>(t.rig.index.db.get(), [](auto*) {})),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())});
  LibraryTagSuggester suggester(container);
  // The first call only starts the subscription; its result is ignored, and the loop below waits
  // for counts to arrive.
  suggester.suggest("", {});
  ASSERT_TRUE(spinUntil([&] { return !suggester.suggest("", {}).empty(); }));
  // "car" is left out because the item has "CAR". "cat" starts with the text, and "vacation" only
  // contains it, so it comes second.
  EXPECT_EQ(suggester.suggest("ca", {"CAR"}), (std::vector<std::string>{"cat", "vacation"}));
}

// "Apply to 2 items" writes one file after the other, each a touch of the person's edits. The list ran
// between the two writes; the second must show at once too, not after the 10 s cool-down that changes
// from elsewhere wait out.
TEST(LibraryTags, TheCountsFollowEachWriteOfThePersonsOwnEdit) {
  TagRig t;
  t.rig.addFile("a", "al", R"({"tags":["sea"]})");
  t.rig.addFile("b", "al", R"({"tags":["sea"]})");
  auto edits = std::make_shared<UserEdits>();
  ProviderContainer container({databaseProvider.overrideWithValue(
                                   std::shared_ptr<sync::db::LibraryDb>(t.rig.index.db.get(), [](auto*) {})),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
                               userEditsProvider.overrideWithValue(edits)});
  std::optional<std::vector<TagCount>> shown;
  auto subscription = container.listen(
      libraryTagsProvider,
      [&](const AsyncValue<TagCounts>& value) {
        if (value.hasData() && *value.value()) shown = **value.value();
      },
      true);
  auto countOf = [&](const std::string& name) -> int64_t {
    // -1 means that no counts have arrived yet, which is different from 0 for a tag missing from a
    // delivered list.
    if (!shown) return -1;
    for (const auto& tag : *shown)
      if (tag.name == name) return tag.count;
    return 0;
  };
  ASSERT_TRUE(spinUntil([&] { return countOf("sea") == 2; }));
  auto addTrip = [&](const std::string& id) {
    // Touched before the write, so that the change is already known as the person's own when the
    // query notices it.
    edits->touch();
    t.rig.metadata->update(id, [](const Json&) -> std::optional<Json> {
      return Json{{"tags", Json::array({"sea", "trip"})}};
    });
  };
  addTrip("a");
  // Waiting here makes the list run between the two writes. Without it both could be gathered into
  // one run, and the cool-down would not be put to the test.
  ASSERT_TRUE(spinUntil([&] { return countOf("trip") == 1; }));
  addTrip("b");
  // Well under the cool-down: the second write is the person's own too.
  EXPECT_TRUE(spinUntil([&] { return countOf("trip") == 2; }, 5'000));
}

TEST(TagActions, TheProvidedActionsWriteThroughTheLibrarysMetadataWriter) {
  TagRig t;
  t.rig.addFile("a", "al", R"({"tags":["Beach","sun"]})");
  // Only the writer is replaced; tagActionsProvider builds its actions on whatever writer the
  // container gives it.
  ProviderContainer container({libraryMetadataWriterProvider.overrideWithValue(t.rig.metadata)});
  auto actions = container.read(tagActionsProvider);
  const TagCount beach = t.count("beach");
  const auto outcome = t.run(actions->remove(beach, tagEditTargets(*t.rig.index.db, beach)));
  EXPECT_EQ(outcome.before.size(), 1u);
  EXPECT_EQ(t.tags("a"), Json::parse(R"(["sun"])"));
}

}  // namespace
}  // namespace ombrel::testing
