// The tags screen offscreen over a real index and the real metadata writer: the list, the filter, a
// removal with its question, progress and undo, a rename onto another tag; screenshots in both palettes.
#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/wiring/library_wiring.h"
#include "features/tags/data/tag_providers.h"
#include "features/tags/screens/tags_screen_model.h"
#include "features/upload/providers/upload_providers.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/log/log.h"
#include "core/ui/tests/ui_harness.h"
#include "core/undo/undo_stack.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using ::ombrel::testing::clickItem;
using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;

// Builds a container whose providers lead to the test index and the rig's metadata writer, and
// collects the undo toasts. The members depend on their order: `rig` comes first because `db` and
// `container` are built from it, and so it is also destroyed last.
struct TagsRig {
  ::ombrel::testing::ActionsRig rig;
  // The empty deleter makes this a borrowed pointer, since `rig.index` goes on owning the
  // database.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](auto*) {}};
  ProviderContainer container{
      {databaseProvider.overrideWithValue(db),
       drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
       libraryMetadataWriterProvider.overrideWithValue(rig.metadata),
       tagActionsProvider.overrideWithValue(std::make_shared<TagActions>(
           [metadata = rig.metadata](const std::string& id, const MetadataChange& change) {
             return metadata->update(id, change);
           }))}};
  std::vector<UndoToast> toasts;
  TagsRig() {
    Log::setConsole(false);
    UndoStack::instance().clear();
    // The undo stack is shared by the whole process and the reporter captures `this`, so the
    // destructor has to take it off again.
    UndoStack::instance().setReporter([this](const UndoToast& toast) { toasts.push_back(toast); });
    rig.addAlbum("al");
  }
  ~TagsRig() {
    // Removed before the stack is cleared, so clearing can no longer report into this rig.
    UndoStack::instance().setReporter(nullptr);
    UndoStack::instance().clear();
    Log::setConsole(true);
  }
  Json tags(const std::string& id) { return rig.meta(id).value("tags", Json()); }
};

QStringList names(const TagsScreenModel& model) {
  QStringList out;
  for (const auto& row : model.rows())
    out << row.toMap().value("name").toString();
  return out;
}

// One continuous session: the rename works on the files as the removal and its undo left them, so
// the steps cannot be reordered freely.
TEST(TagsScreen, FiltersRemovesWithUndoAndRenamesOntoAnotherTag) {
  TagsRig t;
  t.rig.addFile("a", "al", R"({"tags":["Beach","sun"]})");
  t.rig.addFile("b", "al", R"({"tags":["beach","Sea"]})");
  // The tag of 200 characters puts the longest allowed name into the screenshots.
  t.rig.addFile("c", "al", R"({"tags":["sun",")" + std::string(200, 'x') + R"("]})");
  std::vector<std::string> opened;
  TagsScreenModel model(t.container, [&](const TagCount& tag) { opened.push_back(tag.name); });
  ASSERT_TRUE(spinUntil([&] { return model.phase() == "list"; }));
  // Five different spellings make four tags, because "Beach" and "beach" count as one.
  EXPECT_EQ(names(model).size(), 4);
  model.setFilterText(" SE");
  EXPECT_EQ(names(model), QStringList{"Sea"});
  model.setFilterText("");

  ::ombrel::testing::UiHarness ui;
  // Must be set before the QML is loaded, as the Loader reads `tagsModel` as soon as it completes.
  ui.engine().rootContext()->setContextProperty("tagsModel", &model);
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Tags/qml/TagsScreen.qml", {model: tagsModel})
    })"),
                                 800, 600);
  ASSERT_TRUE(window);
  ui.settle(20);
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui, "tags-screen");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui, window, "tagRow0"));
  ASSERT_EQ(opened.size(), 1u);

  // Removing "sun": the question, the run, a toast with Undo, and the undo puts it back.
  int sunRow = -1;
  // The row is found by name, so the test does not depend on how equal counts are sorted.
  for (int i = 0; i < model.rows().size(); ++i)
    if (model.rows()[i].toMap().value("name") == "sun") sunRow = i;
  ASSERT_GE(sunRow, 0);
  model.remove(sunRow, window->contentItem());
  // remove() returns at once and the question appears later from the event loop, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window, "confirmButton") != nullptr; }));
  ui.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui, "tags-remove-question");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui, window, "confirmButton"));
  // The toast comes last in a run, after the files are written, so the metadata can be read from
  // here on.
  ASSERT_TRUE(spinUntil([&] { return !t.toasts.empty(); }));
  EXPECT_EQ(t.toasts.back().message, "Tag removed from 2 items.");
  EXPECT_EQ(t.tags("a"), Json::parse(R"(["Beach"])"));
  QCoro::waitFor(UndoStack::instance().undo());
  // "sun" is back in its old place because the undo restores the whole list.
  EXPECT_EQ(t.tags("a"), Json::parse(R"(["Beach","sun"])"));

  // Renaming "Beach" onto "Sea" after the dialog; blanks keep the dialog open.
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window, "tagProgressDialog") == nullptr; }));
  int beachRow = -1;
  // Each spelling occurs once, so either may be the one shown, and the comparison ignores case.
  for (int i = 0; i < model.rows().size(); ++i)
    if (model.rows()[i].toMap().value("name").toString().toLower() == "beach") beachRow = i;
  ASSERT_GE(beachRow, 0);
  model.rename(beachRow, window->contentItem());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window, "tagNameField") != nullptr; }));
  ui.settle(20);
  auto* field = findShownItem(window, "tagNameField");
  field->setProperty("text", QString("   "));
  // The key is sent to the window, so it reaches the dialog only while the dialog has the focus.
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_TRUE(findShownItem(window, "tagNameField")) << "blanks keep it open";
  field->setProperty("text", QString("Sea"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window, "confirmButton") != nullptr; }));
  ui.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui, "tags-rename-question");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Earlier steps have already left toasts, so the wait below looks for a new one, not just for
  // any.
  const size_t before = t.toasts.size();
  ASSERT_TRUE(clickItem(ui, window, "confirmButton"));
  ASSERT_TRUE(spinUntil([&] { return t.toasts.size() > before; }));
  EXPECT_EQ(t.toasts.back().message, "2 items renamed.");
  // File "b" had both "beach" and "Sea", and after the merge it must hold "Sea" once, not twice.
  EXPECT_EQ(t.tags("b"), Json::parse(R"(["Sea"])"));
}

TEST(TagsScreen, NoTagsYet) {
  TagsRig t;
  // An empty `openTag` is allowed, as open() tests it before the call. The index has no files, so
  // the list arrives empty and the phase must leave "loading".
  TagsScreenModel model(t.container, {});
  ASSERT_TRUE(spinUntil([&] { return model.phase() == "empty"; }));
}

}  // namespace
}  // namespace ombrel
