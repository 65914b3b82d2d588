// The Chats page: its rows from Downloads, the reviews it opens, the page's count for the watch; and how it
// looks.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QSignalSpy>

#include "core/ui/tests/ui_harness.h"
#include "core_media/src/local_time.h"
#include "features/chats/screens/chats_model.h"
#include "testing/src/spin_until.h"

namespace ombrel::chats::screen_test {
namespace {

// Converts local wall-clock fields to epoch milliseconds, so the day labels asserted below hold in
// whatever time zone the tests run.
int64_t local(int y, int mo, int d, int h, int mi) {
  return media::localToEpochMs({y, mo, d, h, mi, 0, 0});
}
// The clock the model is given; being fixed, it keeps "today" and "yesterday" independent of the
// day the tests run.
const int64_t kNow = local(2024, 6, 10, 12, 0);

// Plays the rest of the app: feeds the model its exports and records what it asks for. The
// callbacks capture `this`, so a rig is declared before its model and outlives it.
struct PageRig {
  // 9 June 23:59 is one calendar day before kNow though just over twelve hours earlier, so its row
  // must say "yesterday".
  std::vector<FoundChatExport> found = {
      {"/home/u/Downloads/WhatsApp Chat - Family.zip", ChatApp::whatsapp, "Family", local(2024, 6, 10, 9, 5)},
      {"/home/u/Downloads/ChatExport_2024", ChatApp::telegram, "Book Club", local(2024, 6, 9, 23, 59)},
      {"/home/u/Downloads/WhatsApp Chat - Trip.zip", ChatApp::whatsapp, "Trip", local(2023, 3, 3, 12, 0)},
  };
  std::vector<std::pair<std::string, std::string>> reviews;
  // Handed over with the latest review; calling it plays the user closing that review.
  std::function<void()> closeReview;
  std::vector<std::string> chosen;
  int opened = 0, closed = 0, listed = 0;
  // Filled by position, so the order must follow the fields of ChatsPageParts; `opened` and
  // `closed` share a type, and swapping them would still compile.
  ChatsPageParts parts() {
    return {[this] {
              ++listed;
              return found;
            },
            [this](const std::string& path, const std::string& title, std::function<void()> done) {
              reviews.push_back({path, title});
              closeReview = std::move(done);
            },
            [this](std::function<void(std::vector<std::string>)> give) { give(chosen); },
            [this] { ++opened; },
            [this] { ++closed; },
            [] { return kNow; }};
  }
};

// The spy misses signals emitted before it exists, so call this straight after the step that
// starts a listing; otherwise it waits the full 5000 ms and answers false.
bool waitForRows(ChatsModel& model) {
  QSignalSpy spy(&model, &ChatsModel::changed);
  return spy.wait(5000);
}

TEST(ChatsPage, ListsDownloadsAndOpensReviews) {
  PageRig rig;
  ChatsModel model(rig.parts());
  EXPECT_TRUE(model.loading());
  model.pageOpened();
  ASSERT_TRUE(waitForRows(model));
  EXPECT_FALSE(model.loading());
  EXPECT_EQ(rig.opened, 1);
  auto rows = model.rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toMap()["subtitle"].toString(), "WhatsApp, today, 09:05");
  EXPECT_EQ(rows[1].toMap()["subtitle"].toString(), "Telegram, yesterday");
  EXPECT_EQ(rows[1].toMap()["icon"].toString(), "send");
  model.open(1);
  ASSERT_EQ(rig.reviews.size(), 1u);
  EXPECT_EQ(rig.reviews[0], std::make_pair(rig.found[1].path, std::string("Book Club")));
  // Closing the review lists Downloads again: the export may have gone.
  rig.found.pop_back();
  rig.closeReview();
  ASSERT_TRUE(waitForRows(model));
  EXPECT_EQ(model.rows().size(), 2);
  // `chosen` is still empty here, which is how a cancelled chooser answers.
  model.openElsewhere();
  EXPECT_EQ(rig.reviews.size(), 1u) << "a cancelled chooser opens nothing";
  // Of two chosen paths the first is opened, with an empty title because a file from elsewhere has
  // no known one.
  rig.chosen = {"/elsewhere/result.json", "/second"};
  model.openElsewhere();
  ASSERT_EQ(rig.reviews.size(), 2u);
  EXPECT_EQ(rig.reviews[1], std::make_pair(std::string("/elsewhere/result.json"), std::string()));
  model.pageClosed();
  EXPECT_EQ(rig.closed, 1);
}

// Answers an empty string on success and otherwise the problem, so a test can print it.
QString shotsOf(ChatsModel& model, const QString& name) {
  testing::UiHarness ui;
  // Set before the load, because the loaded QML looks up `chatsModel` by this name.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("chatsModel"), &model);
  if (!ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Chats/qml/ChatsScreen.qml", {"model": chatsModel})
    })"),
               520, 760))
    return QStringLiteral("the page did not load");
  // The page asks for its rows as it opens; they may have come before a wait could start.
  if (!testing::spinUntil([&] { return !model.loading(); })) return QStringLiteral("the rows did not come");
  ui.settle();
  return testing::screenshotsInBothPalettes(ui, name);
}

TEST(ChatsPageView, Screenshots) {
  PageRig rig;
  ChatsModel model(rig.parts());
  const QString problems = shotsOf(model, "chats");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The test never calls pageOpened itself, so the count of 1 shows that the QML page does.
  EXPECT_EQ(rig.opened, 1);
}

TEST(ChatsPageView, NoExportYet) {
  PageRig rig;
  // With no rows to wait for, the end of `loading` is what tells shotsOf that the listing is done.
  rig.found.clear();
  ChatsModel model(rig.parts());
  const QString problems = shotsOf(model, "chats-empty");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel::chats::screen_test
