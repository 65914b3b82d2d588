// The viewer's cover button over a real index: not the cover, pressed, then "This is the album cover"
// once the operation has been applied.
#include "features/albums/screens/tests/album_screens_rig.h"

#include <QQmlContext>

#include "core/log/log.h"
#include "features/albums/screens/album_cover_button.h"

namespace ombrel {
namespace {

using ::ombrel::testing::spinUntil;

TEST(AlbumCoverButton, TurnsToTheCoverOnceTheOperationIsApplied) {
  Log::setConsole(false);
  ::ombrel::testing::AlbumLibrary library;
  const auto trip = library.albums.create("Trip");
  sync::db::fixtures::addFile(library.index, "p1");
  sync::db::fixtures::addFile(library.index, "p2");
  // Both photos join the album, so p2 can later stand for a member that is not its cover.
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p1', ?), ('p2', ?)",
                     {sync::db::DbValue(trip), sync::db::DbValue(trip)});
  // Declared before the harness and so destroyed after it: a context property keeps only a raw
  // pointer to this object.
  AlbumCovers covers(library.container);
  ::ombrel::testing::UiHarness ui;
  // Both names must be set before the load, because onLoaded reads them as soon as the button
  // exists.
  ui.engine().rootContext()->setContextProperty("albumCovers", &covers);
  ui.engine().rootContext()->setContextProperty("tripId", QString::fromStdString(trip));
  // fileId is bound to host.shown, not assigned once, so changing that one property later moves
  // the button to another photo.
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Rectangle {
      id: host
      objectName: "host"
      anchors.fill: parent
      color: "black"
      property string shown: "p1"
      Loader {
        objectName: "coverLoader"
        anchors.centerIn: parent
        source: "qrc:/qt/qml/Ombrel/Albums/qml/AlbumCoverButton.qml"
        onLoaded: {
          item.covers = albumCovers
          item.albumId = tripId
          item.fileId = Qt.binding(() => host.shown)
        }
      }
    })"),
                                 200, 120);
  ASSERT_TRUE(window);
  ui.settle();
  auto* button = ::ombrel::testing::findItem(window, "albumCoverButton");
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->property("isCover").toBool()) << "loading, or not the cover";
  ASSERT_TRUE(::ombrel::testing::clickItem(ui, window, "albumCoverButton"));
  // The change need not show when the click returns, so each round settles the UI once before it
  // reads the button again.
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return button->property("isCover").toBool();
  })) << "the cover once applied";
  EXPECT_FALSE(button->isEnabled());
  // The index row is checked too, so the button's own state is not the only evidence.
  EXPECT_EQ(library.row(trip).coverFileId(), "p1");
  ui.settle(20);
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui, "album-cover-button");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Nothing is pressed from here on: p1 stays the cover, and the button has to become usable again
  // for p2.
  ui.find("host")->setProperty("shown", QString("p2"));
  ui.settle();
  EXPECT_FALSE(button->property("isCover").toBool()) << "another photo";
  EXPECT_TRUE(button->isEnabled());
  Log::setConsole(true);
}

}  // namespace
}  // namespace ombrel
