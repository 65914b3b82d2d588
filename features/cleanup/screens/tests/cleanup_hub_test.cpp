// The Clean up page and its settings row offscreen, in both palettes, with the figures arriving one by
// one; the removed-files count paced after changes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/ui/size_format.h"
#include "core/ui/tests/ui_harness.h"
#include "features/cleanup/screens/check_files_controller.h"
#include "features/cleanup/screens/cleanup_hub_model.h"
#include "features/cleanup/screens/removed_here.h"
#include "testing/src/spin_until.h"

namespace ombrel::cleanup {
namespace hub_screen_test {

// Feeds figures to the clean-up hub's model and checks what the loaded QML then shows. HubRig
// joins a CheckFilesController to a CleanupHubModel, records the routes the model asks to open and
// answers its claimActive from a flag. The page tests load a QML file, call the model's setters,
// let the UI settle and read item properties back; the drop test needs no window. The last test
// leaves the rig aside and drives RemovedHere with a counting coroutine.
struct HubRig {
  HubRig() {
    CheckFilesController::Parts parts;
    // Only this part is filled in; the rest keep their defaults, since no test on this rig waits
    // for a check's results.
    parts.unlocked = [] { return true; };
    check = std::make_unique<CheckFilesController>(std::move(parts));
    CleanupHubModel::Actions actions;
    // Both actions capture the rig and read its members when called, so a test can flip active
    // after construction.
    actions.open = [this](const std::string& route) { opened.push_back(route); };
    actions.claimActive = [this] { return active; };
    hub = std::make_unique<CleanupHubModel>(check.get(), std::move(actions));
  }
  QQuickWindow* load(const QString& url, int width, int height) {
    // Must come before the load: the Loader's onCompleted reads hubModel as soon as it is created.
    // The engine takes no ownership; the rig keeps the model alive.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("hubModel"), hub.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("%1", {model: hubModel})
      })")
                         .arg(url),
                     width, height);
    return window;
  }
  QQuickItem* find(const QString& name) { return ombrel::testing::findShownItem(window, name); }
  QString headline() {
    // An item not shown yet gives an empty string, so a wait polling the headline goes on instead
    // of dereferencing null.
    auto* item = find(QStringLiteral("cleanupHeadline"));
    return item ? item->property("text").toString() : QString();
  }

  // Declared before hub, which holds a raw pointer to it. Members are destroyed in reverse, so the
  // QML in ui goes first, then the hub, then this controller.
  std::unique_ptr<CheckFilesController> check;
  std::unique_ptr<CleanupHubModel> hub;
  std::vector<std::string> opened;
  bool active = true;
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;
};

TEST(CleanupHub, SummaryAndRowsAsTheFiguresArrive) {
  HubRig s;
  ASSERT_NE(s.load(QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupScreen.qml"), 640, 760), nullptr);
  s.ui.settle();
  EXPECT_EQ(s.headline(), QStringLiteral("Looking at this device"));
  EXPECT_TRUE(s.find(QStringLiteral("noWatchedFoldersRow")));
  QString problems = ombrel::testing::screenshotsInBothPalettes(s.ui, QStringLiteral("cleanup-hub-looking"));

  s.hub->setRemoved(3, 42'000'000);
  s.hub->setFolders({{"w1", "Pictures", std::nullopt}, {"w2", "Camera uploads", std::nullopt}});
  s.hub->setFreeable(1'200'000'000, {{"w1", 1'200'000'000}});
  s.hub->setNear(4, 18'000'000);
  s.hub->setLargest(640'000'000);
  s.ui.settleUntil([&] { return s.headline().startsWith(QStringLiteral("You could free")); });
  // The sum is 42,000,000 removed plus 1,200,000,000 freeable; the near and largest figures are
  // not added.
  EXPECT_EQ(s.headline().toStdString(), "You could free " + formatBytes(1'242'000'000) + " on this computer");
  EXPECT_FALSE(s.find(QStringLiteral("noWatchedFoldersRow")));
  const auto rows = s.hub->view()["folderRows"].toList();
  ASSERT_EQ(rows.size(), 2);
  // Only w1 had a freeable amount, so w2 reads as nothing to free.
  EXPECT_EQ(rows[1].toMap()["value"].toString().toStdString(), "Nothing");
  problems += ombrel::testing::screenshotsInBothPalettes(s.ui, QStringLiteral("cleanup-hub-figures"));

  s.hub->open(QStringLiteral("/settings/cleanup/removed"));
  EXPECT_EQ(s.opened, (std::vector<std::string>{"/settings/cleanup/removed"}));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(CleanupHub, DropsAreTakenOnlyWhileThePageIsInFront) {
  HubRig s;
  s.active = false;
  s.hub->dropUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/a.jpg"))});
  EXPECT_TRUE(s.opened.empty());
  // A refused drop opens no route and leaves the controller idle as well.
  EXPECT_EQ(s.check->state().phase, CheckPhase::idle);
  s.active = true;
  s.hub->dropUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/a.jpg"))});
  EXPECT_EQ(s.opened, (std::vector<std::string>{"/settings/cleanup/check"}));
}

TEST(CleanupHub, SettingsRowCarriesItsDotWhileRemovedFilesAreHere) {
  HubRig s;
  ASSERT_NE(s.load(QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupSettingsRow.qml"), 420, 72),
            nullptr);
  s.ui.settle();
  auto* row = s.find(QStringLiteral("cleanupSettingsRow"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->property("dot").toBool());
  s.hub->setRemoved(1, 2'000'000);
  s.ui.settle();
  EXPECT_TRUE(row->property("dot").toBool());
  // A count of 1 also covers the singular wording.
  EXPECT_EQ(row->property("subtitle").toString(),
            QStringLiteral("1 photo you removed is still on this computer"));
  const QString problems =
      ombrel::testing::screenshotsInBothPalettes(s.ui, QStringLiteral("cleanup-settings-row"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(RemovedHere, CountsOnceAfterABurstOfChangesAndAgainWhenOneCameDuringACount) {
  int counted = 0;
  bool failNext = false;
  // The coroutine refers to counted and failNext, which are declared earlier and so outlive it.
  RemovedHere here(
      [&]() -> QCoro::Task<RemovedHereFigures> {
        ++counted;
        if (failNext) throw std::runtime_error("disk");
        // The nth count returns n and n * 100, so a figure tells which count produced it.
        co_return RemovedHereFigures{counted, counted * 100};
      },
      20, 50);
  EXPECT_FALSE(here.figures());
  // No event loop turn comes between these five calls, so they must end in a single run.
  for (int i = 0; i < 5; ++i)
    here.changed();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return here.figures().has_value(); }));
  EXPECT_EQ(here.runs(), 1);
  EXPECT_EQ(here.figures()->count, 1);
  // A change waits out the gap, then counts again.
  here.changed();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return here.runs() == 2; }));
  // Waited for apart from the run counter, which may move before the new figures land; until then
  // the old count of 1 can still be read.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return here.figures()->count == 2; }));
  // A failed count reads as nothing here rather than keeping an old figure.
  failNext = true;
  here.changed();
  // A failure leaves a value whose count is 0, whereas clear() below leaves no value at all.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return here.figures()->count == 0; }));
  here.clear();
  EXPECT_FALSE(here.figures());
}

}  // namespace hub_screen_test
}  // namespace ombrel::cleanup
