// The Cameras page in the running app: the settings page leads to it, it lists what the keychain holds,
// and a camera saved meanwhile shows as a row that opens the camera's page.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/library_db.h"
#include "features/camera/pull/camera_pull_wiring.h"
#include "testing/src/spin_until.h"

namespace ombrel::cameras_live_test {

using testing::await;
using testing::spinUntil;

// Searches depth first and gives the first match, the item itself before its children. A hidden
// item ends the search of its whole branch, so null means "not there" as well as "there but not
// showing". Size plays no part: an item of height 0 is still found.
QQuickItem* shownItem(QQuickItem* item, const QString& name) {
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = shownItem(child, name)) return found;
  return nullptr;
}

class CamerasLive : public ::testing::Test {
 protected:
  void start() {
    // Set before the app starts, so that a call made during the start is recorded and answered as
    // well.
    app_.host("camera").setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      asked_.push_back(call.method);
      result.success();
    });
    // The camera code gets the app's own channels, which is how its calls reach the handler above.
    ASSERT_NO_FATAL_FAILURE(
        app_.start({.overrides = {camera::cameraChannelsProvider.overrideWithValue(&app_.channels())},
                    .width = 800,
                    .height = 640}));
    window_ = app_.window();
  }
  // Looked up afresh at each call, since pages come and go between the steps of a test.
  QQuickItem* item(const char* name) { return shownItem(window_->contentItem(), QString::fromLatin1(name)); }
  // Both shown, `upper` with its height, and `lower` placed below it.
  bool laidOutAbove(const char* upper, const char* lower) {
    QQuickItem* top = item(upper);
    QQuickItem* bottom = item(lower);
    // Compares the scene position of the lower item's top with the upper one's bottom edge, with
    // one pixel to spare for rounding. With `upper` at y 100 and 48 high the edge is 148, so
    // `lower` passes from 147 on. The height check keeps out a row that exists but has not been
    // laid out yet.
    return top && bottom && top->height() > 0 &&
           bottom->mapToScene(QPointF(0, 0)).y() >= top->mapToScene(QPointF(0, top->height())).y() - 1;
  }
  void click(QQuickItem* target) {
    // The press goes to a point of the window, not to the item: a target at (100, 200) sized 600
    // by 48 is clicked at (400, 224). The layout therefore has to be in place first, or something
    // else gets the click.
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }

  std::vector<std::string> asked_;
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(CamerasLive, TheSettingsRowOpensThePageThatFollowsTheKeychain) {
  start();
  app_.go("/settings");
  // No camera yet: the row is absent (the first one is added from Extras).
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return laidOutAbove("watchedFoldersRow", "activityRow");
  }));
  // Means something only after the wait above: before the page is laid out the row would be
  // missing in any case.
  EXPECT_TRUE(item("camerasRow") == nullptr || !item("camerasRow")->isVisible());

  // The password comes before the network name. No title is passed, yet the page is expected to
  // show TG-7 for the network TG-7-P-1234.
  camera::CameraConfig config = camera::CameraConfig::create(camera::CameraKind::om, "secret", "TG-7-P-1234");
  // Waits for the save to finish, while the settings page stays open and has to pick up the new
  // camera by itself.
  await(app_.container().read(camera::camerasProvider)->save(config));
  // Clicked once the page has laid it out: the row below has moved under it.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("camerasRow") && item("camerasRow")->isVisible() && laidOutAbove("camerasRow", "activityRow");
  }));
  click(item("camerasRow"));
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return app_.location() == "/settings/cameras";
  }));
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("cardsSection") != nullptr;
  }));
  // Finding the row is not enough here, as the click below needs its final position.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return laidOutAbove("cameraRow0", "addCameraRow");
  }));
  EXPECT_EQ(item("cameraRow0")->property("title").toString(), "TG-7");
  click(item("cameraRow0"));
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("pullPanel") != nullptr;
  }));
  EXPECT_EQ(app_.location(), "/camera/" + config.id);
  EXPECT_EQ(item("panelTitle")->property("text").toString(), "TG-7");

  // "Open Wi-Fi settings" asks the host without waiting for it.
  QMetaObject::invokeMethod(app_.screenModel(QStringLiteral("CameraScreen")), "wifiSettings");
  ASSERT_TRUE(spinUntil([&] { return !asked_.empty(); }));
  // Compares the whole list, so any other call to the camera host since the start would fail the
  // test too.
  EXPECT_EQ(asked_, std::vector<std::string>{"wifiSettings"});
}

TEST_F(CamerasLive, ACameraAddedThroughTheFormOpensItsPageAndCanBeRemoved) {
  start();
  // Pushed on top of the start page, so that the depth of the stack can show at the end that the
  // camera's pages are gone.
  AppRoot::instance().router()->push("/camera/add");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return laidOutAbove("kindRow0", "kindRow1");
  }));
  click(item("kindRow0"));
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("ssidField") != nullptr;
  }));
  // The test fills in the form's object directly instead of typing into the fields.
  QObject* form = item("cameraEditScreen")->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);
  form->setProperty("ssid", QStringLiteral("TG-7-P-1234"));
  form->setProperty("password", QStringLiteral("secret"));
  QMetaObject::invokeMethod(form, "save");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("pullPanel") != nullptr;
  }));
  // The id is made while saving, so it is read back from the provider to build the expected route.
  const auto cameras = app_.container().read(camera::camerasProvider)->cameras();
  ASSERT_TRUE(cameras && cameras->size() == 1);
  EXPECT_EQ(app_.location(), "/camera/" + cameras->front().id);
  EXPECT_EQ(item("panelTitle")->property("text").toString(), "TG-7");

  AppRoot::instance().router()->push("/camera/" + cameras->front().id + "/edit");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("removeCameraRow") != nullptr;
  }));
  // Fetched again, because the earlier pointer belongs to the form that added the camera.
  form = item("cameraEditScreen")->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);
  QMetaObject::invokeMethod(form, "remove");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    // A depth of 1 means that not just the edit page but also the removed camera's own page has
    // left the stack.
    return AppRoot::instance().router()->rootStack().size() == 1;
  }));
  const auto left = app_.container().read(camera::camerasProvider)->cameras();
  // Tells a list that is not available from one that is there and empty.
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

TEST_F(CamerasLive, ACamerasAlbumShowsItsStripAboveThePhotosUntilTheCameraGoes) {
  start();
  // Only a sub-album and no photos: without the camera the page would be a folder of albums.
  app_.db()->call([](sync::db::DbContext& c) {
    c.execute("INSERT INTO collections (id, kind, name, created_hlc) VALUES ('tg7', 'album', 'TG-7', 'h1')",
              {}, {"collections"});
    c.execute(
        "INSERT INTO collections (id, kind, name, parent_id, created_hlc) VALUES ('dive', 'album', 'Dive', "
        "'tg7', 'h1')",
        {}, {"collections"});
  });
  auto cameras = app_.container().read(camera::camerasProvider);
  camera::CameraConfig config = camera::CameraConfig::create(camera::CameraKind::om, "secret", "TG-7-P-1234");
  // The link between camera and album: it is what turns the page of `tg7` from a folder into a
  // photo grid with a strip.
  config.albumId = "tg7";
  await(cameras->save(config));

  AppRoot::instance().router()->push("/album/tg7");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    QQuickItem* strip = item("cameraAlbumStrip");
    // Checking the parent proves that the strip sits in the grid's header and not elsewhere on the
    // page.
    return strip && strip->height() > 0 && strip->parentItem()->objectName() == "timelineHeaderSlot";
  })) << "the strip in the photo grid's header";
  EXPECT_EQ(item("stripTitle")->property("text").toString(), "TG-7");
  EXPECT_EQ(item("albumsTitle"), nullptr) << "no folder view for a camera's album";

  // A second camera without an album, so that the list is not empty once the first one goes. The
  // strip then has to leave because its own camera is gone.
  camera::CameraConfig other = camera::CameraConfig::create(camera::CameraKind::om, "secret", "OM-5-P-1");
  await(cameras->save(other));
  // Just the fifth argument is given, the new name; the strip must still find its album through
  // the copy.
  await(cameras->save(config.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Reef")));
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    QQuickItem* title = item("stripTitle");
    return title && title->property("text").toString() == "Reef";
  })) << "the strip follows the camera's changes";

  // Replaces the whole list in one step, leaving out the camera that belongs to `tg7`.
  cameras->setCameras({other});
  EXPECT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return item("cameraAlbumStrip") == nullptr && item("albumsTitle") != nullptr;
  })) << "without its camera the album is a folder again";
}

}  // namespace ombrel::cameras_live_test
