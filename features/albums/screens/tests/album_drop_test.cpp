// Drop spots offscreen: of two spots of one album only the one under the pointer lights, and leaving the
// window clears it.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/albums/screens/album_drop_hover.h"

namespace ombrel {
namespace {

// Two spots share album "a", so lighting by album id would light both; the test shows that the
// spot itself decides. The hover object is reached through instance(), and the last step leaves it
// without a pointer.
TEST(AlbumDropHover, OnlyTheSpotUnderThePointerLightsEvenForOneAlbum) {
  ::ombrel::testing::UiHarness ui;
  // The inner items are created once host completes and get host as their parent, so their
  // coordinates match the window's. The hidden spot has the sidebar row's exact rectangle and
  // comes later, which puts it above that row.
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Item {
      id: host
      anchors.fill: parent
      Component.onCompleted: Qt.createQmlObject(`
        import QtQuick
        import Ombrel.Albums
        Item {
          anchors.fill: parent
          AlbumDropItem { objectName: "sidebarRow"; x: 0; y: 0; width: 200; height: 40; albumId: "a"; albumTitle: "Trip" }
          AlbumDropItem { objectName: "tile"; x: 300; y: 100; width: 160; height: 200; albumId: "a"; albumTitle: "Trip" }
          AlbumDropItem { objectName: "other"; x: 500; y: 100; width: 160; height: 200; albumId: "b"; albumTitle: "Home" }
          AlbumDropItem { objectName: "hidden"; visible: false; x: 0; y: 0; width: 200; height: 40; albumId: "c"; albumTitle: "Hidden" }
        }`, host)
    })"),
                                 800, 400);
  ASSERT_TRUE(window);
  ui.settle();
  auto hovering = [&](const char* name) { return ui.find(name)->property("hovering").toBool(); };
  auto& hover = AlbumDropHover::instance();

  // x 350 lies in the tile's 300 to 460 and y 150 in its 100 to 300, well away from the other
  // spots.
  auto spot = hover.hover(QPointF(350, 150));
  ui.settle();
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->collectionId, "a");
  EXPECT_EQ(spot->title, "Trip");
  EXPECT_TRUE(hovering("tile"));
  EXPECT_FALSE(hovering("sidebarRow")) << "the same album, another spot";
  EXPECT_FALSE(hovering("other"));

  spot = hover.hover(QPointF(10, 10));
  ui.settle();
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->collectionId, "a") << "the hidden spot above it is passed over";
  EXPECT_TRUE(hovering("sidebarRow"));
  EXPECT_FALSE(hovering("tile"));

  // x 250 falls in the gap between the sidebar row, which ends at 200, and the tile, which starts
  // at 300.
  EXPECT_FALSE(hover.hover(QPointF(250, 300)));
  // An empty point stands for the pointer having left the window, unlike the miss above, which
  // still has a position.
  EXPECT_FALSE(hover.hover(std::nullopt));
  ui.settle();
  EXPECT_FALSE(hovering("sidebarRow"));
  EXPECT_FALSE(hover.hasPointer());
}

}  // namespace
}  // namespace ombrel
