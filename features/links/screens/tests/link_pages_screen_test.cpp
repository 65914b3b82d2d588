// The shared links page, one link's page and the link actions' dialogs offscreen, in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/links/screens/link_detail_model.h"
#include "features/links/screens/link_prompts.h"
#include "features/links/screens/shared_links_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_pages_screen_test {

using link_rig::LinkRig;

constexpr int64_t kShotNow = 1'700'000'000'000;

links::LinkRecord shotRecord(const std::string& id, const std::string& title) {
  links::LinkRecord record;
  record.config.id = id;
  record.config.title = title;
  record.config.kind = links::LinkKind::album;
  record.config.collectionId = "c1";
  record.config.subAlbums = true;
  record.items = 42;
  record.bytes = 180'000'000;
  record.report.syncedMs = kShotNow - 3'600'000;
  return record;
}

SharedLinks shotLinks() {
  auto summer = shotRecord("l1", "Summer in Lisbon");
  summer.config.salt = Bytes(16, 2);
  summer.config.originals = true;
  auto old = shotRecord("l2", "Birthday");
  old.config.expiresMs = kShotNow - 86'400'000;
  old.report.error = "RequestTimeTooSkewed";
  auto picks = shotRecord("l3", "Picks for Ann");
  picks.config.kind = links::LinkKind::selection;
  picks.config.fileIds = {"a", "b", "c"};
  picks.report.skipped = 2;
  picks.report.skipReason = links::LinkSkipReason::noPartCopy;
  auto leaving = shotRecord("l4", "Old trip");
  leaving.state = links::LinkState::withdrawn;
  return std::make_shared<const std::vector<links::LinkRecord>>(
      std::vector<links::LinkRecord>{summer, old, picks, leaving});
}

QString loadScreen(testing::UiHarness& ui, QObject* model, const char* file, int height = 1000) {
  ui.engine().rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
  ui.engine().rootContext()->setContextProperty(QStringLiteral("pageFile"), QString::fromLatin1(file));
  if (!ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Links/qml/" + pageFile,
                                       {"model": pageModel, "routePage": {"args": {"id": "l1"}}})
    })"),
               640, height))
    return QStringLiteral("the page did not load");
  ui.settle();
  return {};
}

TEST(SharedLinksScreen, ListsEveryLinkWithItsProblems) {
  testing::ScopedTimeZone zone("UTC");
  SharedLinksModel model(SharedLinksHandlers{.nowMs = [] { return kShotNow; }});
  model.setHasHost(true);
  model.setAlbumNames(std::map<std::string, std::string>{{"c1", "Lisbon"}});
  model.setLinks(shotLinks());
  model.setBucketState(
      {links::LinkAccess{
           .mode = links::LinkAccessMode::acl, .base = "https://b.test", .probedMs = kShotNow - 86'400'000},
       links::LinkTrouble{links::LinkProblem::pageRefused, kShotNow - 600'000, "403"}});
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "SharedLinksScreen.qml"), QString());
  ASSERT_TRUE(ui.settleUntil([&] {
    auto* row = ui.find(QStringLiteral("troubleRow"));
    return row && row->property("visible").toBool();
  }));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("shared-links-list")), QString());
}

TEST(SharedLinksScreen, EmptyPanels) {
  SharedLinksModel model(SharedLinksHandlers{.nowMs = [] { return kShotNow; }});
  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>());
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "SharedLinksScreen.qml"), QString());
  EXPECT_TRUE(ui.find(QStringLiteral("needsBucketPanel"))->property("visible").toBool());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("shared-links-needs-bucket")), QString());
  model.setHasHost(true);
  ui.settle();
  EXPECT_TRUE(ui.find(QStringLiteral("noLinksPanel"))->property("visible").toBool());
  EXPECT_FALSE(ui.find(QStringLiteral("needsBucketPanel"))->property("visible").toBool());
}

TEST(LinkDetailScreen, ShowsTheLinkAndItsCheck) {
  testing::ScopedTimeZone zone("UTC");
  LinkDetailHandlers handlers;
  handlers.nowMs = [] { return kShotNow; };
  handlers.actionsFor = [](const links::LinkRecord& record) { return LinkActions({}, record); };
  handlers.check = [](links::LinkConfig) -> QCoro::Task<links::LinkCheckResult> {
    co_return links::LinkCheckResult{.page = true,
                                     .noCache = false,
                                     .lock = true,
                                     .manifest = true,
                                     .items = 42,
                                     .preview = false,
                                     .problem = links::LinkProblem::previewRefused,
                                     .providerSaid = "403"};
  };
  LinkDetailModel model(std::move(handlers));
  model.setAlbumNames(std::map<std::string, std::string>{{"c1", "Lisbon"}});
  model.setLinks(shotLinks());
  model.setBucketState(
      {links::LinkAccess{.mode = links::LinkAccessMode::acl, .base = "https://b.test"}, std::nullopt});
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "LinkDetailScreen.qml", 1320), QString());
  EXPECT_EQ(model.linkId(), "l1");
  EXPECT_EQ(ui.find(QStringLiteral("passwordRow"))->property("title").toString(), "Change password");
  EXPECT_EQ(ui.find(QStringLiteral("passwordRow"))->property("subtitle").toString(),
            "Makes a new link, the current one stops working");
  EXPECT_TRUE(ui.find(QStringLiteral("removePasswordRow"))->property("visible").toBool());
  model.runCheck();
  ASSERT_TRUE(ui.settleUntil([&] { return !model.checking() && !model.checkLines().isEmpty(); }));
  ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("link-detail")), QString());

  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>());
  ui.settle();
  EXPECT_TRUE(ui.find(QStringLiteral("linkGonePanel"))->property("visible").toBool());
  EXPECT_EQ(model.title(), "Link");
}

// Each dialog of the link actions over a plain page, with what it was opened with.
class LinkPromptsView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.load(
        QStringLiteral("Rectangle { objectName: \"host\"; anchors.fill: parent; color: Theme.surface }"), 560,
        640));
    host_ = ui_.find(QStringLiteral("host"));
  }
  template <class T>
  bool shown(QCoro::Task<T> task, const char* objectName) {
    pending_.push_back(
        [](QCoro::Task<T> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task)));
    return ui_.settleUntil([&] {
      auto* item = qobject_cast<QQuickItem*>(ui_.find(QString::fromLatin1(objectName)));
      return item && item->isVisible() && item->window();
    });
  }

  testing::UiHarness ui_;
  QObject* host_ = nullptr;
  std::vector<QCoro::Task<>> pending_;
};

TEST_F(LinkPromptsView, PasswordTitleAndNewLink) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.askPassword(true), "linkPasswordField"));
  auto* save = ui_.find(QStringLiteral("linkPasswordSave"));
  auto* field = ui_.find(QStringLiteral("linkPasswordField"));
  field->setProperty("text", QStringLiteral("1234567"));
  ui_.settle();
  EXPECT_FALSE(save->property("enabled").toBool());
  // Blanks count, and exactly 8 characters will do.
  field->setProperty("text", QStringLiteral(" 234567 "));
  ui_.settle();
  EXPECT_TRUE(save->property("enabled").toBool());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-password")), QString());
}

TEST_F(LinkPromptsView, NewLinkAndQr) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.showNewLink("https://b.test/links/v1.html#abc.p.def", true, true, false),
                    "newLinkAddress"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-new-address")), QString());
}

TEST_F(LinkPromptsView, TitleNeedsText) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.askTitle("Summer"), "linkTitleField"));
  auto* save = ui_.find(QStringLiteral("linkTitleSave"));
  EXPECT_TRUE(save->property("enabled").toBool());
  ui_.find(QStringLiteral("linkTitleField"))->setProperty("text", QStringLiteral("   "));
  ui_.settle();
  EXPECT_FALSE(save->property("enabled").toBool());
}

TEST_F(LinkPromptsView, ExpiryChoices) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.chooseExpiry(), "expiryNote"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-expiry")), QString());
}

}  // namespace ombrel::link_pages_screen_test
