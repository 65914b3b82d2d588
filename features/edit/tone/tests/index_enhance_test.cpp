// Enhance over a real keyed index and the real metadata writer, with a fixed automatic tone.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_media/src/edit/stored_photo_edits.h"
#include "features/bursts/decisions/tests/told_toasts.h"
#include "features/edit/tone/enhance.h"
#include "features/edit/tone/tests/memory_edit_library.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/repository/database_timeline_repository.h"

namespace ombrel::edit::index_test {

// Joins the index and metadata writer of the actions rig to an IndexEditLibrary. The order of the
// members matters: they are destroyed in reverse, so rig, declared first, outlives db and library,
// which reach into it.
struct IndexEnhanceRig {
  testing::ActionsRig rig;
  // Doesn't own the database: the empty deleter leaves it to the rig's index, which would
  // otherwise see it deleted twice.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<EditLibrary> library;
  told_test::ToldToasts toasts;

  IndexEnhanceRig() {
    rig.addAlbum("home");
    DatabaseTimelineRepository::Options options;
    options.db = db;
    options.editCodec = std::make_shared<media::StoredPhotoEdits>();
    IndexEditParts parts;
    parts.repository = std::make_shared<DatabaseTimelineRepository>(std::move(options));
    parts.writer = rig.metadata;
    parts.db = db;
    // The same tone for every id, so the outcome depends on the stored metadata and not on picture
    // content.
    parts.tone = [](std::string, std::optional<int64_t>) -> QCoro::Task<std::optional<media::PhotoTone>> {
      co_return enhanceTestTone();
    };
    library = std::make_shared<IndexEditLibrary>(std::move(parts));
  }
  // The extra text is pasted in before the closing brace, so it must be empty or begin with a
  // comma. A "mime" in it makes a second key of that name, and the video case relies on the later
  // one counting.
  void photo(const std::string& id, const std::string& extra = "") {
    rig.addFile(id, "home", R"({"v":1,"mime":"image/jpeg")" + extra + "}");
  }
  // Reaches the library through its provider. The container lives only for this call, so the undo
  // and redo run later have to work without it.
  void enhance(std::vector<std::string> ids) {
    ProviderContainer container{{editLibraryProvider.overrideWithValue(library)}};
    QCoro::waitFor(enhanceFiles(container, std::move(ids)));
  }
};

TEST(IndexEnhance, SummariesOfMixedRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string summary;
    // An entry is expected only where at least one photo was written; a run that skipped
    // everything has nothing to undo.
    bool undo;
  } cases[] = {
      {"one photo and a video",
       {{"p", ""}, {"v", R"(,"mime":"video/mp4","durationMs":4000)"}},
       "1 photo enhanced. 1 video left as it is.",
       true},
      {"a newer version's edit",
       {{"n", R"(,"edit":{"v":3})"}},
       "0 photos enhanced. 1 left alone, a newer app version wrote them.",
       false},
      {"a tone of its own",
       {{"h", R"(,"edit":{"tone":{"contrast":0.3}})"}},
       "0 photos enhanced. 1 photo with its own tone left as it is.",
       false},
  };
  for (const auto& c : cases) {
    IndexEnhanceRig r;
    std::vector<std::string> ids;
    for (const auto& [id, extra] : c.files) {
      r.photo(id, extra);
      ids.push_back(id);
    }
    r.enhance(ids);
    ASSERT_FALSE(r.toasts.told.empty()) << c.name;
    EXPECT_EQ(r.toasts.last().text, c.summary) << c.name;
    EXPECT_EQ(bool(r.toasts.last().entry), c.undo) << c.name;
  }
}

TEST(IndexEnhance, UndoPutsBackTheExactEditsAndIsRefusedOverALaterEdit) {
  IndexEnhanceRig r;
  r.photo("a");
  r.photo("b", R"(,"edit":{"crop":[0,0,1,1],"later":[1,2]})");
  const Json bBefore = r.rig.meta("b");
  r.enhance({"a", "b"});
  ASSERT_FALSE(r.toasts.told.empty());
  EXPECT_EQ(r.toasts.last().text, "2 photos enhanced.");
  const auto entry = r.toasts.last().entry;
  ASSERT_TRUE(entry);
  // Kept to compare with the redo, and again after the refused undo.
  const Json aAfter = r.rig.meta("a");
  ASSERT_TRUE(aAfter.contains("edit"));

  r.rig.undo(entry);
  EXPECT_EQ(r.rig.meta("b"), bBefore) << "the earlier edit back exactly, unknown keys included";
  EXPECT_TRUE(r.rig.meta("a")["edit"].is_null()) << "no edit before, none again";
  r.rig.redo(entry);
  EXPECT_EQ(r.rig.meta("a"), aAfter);

  // A crop of "b" made since, here or replicated from another device, lands in its stored edit.
  const Json crop = Json::parse(R"({"crop":[0.1,0,1,1]})");
  // The patch replaces the whole "edit", so the run's tone is gone from "b" and the stored edit no
  // longer matches what the run left.
  r.rig.metadata->update("b", [&](const Json&) -> std::optional<Json> { return Json{{"edit", crop}}; });
  // Counted after the crop was written, so a difference at the end could only come from the
  // refused undo.
  const size_t outbox = r.rig.outboxSize();
  EXPECT_EQ(r.rig.check(entry), "a photo was edited since.");
  QCoro::waitFor(UndoStack::instance().undo(entry));
  EXPECT_EQ(r.rig.meta("b")["edit"], crop) << "nothing written";
  // "a" still matches what the run wrote and could be put back alone, but one changed photo
  // refuses the whole entry.
  EXPECT_EQ(r.rig.meta("a"), aAfter);
  EXPECT_EQ(r.rig.outboxSize(), outbox);
  EXPECT_EQ(r.toasts.lastText(), "Cannot undo Enhance: a photo was edited since. Nothing changed.");
}

}  // namespace ombrel::edit::index_test
