// Files in the running app: a real session and library, the root's wiring and the window with its shell,
// at /files.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <variant>

#include "app/tests/live_app.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/files/area/files_folder.h"
#include "features/files/screens/files_screen_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// Drives the Files screen of a running app, through its controller and by clicks on items in the
// window. Each test goes to /files, fetches the controller from FeatureScreens and connects a
// lambda that answers the question for a new folder's name. Commands take effect in the listing
// and the window after a delay, so the waits poll and let the window settle on each turn.
TEST(FilesLive, TheFilesRouteListsWhatTheLibraryHolds) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  app.go("/files");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("filesNoFiles")) != nullptr;
  })) << "the empty Files top level, not the placeholder, at /files";

  // A new folder made through the screen's command shows in the listing.
  auto* model = qobject_cast<files::FilesScreenController*>(
      FeatureScreens::instance().modelOf(QStringLiteral("FilesScreen")));
  // qobject_cast gives null if there is no such model or it has another type, so the test stops
  // here before connecting to it.
  ASSERT_NE(model, nullptr);
  // The name is asked for by signal, and the answer has to carry the same request number. The
  // connection is made before newFolder(), or the question would find no listener.
  QMetaObject::Connection answer =
      QObject::connect(model, &files::FilesScreenController::questionAsked, model,
                       [model](int request, const QString&, const QVariantMap&) {
                         model->answer(request, QStringLiteral("Receipts"));
                       });
  model->newFolder();
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return model->kernel().listing().size() == 1;
  })) << "the new folder in the listing";
  QObject::disconnect(answer);
  // Opening it keeps the folder for the next visit.
  model->click(0, false, false);
  // The second plain click on row 0 completes the opening. The folder provider is read directly
  // afterwards, without polling, so it has to be set by the time click() returns.
  model->click(0, false, false);
  EXPECT_TRUE(app.container().read(files::filesFolderProvider).has_value());
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("filesFolderEmpty")) != nullptr;
  }));
}

TEST(FilesLive, MoveToOpensThePickerOverTheSameIndexAndMovesIntoTheChosenFolder) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  app.go("/files");
  auto* model = qobject_cast<files::FilesScreenController*>(
      FeatureScreens::instance().modelOf(QStringLiteral("FilesScreen")));
  ASSERT_NE(model, nullptr);
  // Captured by reference, so one connection can answer "Receipts" first and "Taxes" later. The
  // string has to outlive the connection, which is cut before the test goes on.
  QString nextName = QStringLiteral("Receipts");
  QMetaObject::Connection answer =
      QObject::connect(model, &files::FilesScreenController::questionAsked, model,
                       [model, &nextName](int request, const QString&, const QVariantMap&) {
                         model->answer(request, nextName);
                       });
  model->newFolder();
  // The first folder has to be in the listing before nextName changes, or its question might be
  // answered with "Taxes".
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return model->kernel().listing().size() == 1;
  }));
  nextName = QStringLiteral("Taxes");
  model->newFolder();
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return model->kernel().listing().size() == 2;
  }));
  QObject::disconnect(answer);
  std::string receipts;
  int taxesAt = -1;
  // The folders are found by name, so the test doesn't depend on how the listing sorts them.
  // Receipts is needed by id, as the destination, and Taxes by its row, as the thing to click.
  const auto& shown = model->kernel().listing().shown();
  for (size_t i = 0; i < shown.size(); ++i)
    if (const auto* folder = std::get_if<files::FolderRowItem>(&shown[i])) {
      if (folder->folder->name == "Receipts") receipts = folder->folder->id;
      if (folder->folder->name == "Taxes") taxesAt = static_cast<int>(i);
    }
  ASSERT_FALSE(receipts.empty());
  ASSERT_GE(taxesAt, 0);

  // Unlike the clicks that open a folder in the first test, this one sets the last flag and leaves
  // the row selected. The move acts on that selection, so its size is checked first.
  model->click(taxesAt, false, true);
  ASSERT_EQ(model->kernel().selection().ids().size(), 1u);
  model->barAction(QStringLiteral("move"));
  // The picker names each line after its folder's id, so the line is found wherever it stands.
  const QString line = QStringLiteral("filesMoveLine-") + QString::fromStdString(receipts);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, line) != nullptr;
  })) << "the picker lists the folders of the screen's index";
  ASSERT_TRUE(testing::clickItem(ui, window, line));
  // The button can be present but disabled, so the wait covers both before it is clicked.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* confirm = testing::findShownItem(window, QStringLiteral("filesMoveConfirm"));
    return confirm && confirm->isEnabled();
  }));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("filesMoveConfirm")));
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return model->kernel().listing().size() == 1;
  })) << "Taxes moved into Receipts";
  model->go(QString::fromStdString(receipts));
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    const auto& inside = model->kernel().listing().shown();
    // The size is tested first, so front() is not called on an empty listing, and the type is
    // tested before std::get, which throws on the wrong alternative.
    return inside.size() == 1 && std::holds_alternative<files::FolderRowItem>(inside.front()) &&
           std::get<files::FolderRowItem>(inside.front()).folder->name == "Taxes";
  }));
}

}  // namespace
}  // namespace ombrel
