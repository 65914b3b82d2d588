/*
 * Enhances single photos and whole batches over an in-memory library and checks what gets saved,
 * what is left alone and what the user is told. Single photos go through enhancePhoto, whose
 * result lands in the library's saved list, while batches go through runEnhanceBatch or
 * enhanceFiles, which change the metadata map itself. The undo tests take the entry from the last
 * toast and check it or run it through the shared UndoStack, so each of them declares its
 * ToldToasts before the run.
 */
#include "features/edit/tone/enhance.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "features/bursts/decisions/tests/told_toasts.h"
#include "features/edit/tone/tests/memory_edit_library.h"

namespace ombrel::edit {
namespace {

// Blocks until the enhancing of photo "a" has ended. Each call brings a fresh EnhancingSet, so an
// earlier call can't make it answer busy; the busy test passes a set of its own instead.
EnhanceToggle enhanceOnce(std::shared_ptr<MemoryEditLibrary> library, double strength = 1) {
  return QCoro::waitFor(enhancePhoto(library, std::make_shared<EnhancingSet>(), "a", strength));
}

TEST(Enhance, TheToggleEnhancesAndTakesOff) {
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["a"] = Json::parse(R"({"kind":"photo","turns":1})");
  EXPECT_EQ(enhanceOnce(library, 0.5).kind, EnhanceToggle::saved);
  ASSERT_EQ(library->saved.size(), 1u);
  // The recorded text is id, label and quarter turns, so the trailing 1 shows that the turns read
  // from the metadata reach the save.
  EXPECT_EQ(library->saved[0].first, "a Enhance 1");
  EXPECT_EQ(library->saved[0].second->tone(), enhanceTestTone().scaled(0.5));
  EXPECT_EQ(library->saved[0].second->tone().amount, 0.5);

  // An only-automatic edit comes off altogether.
  library->metadata["a"]["edit"] = library->saved[0].second->toJson();
  // saveEdit only records the edit, which is why it was copied into the metadata by hand above.
  // Without that copy this call would read a photo with no edit and enhance it again instead of
  // taking the enhancement off.
  EXPECT_EQ(enhanceOnce(library).kind, EnhanceToggle::saved);
  EXPECT_EQ(library->saved[1].first, "a Remove enhancement 1");
  // No edit at all is saved, not an edit with an empty tone.
  EXPECT_FALSE(library->saved[1].second);

  // Photos that can't or needn't be enhanced. Each case expects its own message and no save. The
  // last one has an automatic tone with nothing but sharpening in it, which counts as no
  // enhancement.
  struct Case {
    const char* metadata;
    std::optional<media::PhotoTone> tone;
    EnhanceToggle::Kind kind;
    std::string message;
  } cases[] = {
      {R"({"kind":"video"})", enhanceTestTone(), EnhanceToggle::notice, "Only photos can be enhanced."},
      {R"({"kind":"photo","edit":{"v":3}})", enhanceTestTone(), EnhanceToggle::errorNotice,
       "A newer app version edited this photo. Update the app to change it."},
      {R"({"kind":"photo"})", std::nullopt, EnhanceToggle::errorNotice, "This photo is not available yet."},
      {R"({"kind":"photo"})", media::PhotoTone{.sharpen = 0.4, .autoTone = true}, EnhanceToggle::notice,
       "This photo needs no enhancing."},
  };
  for (const auto& c : cases) {
    auto other = std::make_shared<MemoryEditLibrary>();
    other->metadata["a"] = Json::parse(c.metadata);
    // Storing an empty tone is not the same as leaving the id out: toneOf answers with the fixed
    // test tone for an id that is missing from the map.
    other->tones["a"] = c.tone;
    const EnhanceToggle got = enhanceOnce(other);
    EXPECT_EQ(got.kind, c.kind) << c.metadata;
    EXPECT_EQ(got.message, c.message);
    EXPECT_TRUE(other->saved.empty());
  }
}

TEST(Enhance, ACropSavedWhileTheToneIsComputedStays) {
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["a"] = Json::parse(R"({"kind":"photo"})");
  // One run reads the details twice. The hook runs before the lookup inside details, so the second
  // read already returns the crop and the 3 turns, as if someone had saved them between the two
  // reads. Building the new edit from the first read would lose the crop.
  library->onDetails = [&](const std::string& id, int n) {
    if (n == 2)
      library->metadata[id] = Json::parse(R"({"kind":"photo","turns":3,"edit":{"crop":[0.1,0.2,0.9,1]}})");
  };
  EXPECT_EQ(enhanceOnce(library).kind, EnhanceToggle::saved);
  ASSERT_EQ(library->saved.size(), 1u);
  EXPECT_EQ(library->saved[0].second->crop(), (media::EditCrop{0.1, 0.2, 0.9, 1}));
  // The turns come from the second read as well; the first read would have given 0.
  EXPECT_EQ(library->saved[0].first, "a Enhance 3");
}

TEST(Enhance, ASecondStartOnOnePhotoIsRefused) {
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["a"] = Json::parse(R"({"kind":"photo"})");
  auto enhancing = std::make_shared<EnhancingSet>();
  // Taking the id by hand plays a first run that has not ended yet.
  ASSERT_TRUE(enhancing->start("a"));
  EXPECT_EQ(QCoro::waitFor(enhancePhoto(library, enhancing, "a", 1)).kind, EnhanceToggle::busy);
  // The refusal comes before the library is asked for details, since each such call would leave a
  // count in reads.
  EXPECT_TRUE(library->reads.empty());
  enhancing->finish("a");
  EXPECT_EQ(QCoro::waitFor(enhancePhoto(library, enhancing, "a", 1)).kind, EnhanceToggle::saved);
  // The run gives the id back when it ends. If it stayed in the set, this photo would be busy for
  // everyone sharing that set.
  EXPECT_FALSE(enhancing->contains("a"));
}

TEST(Enhance, AMixedBatchAndItsUndo) {
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["plain"] = Json::parse(R"({"kind":"photo","edit":{"crop":[0,0,1,1],"later":[1,2]}})");
  library->metadata["film"] = Json::parse(R"({"kind":"video"})");
  library->metadata["toned"] = Json::parse(R"({"kind":"photo","edit":{"tone":{"contrast":0.3}}})");
  library->metadata["bare"] = Json::parse(R"({"kind":"photo"})");
  // A copy, because the run changes the map in place.
  const Json plainBefore = library->metadata["plain"];
  auto progress = std::make_shared<EnhanceProgress>();
  // The five ids cover four outcomes: "plain" and "bare" are enhanced, "film" is a video, "toned"
  // has a tone without the automatic mark, and "gone" has no metadata, so its details come back
  // empty.
  const EnhanceBatch batch =
      QCoro::waitFor(runEnhanceBatch(library, {"plain", "film", "toned", "bare", "gone"}, 0, progress));
  EXPECT_EQ(
      enhanceSummary(batch.counts),
      "2 photos enhanced. 1 video left as it is. 1 photo with its own tone left as it is. 1 not available "
      "yet.");
  // Files that are skipped count as finished too, so the progress reaches the full 5 with only 2
  // photos written.
  EXPECT_EQ(progress->finished, 5);
  // A strength of 0 counts as full.
  const auto bare = media::PhotoEdit::fromJson(library->metadata["bare"]["edit"]);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->tone(), enhanceTestTone().scaled(1));
  // The run puts its tone into the stored edit and keeps the keys it doesn't know.
  EXPECT_EQ(library->metadata["plain"]["edit"]["later"], Json::parse("[1,2]"));

  QCoro::waitFor(putEdits(library, batch.before));
  EXPECT_EQ(library->metadata["plain"], plainBefore) << "exact values back, unknown keys included";
  // Indexing a missing key gives null as well, so this holds whether the key is stored as null or
  // absent.
  EXPECT_TRUE(library->metadata["bare"]["edit"].is_null());
  // The after list works as a redo: the same putEdits brings the run's edits back.
  QCoro::waitFor(putEdits(library, batch.after));
  EXPECT_TRUE(media::PhotoEdit::fromJson(library->metadata["bare"]["edit"]));
}

TEST(Enhance, StopAfterTenOfAHundred) {
  auto library = std::make_shared<MemoryEditLibrary>();
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    ids.push_back("f" + std::to_string(i));
    library->metadata[ids.back()] = Json::parse(R"({"kind":"photo"})");
  }
  auto progress = std::make_shared<EnhanceProgress>();
  // The stop is raised from inside the tenth write. That write still completes and is counted, and
  // the run ends before it takes an eleventh photo.
  library->onWrite = [&](int writes) {
    if (writes == 10) progress->stopped = true;
  };
  const EnhanceBatch batch = QCoro::waitFor(runEnhanceBatch(library, ids, 1, progress));
  EXPECT_EQ(progress->finished, 10);
  EXPECT_EQ(progress->text(), "Enhancing 10 of 100");
  EXPECT_EQ(enhanceSummary(batch.counts), "Stopped. 10 photos enhanced.");
  // Only the photos written are kept for undo, not the 90 that were never reached.
  EXPECT_EQ(batch.before.size(), 10u);
  // The names start at f0, so f10 is the eleventh photo and the first one not taken.
  EXPECT_FALSE(library->metadata["f10"].contains("edit")) << "taken in list order, nothing after the stop";
}

TEST(Enhance, TheUndoIsRefusedOverAnEditMadeSinceAndWritesNothing) {
  told_test::ToldToasts toasts;
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["a"] = Json::parse(R"({"kind":"photo"})");
  library->metadata["b"] = Json::parse(R"({"kind":"photo","edit":{"crop":[0,0,1,1]}})");
  QCoro::waitFor(enhanceFiles(library, {"a", "b"}, 1));
  ASSERT_FALSE(toasts.told.empty());
  EXPECT_EQ(toasts.last().text, "2 photos enhanced.");
  const auto entry = toasts.last().entry;
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description(), "Enhance, 2 photos");
  // check gives no text when the entry may run, and otherwise the reason why it may not.
  EXPECT_EQ(QCoro::waitFor(entry->check()), std::nullopt);

  // Another device crops "b" again after the run.
  const Json edited = Json::parse(R"({"crop":[0.2,0,1,1]})");
  library->metadata["b"]["edit"] = edited;
  // Taken after the edit above, which bypasses update and so is not counted; a higher number later
  // could only come from the undo.
  const int writes = library->writes;
  EXPECT_EQ(QCoro::waitFor(entry->check()), "a photo was edited since.");
  QCoro::waitFor(UndoStack::instance().undo(entry));
  EXPECT_EQ(library->writes, writes) << "nothing written";
  EXPECT_EQ(library->metadata["b"]["edit"], edited);
  // The undo is all or nothing: "a" still has the edit the run gave it, yet it is left enhanced
  // because "b" can't be put back.
  EXPECT_TRUE(library->metadata["a"].contains("edit"));

  // Put back as the run left it, the undo runs; the redo then checks against the earlier edits.
  library->metadata["b"]["edit"] = library->metadata["a"]["edit"];
  library->metadata["b"]["edit"]["crop"] = Json::parse("[0,0,1,1]");
  EXPECT_EQ(QCoro::waitFor(entry->check()), "a photo was edited since.") << "not the run's edit either";
}

TEST(Enhance, UndoAndRedoPutBackExactlyAndVanishedPhotosRefuse) {
  told_test::ToldToasts toasts;
  auto library = std::make_shared<MemoryEditLibrary>();
  library->metadata["a"] = Json::parse(R"({"kind":"photo"})");
  library->metadata["b"] = Json::parse(R"({"kind":"photo","edit":{"crop":[0,0,1,1],"later":7}})");
  library->metadata["v"] = Json::parse(R"({"kind":"video"})");
  const Json bBefore = library->metadata["b"];
  QCoro::waitFor(enhanceFiles(library, {"a", "b", "v"}, 1));
  EXPECT_EQ(toasts.last().text, "2 photos enhanced. 1 video left as it is.");
  const auto entry = toasts.last().entry;
  ASSERT_TRUE(entry);
  // Kept whole, so the redo can be compared with what the run really wrote, the "later" key
  // included.
  const Json bAfter = library->metadata["b"];
  QCoro::waitFor(UndoStack::instance().undo(entry));
  EXPECT_EQ(library->metadata["b"], bBefore);
  EXPECT_TRUE(library->metadata["a"]["edit"].is_null()) << "no edit before, none again";
  // One entry serves both directions. Once undone, check compares the library with the edits from
  // before the run instead of those after it.
  EXPECT_EQ(QCoro::waitFor(entry->check()), std::nullopt) << "the redo checks against the earlier edits";
  QCoro::waitFor(UndoStack::instance().redo(entry));
  EXPECT_EQ(library->metadata["b"], bAfter);

  library->metadata.erase("a");
  // The total is 2 and not 3, because the video was never written and so is not part of the entry.
  EXPECT_EQ(QCoro::waitFor(entry->check()), "1 of 2 were deleted for good.");
}

TEST(Enhance, RunsThatWriteNothingSayWhyWithoutUndo) {
  // Runs without any write still tell their summary in a single toast. Videos alone make it a
  // plain notice, while an edit from a newer version makes it an error.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, const char*>> files;
    std::string summary;
    bool error;
  } cases[] = {
      {"only videos",
       {{"v1", R"({"kind":"video"})"}, {"v2", R"({"kind":"video"})"}},
       "0 photos enhanced. 2 videos left as they are.",
       false},
      {"a newer version's edit",
       {{"n", R"({"kind":"photo","edit":{"v":3}})"}},
       "0 photos enhanced. 1 left alone, a newer app version wrote them.",
       true},
  };
  for (const auto& c : cases) {
    told_test::ToldToasts toasts;
    auto library = std::make_shared<MemoryEditLibrary>();
    std::vector<std::string> ids;
    for (const auto& [id, meta] : c.files) {
      library->metadata[id] = Json::parse(meta);
      ids.push_back(id);
    }
    QCoro::waitFor(enhanceFiles(library, ids, 1));
    ASSERT_EQ(toasts.told.size(), 1u) << c.name;
    EXPECT_EQ(toasts.last().text, c.summary) << c.name;
    EXPECT_EQ(toasts.last().error, c.error) << c.name;
    EXPECT_FALSE(toasts.last().entry) << c.name;
    EXPECT_TRUE(UndoStack::instance().undoList().empty()) << c.name;
  }
}

}  // namespace
}  // namespace ombrel::edit
