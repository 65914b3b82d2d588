/*
 * Runs copy and paste against an in-memory library, waiting for each coroutine to finish before
 * checking. The copy test looks at the message and at what lands in the store; the paste test
 * looks at the counts per file, the written metadata and the single undo entry. The app-wide undo
 * stack is shared state, so the paste test empties it before and after use.
 */
#include "features/edit/looks/look_clipboard.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/undo/undo_stack.h"
#include "features/edit/tone/tests/memory_edit_library.h"

namespace ombrel::edit {
namespace {

TEST(LookClipboard, CopyTakesToneAndBrightnessOnly) {
  auto library = std::make_shared<MemoryEditLibrary>();
  auto store = std::make_shared<CopiedLookStore>();
  library->metadata["film"] = Json::parse(R"({"kind":"video"})");
  library->metadata["cropped"] = Json::parse(R"({"kind":"photo","edit":{"crop":[0.1,0,1,1]}})");
  library->metadata["bright"] =
      Json::parse(R"({"kind":"photo","edit":{"brightness":0.2,"crop":[0.1,0,1,1]}})");
  struct Case {
    const char* id;
    // "gone" has no metadata at all and gets the same answer as a video. A crop alone is not
    // something to copy, and the one case that succeeds comes last.
    const char* message;
  } cases[] = {{"film", "Only photos have adjustments to copy."},
               {"gone", "Only photos have adjustments to copy."},
               {"cropped", "This photo has no adjustments to copy."},
               {"bright", "Adjustments copied."}};
  for (const auto& c : cases)
    EXPECT_EQ(QCoro::waitFor(copyLook(library, store, c.id)).message, c.message);
  ASSERT_TRUE(store->look());
  // The crop beside the brightness is left out, and the tone equals a default one.
  EXPECT_EQ(*store->look(), (media::CopiedLook{{}, 0.2}));
}

TEST(LookClipboard, PasteCountsEachFileAndUndoesAsOne) {
  auto library = std::make_shared<MemoryEditLibrary>();
  auto store = std::make_shared<CopiedLookStore>();
  EXPECT_EQ(QCoro::waitFor(pasteCopiedLook(library, store, {"a"})).counts[EnhanceOutcome::written], 0)
      << "nothing copied";
  media::PhotoTone tone;
  tone.warmth = 0.3;
  store->set({tone, 0.1});
  // The angle must survive the paste, and the unknown key "later" must be back after undo, which
  // is compared with the whole metadata.
  library->metadata["plain"] = Json::parse(R"({"kind":"photo","edit":{"angle":4,"later":true}})");
  library->metadata["film"] = Json::parse(R"({"kind":"video"})");
  library->metadata["newer"] = Json::parse(R"({"kind":"photo","edit":{"v":2}})");
  // This edit already holds the copied warmth 0.3 and brightness 0.1, so it is counted apart and
  // not as written.
  library->metadata["had"] =
      Json::parse(R"({"kind":"photo","edit":{"v":1,"brightness":0.1,"tone":{"warmth":0.3}}})");
  const Json plainBefore = library->metadata["plain"];
  auto& undo = UndoStack::instance();
  undo.clear();
  const EnhanceBatch batch =
      QCoro::waitFor(pasteCopiedLook(library, store, {"plain", "film", "newer", "had"}));
  EXPECT_EQ(
      pasteSummary(batch.counts),
      "Adjustments pasted on 1 photo. 1 had them already. 1 video left as it is. 1 left alone, a newer app "
      "version wrote them.");
  const auto pasted = media::PhotoEdit::fromJson(library->metadata["plain"]["edit"]);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->angle(), 4);
  EXPECT_EQ(pasted->tone().warmth, 0.3);
  ASSERT_TRUE(undo.lastEntry());
  EXPECT_EQ(undo.lastEntry()->description(), "Paste Adjustments, 1 photo");
  QCoro::waitFor(undo.undo());
  EXPECT_EQ(library->metadata["plain"], plainBefore);
  QCoro::waitFor(undo.redo());
  // "plain" is the one file written, so it is the first entry of batch.after, and redo must bring
  // back exactly that edit.
  EXPECT_EQ(library->metadata["plain"]["edit"], batch.after[0].second["edit"]);
  undo.clear();
}

}  // namespace
}  // namespace ombrel::edit
