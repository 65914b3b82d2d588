// The placeholder while the library arrives: its texts for each arrival state, what "Try again" may do,
// and the loading and unreachable forms drawn in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/stores/screens/library_arriving.h"

namespace ombrel::stores::arriving_test {
namespace {

// A round in progress that loads the library. The counts sit in the activity's title after the
// first comma, and the view cuts there and nowhere later, since the numbers hold commas too:
// "Loading your library, 1,200 of 5,000 photos" gives the title "Loading your library", and the
// rest goes to the detail in front of the time left.
SyncStatus loadingStatus() {
  SyncStatus status;
  status.started = true;
  status.syncing = true;
  sync::SyncActivity activity;
  activity.loadingLibrary = true;
  activity.title = "Loading your library, 1,200 of 5,000 photos";
  activity.timeLeft = "About 2 minutes left";
  activity.fraction = 0.24;
  status.activity = activity;
  return status;
}

// A round that is over and ended in an error. No activity is set, and that is what leaves "Try
// again" enabled.
SyncStatus unreachableStatus() {
  SyncStatus status;
  status.started = true;
  status.finishedARound = true;
  status.lastError = "pull: StoreNetworkFailure";
  return status;
}

TEST(LibraryArriving, TextsByArrival) {
  auto loading = libraryArrivingView(loadingStatus());
  EXPECT_EQ(loading.title, "Loading your library");
  EXPECT_EQ(loading.detail, "1,200 of 5,000 photos, About 2 minutes left");
  EXPECT_EQ(loading.fraction, 0.24);
  EXPECT_FALSE(loading.tryAgain);

  auto bare = loadingStatus();
  bare.activity->title = "Loading your library";
  // With no counts in the title and no time left, the detail must come out empty, without a stray
  // comma.
  bare.activity->timeLeft.reset();
  EXPECT_EQ(libraryArrivingView(bare).detail, "");

  EXPECT_EQ(libraryArrivingView(std::nullopt).title, "Looking for your library");
  SyncStatus checking;
  // Started, but no round finished and no error yet: this is still a check and not a failure.
  checking.started = true;
  EXPECT_EQ(libraryArrivingView(checking).detail, "Asking your bucket what it holds.");

  auto unreachable = libraryArrivingView(unreachableStatus());
  EXPECT_EQ(unreachable.title, "Could not load your library");
  EXPECT_EQ(unreachable.detail, "Could not reach the bucket. The next sync tries again.");
  EXPECT_TRUE(unreachable.tryAgain && unreachable.tryAgainEnabled);
  EXPECT_FALSE(unreachable.fraction);

  // While a round runs, it is already trying again.
  auto trying = unreachableStatus();
  // An empty activity is enough to count as a running round. The old error stays in the status, so
  // the button remains but is disabled.
  trying.activity = sync::SyncActivity{};
  const auto again = libraryArrivingView(trying);
  EXPECT_EQ(again.title, "Trying again");
  EXPECT_TRUE(again.tryAgain);
  EXPECT_FALSE(again.tryAgainEnabled);
}

// Returns an empty string on success and otherwise what went wrong, so callers compare with
// QString(). The model is declared before the harness and so outlives it, because the QML side
// holds only a pointer to it.
QString drawn(const SyncStatus& status, const QString& name) {
  LibraryArrivingModel model(nullptr);
  model.show(status);
  ombrel::testing::UiHarness ui;
  // Must be set before the load, because the Loader's onLoaded looks up shownModel.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), &model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        anchors.fill: parent
        source: "qrc:/qt/qml/Ombrel/Stores/qml/LibraryArrivingView.qml"
        onLoaded: item.model = shownModel
      }
    })"),
                         520, 360);
  if (!window) return QStringLiteral("the window did not load");
  // Waits for the model's own title at full opacity, so that no screenshot catches the view half
  // faded in.
  if (!ui.settleUntil([&] {
        auto* title = ombrel::testing::findShownItem(window, QStringLiteral("arrivingTitle"));
        return title && title->property("text").toString() == model.title() && title->parentItem() &&
               title->parentItem()->opacity() == 1.0;
      }))
    return QStringLiteral("the view did not show");
  ui.settle();
  return ombrel::testing::screenshotsInBothPalettes(ui, name);
}

TEST(LibraryArrivingScreens, LoadingAndUnreachable) {
  EXPECT_EQ(drawn(loadingStatus(), QStringLiteral("library-arriving-loading")), QString());
  EXPECT_EQ(drawn(unreachableStatus(), QStringLiteral("library-arriving-unreachable")), QString());
}

}  // namespace
}  // namespace ombrel::stores::arriving_test
