/*
 * Checks the texts and patches behind editing a caption, a rating and tags, and then the
 * MetadataEditor itself on two rigs. EditorRig gives it a PatchRecorder and no repository, so
 * tests see the exact JSON patches; RealIndexEditor runs it over a real index and reads the
 * results back through the repository. Tag changes finish later, so tests wait until tagsBusy() is
 * false, or until the expected effect shows, before they compare. Both rigs collect the messages
 * to the user in toasts.
 */
#include "features/viewer/info/metadata_editor.h"

#include <gtest/gtest.h>

#include "features/library/actions/tests/actions_rig.h"
#include "features/library/repository/database_timeline_repository.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer {
namespace {

using ombrel::testing::spinUntil;
using sync::db::FileDetails;

TEST(MetadataPatches, CaptionRatingAndSuggestions) {
  // Outer spaces go, and a caption with nothing left is sent as null instead of an empty text.
  EXPECT_EQ(captionPatch("  Sunset  "), (Json{{"caption", "Sunset"}}));
  EXPECT_EQ(captionPatch(" \n "), (Json{{"caption", nullptr}}));
  // Zero, negative and missing stars clear the rating with null; a number above five is cut down,
  // so 9 gives 5.
  for (auto [stars, value] : std::vector<std::pair<std::optional<int>, Json>>{
           {std::nullopt, nullptr}, {0, nullptr}, {-2, nullptr}, {1, 1}, {3, 3}, {5, 5}, {9, 5}})
    EXPECT_EQ(ratingPatch(stars), (Json{{"rating", value}})) << stars.value_or(-99);

  const std::vector<std::string> library{"Tibea", "Beach", "Seaside", "Bea", "Berlin", "bead"};
  // Query and tags are compared trimmed and without case, so "Bea" is skipped as already on the
  // file. Tags that start with "bea" come first, then those that only contain it, like "Tibea",
  // although it stands first in the library.
  EXPECT_EQ(suggestTags(library, " BEA ", {" bea"}), (std::vector<std::string>{"Beach", "bead", "Tibea"}));
  EXPECT_EQ(suggestTags(library, "side", {}), std::vector<std::string>{"Seaside"});
  EXPECT_TRUE(suggestTags(library, "zzz", {}).empty());
  // Six suggestions at most: "a7" is cut off, and "xa" too, as it only contains the letter.
  EXPECT_EQ(suggestTags({"xa", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}, "a", {}),
            (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));

  EXPECT_EQ(saveProblem(MetadataWriteResult::written), std::nullopt);
  EXPECT_EQ(saveProblem(MetadataWriteResult::unchanged), std::nullopt);
  EXPECT_EQ(saveProblem(MetadataWriteResult::tooNew),
            "Not saved: a newer version of the app wrote this item.");
  EXPECT_EQ(saveProblem(MetadataWriteResult::unavailable),
            "Not saved: this item is gone or its key has not synced yet.");

  EXPECT_EQ(starTooltip(1, std::nullopt), "1 star");
  EXPECT_EQ(starTooltip(4, 2), "4 stars");
  // The second argument is the present rating: the star that matches it clears instead of sets.
  EXPECT_EQ(starTooltip(2, 2), "Clear the rating");

  EXPECT_EQ(cutToChars("abc", 5), "abc");
  // Counts characters, not bytes: "héllo w" is 7 characters but 8 bytes in UTF-8, so a cut by
  // bytes would lose the last one.
  EXPECT_EQ(cutToChars("héllo wörld", 7), "héllo w");
  EXPECT_EQ(cutToChars(std::string(2500, 'x'), kCaptionMaxChars).size(), 2000u);
}

// Records the patches written; answers what the test says.
class PatchRecorder final : public FileActions {
 public:
  QCoro::Task<> setFavorite(std::vector<std::string>, bool) override { co_return; }
  QCoro::Task<> trash(std::vector<std::string>, std::function<void()>) override { co_return; }
  QCoro::Task<> restore(std::vector<std::string>, std::function<void()>) override { co_return; }
  QCoro::Task<> deletePermanently(std::vector<std::string>) override { co_return; }
  QCoro::Task<> rotate(std::vector<std::string>, int) override { co_return; }
  QCoro::Task<> confirmDates(std::vector<std::string>) override { co_return; }
  QCoro::Task<> setDate(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<bool> editDetails(QObject*, std::vector<std::string>) override { co_return false; }
  QCoro::Task<> setRating(std::vector<std::string>, std::optional<int>) override { co_return; }
  QCoro::Task<> addToAlbum(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<> addToCollection(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> moveToAlbum(QObject*, std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> removeFromAlbum(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> exportFiles(QObject*, std::vector<std::string>) override { co_return; }
  QCoro::Task<> openElsewhere(QObject*, std::string) override { co_return; }
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string, MetadataChange change) override {
    // In a coroutine the throw is kept in the task and reaches the caller when it awaits the
    // result. FailedWritesSayWhy expects the editor to turn it into "Not saved."
    if (fails) throw std::runtime_error("disk full");
    // The change is a function of the stored metadata, here an item with no tags. It may return no
    // patch, and then nothing is recorded, though the answer is still given.
    if (auto patch = change(Json{{"tags", Json::array()}})) patches.push_back(*patch);
    co_return answer;
  }
  QCoro::Task<bool> saveEdit(std::string, std::optional<media::PhotoEdit>, std::string, int,
                             std::optional<std::string>) override {
    co_return false;
  }
  std::vector<Json> patches;
  MetadataWriteResult answer = MetadataWriteResult::written;
  bool fails = false;
};

struct EditorRig {
  // Declared before the editor, as is toasts, so the editor is destroyed first: on its way out it
  // saves what is still typed and may use both.
  std::shared_ptr<PatchRecorder> actions = std::make_shared<PatchRecorder>();
  std::vector<std::string> toasts;
  std::unique_ptr<MetadataEditor> editor;
  explicit EditorRig(FileDetails details) {
    // The callback captures this, so the rig must not move while the editor lives. The null
    // repository leaves tag changes without details to start from.
    editor = std::make_unique<MetadataEditor>(
        "f", details,
        MetadataEditor::Deps{actions, nullptr, [this](const std::string& text) { toasts.push_back(text); }});
  }
};

FileDetails withCaption(std::optional<std::string> caption, std::optional<int64_t> rating = std::nullopt) {
  FileDetails d;
  d.caption = std::move(caption);
  d.rating = rating;
  d.metaWritable = true;
  return d;
}

TEST(MetadataEditor, CaptionsAreSavedTrimmedOnceWhenTheFieldIsLeft) {
  EditorRig rig(withCaption("Sunset"));
  EXPECT_EQ(rig.editor->caption(), "Sunset");
  rig.editor->saveCaption();
  EXPECT_TRUE(rig.actions->patches.empty());

  rig.editor->setCaption("  Dusk  ");
  rig.editor->saveCaption();
  // The first save makes "Dusk" the known caption, so the second finds no difference, even though
  // spaces were typed.
  rig.editor->saveCaption();
  ASSERT_EQ(rig.actions->patches.size(), 1u);
  EXPECT_EQ(rig.actions->patches[0], (Json{{"caption", "Dusk"}}));

  rig.editor->setCaption("");
  rig.editor->saveCaption();
  EXPECT_EQ(rig.actions->patches.back(), (Json{{"caption", nullptr}}));

  // Whatever is still typed is saved when the editor goes.
  rig.editor->setCaption("Last words");
  rig.editor.reset();
  EXPECT_EQ(rig.actions->patches.back(), (Json{{"caption", "Last words"}}));
  EXPECT_TRUE(rig.toasts.empty());
}

TEST(MetadataEditor, ASyncedCaptionNeverOverwritesOneBeingEdited) {
  EditorRig rig(withCaption("Sunset"));
  // Not touched: the field follows.
  EXPECT_TRUE(rig.editor->setDetails(withCaption("Sunrise")));
  EXPECT_EQ(rig.editor->caption(), "Sunrise");
  EXPECT_FALSE(rig.editor->setDetails(withCaption("Sunrise")));

  rig.editor->setCaption("Morning light");
  // False because the typed text wins: the synced caption is not put into the field, and the next
  // save sends the typed one.
  EXPECT_FALSE(rig.editor->setDetails(withCaption("Sunrise over the bay")));
  EXPECT_EQ(rig.editor->caption(), "Morning light");
  rig.editor->saveCaption();
  ASSERT_EQ(rig.actions->patches.size(), 1u);
  EXPECT_EQ(rig.actions->patches[0], (Json{{"caption", "Morning light"}}));
}

TEST(MetadataEditor, StarsSetAndClearTheRating) {
  EditorRig rig(withCaption(std::nullopt));
  rig.editor->clickStar(3);
  // Hands the stored rating back to the editor, so that the next click on star 3 meets the present
  // rating and clears it.
  rig.editor->setDetails(withCaption(std::nullopt, 3));
  rig.editor->clickStar(3);
  rig.editor->clickStar(5);
  EXPECT_EQ(rig.actions->patches,
            (std::vector<Json>{{{"rating", 3}}, {{"rating", nullptr}}, {{"rating", 5}}}));
}

TEST(MetadataEditor, FailedWritesSayWhy) {
  struct Case {
    MetadataWriteResult answer;
    bool fails;
    std::vector<std::string> toasts;
  };
  for (const auto& c : std::vector<Case>{
           {MetadataWriteResult::written, false, {}},
           {MetadataWriteResult::unchanged, false, {}},
           {MetadataWriteResult::tooNew, false, {"Not saved: a newer version of the app wrote this item."}},
           {MetadataWriteResult::unavailable,
            false,
            {"Not saved: this item is gone or its key has not synced yet."}},
           {MetadataWriteResult::written, true, {"Not saved."}},
       }) {
    EditorRig rig(withCaption("a"));
    rig.actions->answer = c.answer;
    // The throw comes before the answer is used, so the last case pairs written with the plain
    // "Not saved."
    rig.actions->fails = c.fails;
    rig.editor->setCaption("b");
    rig.editor->saveCaption();
    EXPECT_EQ(rig.toasts, c.toasts);
    // The caption is not retried: the field keeps what was typed.
    rig.editor->saveCaption();
    EXPECT_EQ(rig.editor->caption(), "b");
    EXPECT_EQ(rig.toasts, c.toasts);
  }
}

TEST(MetadataEditor, ATagChangeWithoutDetailsIsRefused) {
  EditorRig rig(withCaption(std::nullopt));
  // No repository: no details to start from.
  EXPECT_TRUE(rig.editor->commitTag("beach"));
  ASSERT_TRUE(spinUntil([&] { return !rig.editor->tagsBusy(); }));
  EXPECT_TRUE(rig.actions->patches.empty());
  EXPECT_EQ(rig.toasts,
            std::vector<std::string>{"Not saved: this item is gone or its key has not synced yet."});
  // False means that nothing was taken: there is no tag in blank text, and Tab on an empty field
  // picks no suggestion even with tags in the library.
  EXPECT_FALSE(rig.editor->commitTag("   "));
  EXPECT_FALSE(rig.editor->tabTag("", {"beach"}));
}

// The tag chain against a real index: file actions over a keyed index, details read back from it.
struct RealIndexEditor : ::testing::Test {
  // Declared first and so destroyed last: the repository below works on the rig's database without
  // owning it.
  ombrel::testing::ActionsRig rig;
  std::shared_ptr<DatabaseTimelineRepository> repository;
  std::vector<std::string> toasts;

  void SetUp() override {
    rig.addAlbum("al");
    rig.addFile("p", "al",
                R"({"v":1,"kind":"image","captureMs":1000,"fileName":"p.jpg","tags":["beach","Dog"]})");
    rig.addFile("q", "al", R"({"v":1,"kind":"image","captureMs":2000,"fileName":"q.jpg"})");
    // The deleter does nothing because the rig owns the database; a normal one would free it
    // twice.
    repository = std::make_shared<DatabaseTimelineRepository>(DatabaseTimelineRepository::Options{
        std::shared_ptr<sync::db::LibraryDb>(rig.index.db.get(), [](auto*) {}),
        {},
        {},
        std::make_shared<NoEdits>()});
  }

  std::unique_ptr<MetadataEditor> editorFor(const std::string& id) {
    auto details = QCoro::waitFor(repository->fileDetails(id));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing file is reported
    // here and the editor starts from empty details.
    EXPECT_TRUE(details);
    return std::make_unique<MetadataEditor>(
        id, details.value_or(FileDetails{}),
        MetadataEditor::Deps{rig.actions, repository,
                             [this](const std::string& text) { toasts.push_back(text); }});
  }

  std::vector<std::string> storedTags(const std::string& id) {
    auto details = QCoro::waitFor(repository->fileDetails(id));
    return details ? details->tags : std::vector<std::string>{};
  }

  class NoEdits final : public media::PhotoEditCodec {
   public:
    std::optional<media::PhotoEdit> fromJson(const Json&) const override { return std::nullopt; }
    bool isNewerVersion(const Json&) const override { return false; }
    media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF stored) const override {
      return stored;
    }
  };
};

TEST_F(RealIndexEditor, TagsTypedQuicklyAreAllStoredInOrder) {
  auto editor = editorFor("p");
  EXPECT_EQ(editor->tags(), (std::vector<std::string>{"beach", "Dog"}));
  // "a, b,,c" adds three; "Beach" is "beach" already; two submits in a row both land.
  editor->commitTag("a, b,,c");
  // Called without waiting in between, so each change must build on the tags left by the one
  // before.
  editor->commitTag("Beach");
  editor->pickSuggestion("sunset");
  ASSERT_TRUE(spinUntil([&] { return !editor->tagsBusy(); }));
  EXPECT_EQ(storedTags("p"), (std::vector<std::string>{"beach", "Dog", "a", "b", "c", "sunset"}));

  // Removing the chip "BEACH" removes the stored "beach".
  editor->removeTag("BEACH");
  ASSERT_TRUE(spinUntil([&] { return !editor->tagsBusy(); }));
  EXPECT_EQ(storedTags("p"), (std::vector<std::string>{"Dog", "a", "b", "c", "sunset"}));
  EXPECT_TRUE(toasts.empty());
  // The other file is untouched.
  EXPECT_TRUE(storedTags("q").empty());
}

TEST_F(RealIndexEditor, TabTakesTheFirstSuggestionAndLeavingKeepsWhatWasTyped) {
  auto editor = editorFor("q");
  EXPECT_FALSE(editor->tabTag("zz", {"beach", "Dog"}));
  // "do" fits "Dog" and "dolphin"; the first is stored in the library's spelling, not the two
  // letters typed.
  EXPECT_TRUE(editor->tabTag("do", {"beach", "Dog", "dolphin"}));
  ASSERT_TRUE(spinUntil([&] { return !editor->tagsBusy(); }));
  EXPECT_EQ(storedTags("q"), std::vector<std::string>{"Dog"});

  editor->setTypedTag("harbour");
  editor->setCaption("  Boats ");
  // The editor is gone after this, so tagsBusy() cannot be asked; the test waits for the stored
  // tags instead. The unfinished tag write has to outlive the editor.
  editor.reset();
  ASSERT_TRUE(spinUntil([&] { return storedTags("q").size() == 2; }));
  EXPECT_EQ(storedTags("q"), (std::vector<std::string>{"Dog", "harbour"}));
  auto details = QCoro::waitFor(repository->fileDetails("q"));
  EXPECT_EQ(details->caption, "Boats");
}

TEST_F(RealIndexEditor, EditsReachTheTimeline) {
  auto editor = editorFor("q");
  std::vector<EntryList> seen;
  auto handle =
      repository->watchTag(TagCount{"harbour", 0, {"harbour"}},
                           StreamSink<EntryList>{[&](const EntryList& list) { seen.push_back(list); }});
  // Waits for the first, empty list, so that a filled one later can only come from the edit below.
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_TRUE(seen.back()->empty());
  editor->commitTag("Harbour");
  editor->clickStar(4);
  ASSERT_TRUE(spinUntil([&] { return !seen.back()->empty(); }));
  EXPECT_EQ(seen.back()->front().id, "q");

  std::vector<std::optional<FileDetails>> details;
  auto detailsHandle = repository->watchFileDetails(
      "q", StreamSink<std::optional<FileDetails>>{
               [&](const std::optional<FileDetails>& d) { details.push_back(d); }});
  // The list may still be empty and its last entry may hold no details, so both are checked before
  // the rating is read.
  ASSERT_TRUE(spinUntil([&] { return !details.empty() && details.back() && details.back()->rating == 4; }));
  EXPECT_EQ(details.back()->tags, std::vector<std::string>{"Harbour"});
}

TEST_F(RealIndexEditor, AGoneFileSaysSo) {
  // Opened before the file is deleted, so the editor still holds its details and only the writes
  // find out.
  auto editor = editorFor("q");
  rig.run(rig.actions->deletePermanently({"q"}));
  editor->commitTag("late");
  editor->clickStar(2);
  ASSERT_TRUE(spinUntil([&] { return toasts.size() == 2; }));
  EXPECT_EQ(toasts,
            (std::vector<std::string>(2, "Not saved: this item is gone or its key has not synced yet.")));
}

}  // namespace
}  // namespace ombrel::viewer
