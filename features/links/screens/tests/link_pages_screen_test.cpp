// The shared links page, one link's page and the link actions' dialogs offscreen, in both palettes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QQmlContext>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "core/ui/tests/ui_harness.h"
#include "features/library/screens/thumb_loader.h"
#include "features/links/screens/contrib_activity_model.h"
#include "features/links/screens/contrib_images.h"
#include "features/links/screens/contrib_review_model.h"
#include "features/links/screens/link_detail_model.h"
#include "features/links/screens/link_prompts.h"
#include "features/links/screens/shared_links_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "features/links/screens/tests/qr_reading.h"
#include "features/links/screens/unreviewed_model.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_pages_screen_test {

using link_rig::LinkRig;

// Fixed current time in Unix milliseconds. Record times below are offsets from it, so ages and
// expiry texts come out the same on each run.
constexpr int64_t kShotNow = 1'700'000'000'000;

// Baseline for the fixtures: an album link on collection "c1" that last synced one hour (3'600'000
// ms) before kShotNow. Tests that show the album's name map "c1" themselves through setAlbumNames;
// callers change just the fields their case is about.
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

// Four links, each in a different condition, so that one screenshot covers the list's variants.
// The ids matter: loadScreen opens "l1", and the detail test's expected texts are read off that
// record.
SharedLinks shotLinks() {
  auto summer = shotRecord("l1", "Summer in Lisbon");
  // The baseline has no salt, so "l1" alone carries one here; the detail test expects this link to
  // offer changing and removing its password.
  summer.config.salt = Bytes(16, 2);
  summer.config.originals = true;
  auto old = shotRecord("l2", "Birthday");
  // 86'400'000 ms is one day, so by the fixed clock this link ran out yesterday, and it carries a
  // provider error as well.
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

// Returns an empty string once the page is loaded and otherwise a message, so ASSERT_EQ against
// QString() prints the reason. The engine does not take ownership of the model; callers declare it
// before the harness so that it outlives the page.
QString loadScreen(testing::UiHarness& ui, QObject* model, const char* file, int height = 1000) {
  // Both context properties have to be set before the load, because Component.onCompleted reads
  // them while the snippet is being created.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
  ui.engine().rootContext()->setContextProperty(QStringLiteral("pageFile"), QString::fromLatin1(file));
  // setSource passes model and routePage as initial properties, so the page has them from its
  // creation on. The route id is fixed to "l1", which decides the link a detail page shows.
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
  // Pins the local time zone, so that times derived from kShotNow do not vary with the machine
  // running the test.
  testing::ScopedTimeZone zone("UTC");
  SharedLinksModel model(SharedLinksHandlers{.nowMs = [] { return kShotNow; }});
  model.setHasHost(true);
  model.setAlbumNames(std::map<std::string, std::string>{{"c1", "Lisbon"}});
  model.setLinks(shotLinks());
  // The access was probed a day before the fixed time, while the trouble is ten minutes old
  // (600'000 ms) and carries the provider's own "403".
  model.setBucketState(
      {links::LinkAccess{
           .mode = links::LinkAccessMode::acl, .base = "https://b.test", .probedMs = kShotNow - 86'400'000},
       links::LinkTrouble{links::LinkProblem::pageRefused, kShotNow - 600'000, "403"}});
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "SharedLinksScreen.qml"), QString());
  // The lookup is repeated on each round and may give null until the row exists, hence the check
  // before its visible property is read.
  ASSERT_TRUE(ui.settleUntil([&] {
    auto* row = ui.find(QStringLiteral("troubleRow"));
    return row && row->property("visible").toBool();
  }));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("shared-links-list")), QString());
}

TEST(SharedLinksScreen, EmptyPanels) {
  SharedLinksModel model(SharedLinksHandlers{.nowMs = [] { return kShotNow; }});
  // An empty list rather than a null pointer: the links are known and there are none. Since
  // setHasHost has not been called yet, the panel asking for a bucket is expected first.
  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>());
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "SharedLinksScreen.qml"), QString());
  EXPECT_TRUE(ui.find(QStringLiteral("needsBucketPanel"))->property("visible").toBool());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("shared-links-needs-bucket")), QString());
  // The page stays loaded while the host appears, so this also covers the switch: one panel has to
  // go as the other comes.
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
  // A finished result with mixed answers: page, lock and manifest pass, while noCache and preview
  // fail with a 403. The lambda captures nothing, so its coroutine does not depend on the lambda
  // object staying alive.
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
  // The second link's file must not be counted: "l1" has two entries, which gives the "2 photos"
  // in the title below, where a sum over both links would give 3.
  model.setUnreviewed({{"l1", {"f1", "f2"}}, {"l2", {"f3"}}});
  testing::UiHarness ui;
  ASSERT_EQ(loadScreen(ui, &model, "LinkDetailScreen.qml", 1320), QString());
  EXPECT_EQ(ui.find(QStringLiteral("unreviewedRow"))->property("title").toString(),
            "2 photos joined \"Summer in Lisbon\" without asking");
  EXPECT_TRUE(ui.find(QStringLiteral("unreviewedRow"))->property("visible").toBool());
  // The test never sets an id on the model; "l1" can only have come from the route arguments that
  // loadScreen gave the page.
  EXPECT_EQ(model.linkId(), "l1");
  EXPECT_EQ(ui.find(QStringLiteral("passwordRow"))->property("title").toString(), "Change password");
  EXPECT_EQ(ui.find(QStringLiteral("passwordRow"))->property("subtitle").toString(),
            "Makes a new link, the current one stops working");
  EXPECT_TRUE(ui.find(QStringLiteral("removePasswordRow"))->property("visible").toBool());
  model.runCheck();
  // Not checking is also true before a check has begun, so the wait asks for result lines too.
  ASSERT_TRUE(ui.settleUntil([&] { return !model.checking() && !model.checkLines().isEmpty(); }));
  ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("link-detail")), QString());

  // The link vanishes while its page is open. The page has to swap to its panel for a missing
  // link, and the title falls back to a plain "Link" instead of keeping the old name.
  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>());
  ui.settle();
  EXPECT_TRUE(ui.find(QStringLiteral("linkGonePanel"))->property("visible").toBool());
  EXPECT_EQ(model.title(), "Link");
}

// Each dialog of the link actions over a plain page, with what it was opened with.
class LinkPromptsView : public ::testing::Test {
 protected:
  // The named rectangle is the host object the dialogs are opened on. A failed load ends SetUp
  // with a fatal failure, and gtest then skips the test body.
  void SetUp() override {
    window_ = ui_.load(
        QStringLiteral("Rectangle { objectName: \"host\"; anchors.fill: parent; color: Theme.surface }"), 560,
        640);
    ASSERT_TRUE(window_);
    host_ = ui_.find(QStringLiteral("host"));
  }
  // Keeps a dialog's task in pending_ and spins the event loop until the named item is on screen.
  // The task is not awaited here, since it stays open as long as the dialog waits for an answer.
  // The result type is dropped, so tasks of different types fit one vector.
  template <class T>
  bool shown(QCoro::Task<T> task, const char* objectName) {
    // The task goes in as a parameter, not a capture: parameters are moved into the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement.
    pending_.push_back(
        [](QCoro::Task<T> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task)));
    return ui_.settleUntil([&] {
      // An item can exist before its dialog is up, so being found is not enough; it must be
      // visible and belong to a window.
      auto* item = qobject_cast<QQuickItem*>(ui_.find(QString::fromLatin1(objectName)));
      return item && item->isVisible() && item->window();
    });
  }

  testing::UiHarness ui_;
  QQuickWindow* window_ = nullptr;
  QObject* host_ = nullptr;
  // Declared last and therefore destroyed first, so the held tasks are released before the harness
  // and its window.
  std::vector<QCoro::Task<>> pending_;
};

TEST_F(LinkPromptsView, PasswordTitleAndNewLink) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.askPassword(true), "linkPasswordField"));
  auto* save = ui_.find(QStringLiteral("linkPasswordSave"));
  auto* field = ui_.find(QStringLiteral("linkPasswordField"));
  // Seven characters, one short of the minimum. The next text is a blank, six digits and a blank,
  // which makes 8; if blanks were trimmed it would count 6 and the button would stay disabled.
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
  ASSERT_TRUE(shown(prompts.showNewLinkDialog("https://b.test/links/v1.html#abc.p.def", true, true, false),
                    "newLinkAddress"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-new-address")), QString());
}

TEST_F(LinkPromptsView, TheQrCodeReadsBackAsTheAddress) {
  AppLinkPrompts prompts(host_, nullptr);
  // Mixed case and a part after the '#' make the comparison strict: a code that folded case or
  // dropped the fragment would read back as a different address.
  const std::string address = "https://b.test/links/v1.html#AbCdEfGhIjKlMnOpQrStUv.p.0123456789abcdefABCDEF";
  ASSERT_TRUE(shown(prompts.showQr("Summer", address), "qrCode"));
  // The text is read from the pixels of the grabbed window, so drawing, contrast and size of the
  // code are covered along with its content.
  EXPECT_EQ(link_rig::readQr(ui_.grab()), address);
}

TEST_F(LinkPromptsView, TitleNeedsText) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.askTitle("Summer"), "linkTitleField"));
  auto* save = ui_.find(QStringLiteral("linkTitleSave"));
  EXPECT_TRUE(save->property("enabled").toBool());
  // Three blanks count as no title, unlike in the password dialog, where blanks are characters
  // like others.
  ui_.find(QStringLiteral("linkTitleField"))->setProperty("text", QStringLiteral("   "));
  ui_.settle();
  EXPECT_FALSE(save->property("enabled").toBool());
}

TEST_F(LinkPromptsView, ExpiryChoices) {
  AppLinkPrompts prompts(host_, nullptr);
  ASSERT_TRUE(shown(prompts.chooseExpiry(), "expiryNote"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-expiry")), QString());
}

TEST(ContribPicture, DecodesAtTheTileSizeAndRefusesWhatIsNoPicture) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("link_review_decode_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  QImage wide(1000, 500, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString((folder / "wide.png").string())));
  {
    // The name claims a JPEG but the content is text, so the decoder has to judge by content. The
    // inner scope closes the stream, which writes the text out before the file is decoded.
    std::ofstream broken(folder / "fake.jpg");
    broken << "a text, not a picture";
  }
  // The height is brought to 140 and the width follows the ratio: 1000 * 140 / 500 = 280. The
  // shorter side thus still fills a square tile.
  EXPECT_EQ(decodeContribPicture(QString::fromStdString((folder / "wide.png").string()), 140).size(),
            QSize(280, 140));
  EXPECT_TRUE(decodeContribPicture(QString::fromStdString((folder / "fake.jpg").string()), 140).isNull());
  // A missing file gives the same null image as an unreadable one, so callers need a single check.
  EXPECT_TRUE(decodeContribPicture(QString::fromStdString((folder / "missing.jpg").string()), 140).isNull());
  fs::remove_all(folder);
}

TEST_F(LinkPromptsView, ReviewSheetShowsWhatWaits) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("link_review_shot_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  QImage picture(200, 150, QImage::Format_RGB32);
  picture.fill(QColor(70, 130, 180));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "sky.png").string())));
  {
    std::ofstream broken(folder / "broken.jpg");
    broken << "not a picture";
  }
  const std::string linkId = "linkAAAAAAAAAAAAAAAAAA";
  // Builds one waiting item under the shared link id. The path is only joined, not checked:
  // "clip.mov" below is never written to the folder.
  auto item = [&](const char* object, const char* file, const char* from, const char* kind) {
    return ContribItem{.linkId = linkId, .object = object, .path = folder / file, .from = from, .kind = kind};
  };
  ContribReviewModel model(linkId, {});
  model.setPending(
      {{linkId, ContribBatch{linkId,
                             {item("o1", "sky.png", "Ann", "image"), item("o2", "broken.jpg", "Ben", "image"),
                              item("o3", "clip.mov", "", "video")}}}});
  // One of the three items is toggled before the sheet opens, which accounts for the "Add 1"
  // expected on its button.
  model.toggle("o1");
  // The cast makes the variant hold a plain QObject pointer, the form in which QML takes a model.
  // The model stays owned by this test.
  auto showing =
      showLinkPrompt(host_, QStringLiteral("ContribReviewSheet.qml"),
                     {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
  // Wrapped as in shown(), with the task passed as a parameter. Being the last entry of pending_,
  // it can be asked further down whether the sheet has closed.
  pending_.push_back([](QCoro::Task<QVariant> running) -> QCoro::Task<> {
    co_await std::move(running);
  }(std::move(showing)));
  ASSERT_TRUE(ui_.settleUntil([&] {
    auto* add = qobject_cast<QQuickItem*>(ui_.find(QStringLiteral("reviewAdd")));
    return add && add->isVisible();
  }));
  EXPECT_EQ(ui_.find(QStringLiteral("reviewAdd"))->property("text").toString(), "Add 1");
  // The picture decodes off the UI thread; the sheet is shot once it is in.
  ASSERT_TRUE(ui_.settleUntil([&] {
    // Walks the visual tree with a stack of its own, because several tiles share one objectName
    // and have to be counted, not just found. Full opacity means that a fade-in is over, so the
    // screenshot does not catch it halfway.
    std::vector<QQuickItem*> items{window_->contentItem()};
    int ready = 0;
    while (!items.empty()) {
      QQuickItem* item = items.back();
      items.pop_back();
      for (auto* child : item->childItems())
        items.push_back(child);
      if (item->objectName() == "contribPicture" && item->property("ready").toBool() &&
          item->opacity() == 1.0)
        ++ready;
    }
    // Only the picture: the file that is no picture stays clear.
    return ready == 1;
  }));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-review-sheet")), QString());
  // The whole batch handled: the sheet closes and lets its pictures go.
  Q_EMIT model.closeWanted();
  // The sheet's task ends when the sheet closes. Waiting for that first means the folder is
  // removed after the sheet is done with its files.
  EXPECT_TRUE(ui_.settleUntil([&] { return pending_.back().isReady(); }));
  fs::remove_all(folder);
}

// Thumbnails by file id: a picture for some, none for the others.
class ShotThumbs final : public library::ThumbSource {
 public:
  // Encodes one small picture as PNG a single time; every pictured id gets the same shared bytes.
  // They stay encoded so that the loader still does its own decoding.
  explicit ShotThumbs(std::set<std::string> pictured) : pictured_(std::move(pictured)) {
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(QColor(196, 120, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    bytes_ = std::make_shared<const Bytes>(png.begin(), png.end());
  }
  // A steady miss, so that callers have to go through request().
  Picture memoryHit(std::string_view, ThumbKind) override { return nullptr; }
  // Calls done before returning, with null bytes for an id that has no picture. Nothing is left
  // running afterwards, so there is no hold to give back, and drop() and isPending() have nothing
  // to track.
  Hold request(const std::string& fileId, ThumbKind, std::function<void(Picture)> done) override {
    done(pictured_.contains(fileId) ? bytes_ : nullptr);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

 private:
  std::set<std::string> pictured_;
  Picture bytes_;
};

TEST_F(LinkPromptsView, UnreviewedSheetShowsTheFilesStillMarkedNew) {
  // The source is static and shared by the whole process, so the test puts it back to null at its
  // end. "f1" and "f3" have a picture and "f2" has none, hence the wait for exactly two further
  // down.
  ThumbLoader::setSource(std::make_shared<ShotThumbs>(std::set<std::string>{"f1", "f3"}));
  links::LinkRecord record;
  record.config.id = "l1";
  record.config.title = "Summer in Lisbon";
  UnreviewedModel model(record, {});
  model.setUnreviewed({{"l1", {"f1", "f2", "f3"}}});
  // One of three files is toggled, and both buttons count just that one: "Keep 1" and "Remove 1".
  model.toggle("f3");
  auto showing =
      showLinkPrompt(host_, QStringLiteral("UnreviewedSheet.qml"),
                     {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
  pending_.push_back([](QCoro::Task<QVariant> running) -> QCoro::Task<> {
    co_await std::move(running);
  }(std::move(showing)));
  ASSERT_TRUE(ui_.settleUntil([&] {
    auto* keep = qobject_cast<QQuickItem*>(ui_.find(QStringLiteral("unreviewedKeep")));
    return keep && keep->isVisible();
  }));
  EXPECT_EQ(ui_.find(QStringLiteral("unreviewedKeep"))->property("text").toString(), "Keep 1");
  EXPECT_EQ(ui_.find(QStringLiteral("unreviewedRemove"))->property("text").toString(), "Remove 1");
  // The thumbnails decode off the UI thread; the sheet is shot once both are in.
  ASSERT_TRUE(ui_.settleUntil([&] {
    std::vector<QQuickItem*> items{window_->contentItem()};
    int ready = 0;
    while (!items.empty()) {
      QQuickItem* item = items.back();
      items.pop_back();
      for (auto* child : item->childItems())
        items.push_back(child);
      if (item->objectName() == "unreviewedPicture" && item->isVisible() && item->opacity() == 1.0) ++ready;
    }
    return ready == 2;
  }));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("link-unreviewed-sheet")), QString());
  // Everything kept: the sheet says so and stays.
  model.setUnreviewed({});
  ui_.settle();
  EXPECT_EQ(ui_.find(QStringLiteral("unreviewedHeadline"))->property("text").toString(),
            "Nothing here to look at any more.");
  // Unlike the review sheet after closeWanted, an emptied list does not end the task: the sheet
  // stays open with its message.
  EXPECT_FALSE(pending_.back().isReady());
  ThumbLoader::setSource(nullptr);
}

TEST(ContribActivityRows, ShowOnlyWhileSomethingWaits) {
  std::vector<std::string> opened;
  ContribActivityModel model(
      {.openUnreviewed = [&](const links::LinkRecord& record) { opened.push_back(record.config.id); }});
  // Adds one for each request to watch and takes one off for each release, so 1 means a single
  // request is outstanding. The connection is made before the load because the rows ask while they
  // are being created.
  int watching = 0;
  QObject::connect(&model, &ContribActivityModel::watchWanted, [&](bool on) { watching += on ? 1 : -1; });
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("rowsModel"), &model);
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        width: parent.width
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Links/qml/ContribActivityRows.qml",
                                         {"model": rowsModel, "inset": 24})
      }
    })"),
                                 480, 240);
  ASSERT_TRUE(window);
  ui.settle();
  EXPECT_EQ(watching, 1);
  auto* rows = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("contribActivityRows")));
  ASSERT_TRUE(rows);
  // With nothing waiting the rows ask for no height, so a page that embeds them shows no gap.
  EXPECT_EQ(rows->implicitHeight(), 0);

  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>(
      std::vector<links::LinkRecord>{shotRecord("l1", "Summer in Lisbon")}));
  model.setUnreviewed({{"l1", {"f1", "f2", "f3"}}});
  // "l9" has a waiting batch but no link record, and it must still get its row.
  model.setPending({{"l1", ContribBatch{"l1",
                                        {ContribItem{.linkId = "l1", .from = "Ann"},
                                         ContribItem{.linkId = "l1", .from = "Ben", .kind = "video"}}}},
                    {"l9", ContribBatch{"l9", {ContribItem{.linkId = "l9"}}}}});
  // Rows go by link and kind, not by file: new files of "l1", the batch waiting at "l1" and the
  // batch waiting at "l9". The three new files and two waiting items of "l1" make two rows.
  ASSERT_EQ(model.rows().size(), 3);
  ASSERT_TRUE(
      ui.settleUntil([&] { return testing::findItem(window, QStringLiteral("contribActivity_wait:l9")); }));
  // The height may lag behind the implicit height, so the test waits until both agree before it
  // takes the screenshot and taps.
  ASSERT_TRUE(ui.settleUntil([&] { return rows->height() > 0 && rows->height() == rows->implicitHeight(); }));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("link-activity-rows")), QString());
  // A tap opens the row's sheet.
  EXPECT_TRUE(testing::clickItem(ui, window, QStringLiteral("contribActivity_new:l1")));
  // The handler gets the full record that setLinks supplied, and the exact list shows that one tap
  // opened one sheet.
  EXPECT_EQ(opened, std::vector<std::string>{"l1"});
}

}  // namespace ombrel::link_pages_screen_test
