// The albums screen offscreen over a real index: the grid with the library header, selection with the
// pointer and keys, the selection bar, search and the sort order; screenshots in both palettes.
#include "features/albums/screens/tests/album_screens_rig.h"

#include <map>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJSValue>
#include <QPainter>
#include <QPointer>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "core/log/log.h"
#include "core/ui/feature_screens.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_drop_hover.h"
#include "features/albums/screens/album_page_model.h"
#include "features/albums/screens/albums_screen_model.h"
#include "features/library/screens/thumb_loader.h"
#include "features/map/paint/map_cover.h"
#include "features/moments/index/moments_providers.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/face_avatar_source.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {
namespace {

using ::ombrel::testing::AlbumLibrary;
using ::ombrel::testing::clickItem;
using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;

// A picture's bytes as a file would hold them.
Bytes encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return Bytes(bytes.begin(), bytes.end());
}

class AlbumsScreenTest : public ::ombrel::testing::AlbumScreensTest {
 protected:
  AlbumsScreenTest() {
    Log::setConsole(false);
    saved_ = albumScreenServices();
    albumScreenServices().push = [this](const std::string& location) { pushed.push_back(location); };
  }
  ~AlbumsScreenTest() override {
    albumScreenServices() = saved_;
    Log::setConsole(true);
  }
  QQuickWindow* show(AlbumsScreenModel& model, int width = 800, int height = 700) {
    ui_.engine().rootContext()->setContextProperty("albumsModel", &model);
    window_ = ui_.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Albums/qml/AlbumsScreen.qml", {model: albumsModel})
      })"),
                       width, height);
    return window_;
  }
  // The library's services, with no pacing, watched folders or world map, and `more`.
  std::vector<ProviderOverride> libraryOverrides(std::vector<ProviderOverride> more) {
    std::vector<ProviderOverride> all{
        libraryKeysProvider.overrideWithValue(library.keys),
        databaseProvider.overrideWithValue(library.db),
        opWriterProvider.overrideWithValue(library.writer),
        drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
        folder_import::watchedFoldersProvider.overrideWithValue(
            std::shared_ptr<folder_import::WatchedFolders>()),
        worldOverviewProvider.overrideWithValue(std::shared_ptr<const WorldOutline>())};
    for (auto& one : more)
      all.push_back(std::move(one));
    return all;
  }
  QStringList titles(AlbumsScreenModel& model) {
    QStringList out;
    for (const auto& tile : model.tiles())
      out << tile.toMap().value("title").toString();
    return out;
  }

  AlbumLibrary library;
  std::vector<std::string> pushed;

 private:
  AlbumScreenServices saved_;
};

TEST_F(AlbumsScreenTest, ShowsTheTopLevelSelectsWithPointerAndKeysAndSearches) {
  const auto trips = library.albums.create("Trips");
  library.albums.create("Italy 2019", "album", trips);
  library.albums.create("Émile");
  library.albums.create("Album 10");
  library.albums.create("Album 2");
  const auto gone = library.albums.create("Gone parent");
  library.albums.create("Orphan", "album", gone);
  writeCollectionDeleted(*library.writer, gone);
  library.index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('dev', 'source', 'Phone camera', 'h')");
  AlbumsScreenModel model(library.container);
  ASSERT_TRUE(spinUntil([&] { return model.phase() == "grid"; }));
  EXPECT_EQ(titles(model), (QStringList{"Album 2", "Album 10", "Émile", "Orphan", "Phone camera", "Trips"}))
      << "natural order; a deleted parent's child shows at the top";

  ASSERT_TRUE(show(model));
  ui_.settle(20);
  ASSERT_TRUE(findShownItem(window_, "libraryHeader"));
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // A plain click opens; Ctrl-click selects, Shift-click extends from the anchor.
  ASSERT_TRUE(clickItem(ui_, window_, "albumTile0"));
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed.back(), "/album/" + model.shownIds()[0]);
  model.tap(1, false, true, nullptr);
  model.tap(3, true, false, nullptr);
  EXPECT_EQ(model.selectedCount(), 3);
  ui_.settle(10);
  ASSERT_TRUE(findShownItem(window_, "selectionBar"));
  EXPECT_FALSE(findShownItem(window_, "renameSelected")) << "Rename only with one";
  EXPECT_TRUE(findShownItem(window_, "mergeSelected"));
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-selecting");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_EQ(model.selectedCount(), 0);
  QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(model.selectedCount(), 6);
  QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(model.selectedCount(), 0);

  // Typing searches every album; "emile" finds "Émile", "trips" the parent then its child. The hidden
  // grid keeps its header's height: a grid laid out under a shorter header makes albums it drops again.
  auto* grid = findShownItem(window_, "albumsGrid");
  ASSERT_TRUE(grid);
  auto headerHeight = [&] {
    auto* header = grid->property("headerItem").value<QQuickItem*>();
    return header ? header->height() : -1.0;
  };
  const double shownHeader = headerHeight();
  EXPECT_GT(shownHeader, findShownItem(window_, "libraryHeader")->height());
  QTest::keyClick(window_, Qt::Key_E, Qt::NoModifier);
  ASSERT_TRUE(model.searching());
  ui_.settle(10);
  EXPECT_FALSE(grid->isVisible());
  EXPECT_EQ(headerHeight(), shownHeader);
  EXPECT_EQ(model.searchText(), "e");
  model.setSearchText("emile");
  ASSERT_EQ(model.results().size(), 1);
  model.setSearchText("trips");
  ASSERT_EQ(model.results().size(), 2);
  EXPECT_EQ(model.results()[1].toMap().value("subtitle").toString(), "Trips · 0 items");
  ui_.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-search");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  EXPECT_FALSE(findShownItem(window_, "noAlbumMatches"));
  // Down in the field goes to the results.
  auto* field = findShownItem(window_, "albumsSearchField");
  ASSERT_TRUE(field);
  field->forceActiveFocus();
  QTest::keyClick(window_, Qt::Key_Down);
  auto* results = findShownItem(window_, "albumsResults");
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->hasActiveFocus());
  model.setSearchText("nothing like it");
  ui_.settle(10);
  EXPECT_TRUE(findShownItem(window_, "noAlbumMatches"));
  model.setSearchText("trips");
  ui_.settle(10);
  model.openFirstResult();
  EXPECT_EQ(pushed.back(), "/album/" + trips);
  model.closeSearch();
  EXPECT_FALSE(model.searching());

  // The sort order from the section's button: its menu, made on the first opening, checks the current
  // order; most items first puts nothing ahead of names when all are empty; newest keeps them.
  auto* sort = findShownItem(window_, "albumsSort");
  ASSERT_TRUE(sort);
  EXPECT_EQ(sort->property("menu").value<QObject*>(), nullptr);
  QMetaObject::invokeMethod(sort, "clicked");
  ui_.settle(10);
  auto* menu = sort->property("menu").value<QObject*>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->property("opened").toBool());
  QStringList icons;
  for (int i = 0; i < 3; ++i) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
    ASSERT_TRUE(entry);
    icons << entry->property("iconName").toString();
  }
  EXPECT_EQ(icons, QStringList({"check", "", ""}));
  QMetaObject::invokeMethod(menu, "chooseValue", Q_ARG(QVariant, int(AlbumSort::mostItems)));
  ASSERT_TRUE(spinUntil([&] { return model.sort() == int(AlbumSort::mostItems); }));
  ui_.settle(10);
  EXPECT_FALSE(menu->property("opened").toBool());
}

TEST_F(AlbumsScreenTest, AlbumsDraggedOntoAnAlbumMoveThereButNeverIntoThemselves) {
  const auto trips = library.albums.create("Trips");
  const auto home = library.albums.create("Home");
  const auto zoo = library.albums.create("Zoo");
  AlbumsScreenModel model(library.container);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 3; }));
  // Shown in name order: Home, Trips, Zoo.
  EXPECT_EQ(model.dragLabel(0), "Home");
  model.tap(0, false, true, nullptr);
  model.tap(2, false, true, nullptr);
  const QString both = model.dragPayload(0);
  EXPECT_EQ(model.dragLabel(2), "2 albums") << "a selected tile drags the selection";
  EXPECT_EQ(model.dragPayload(1), QString::fromStdString(trips)) << "an unselected one drags itself";
  EXPECT_FALSE(model.acceptsDrop(0, both)) << "not into itself";
  EXPECT_FALSE(model.acceptsDrop(1, "no-such-album"));
  EXPECT_FALSE(model.acceptsDrop(1, ""));
  ASSERT_TRUE(model.acceptsDrop(1, both));
  model.dropAlbums(1, both);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 1; }));
  EXPECT_EQ(library.row(home).parentId(), trips);
  EXPECT_EQ(library.row(zoo).parentId(), trips);
  EXPECT_EQ(model.selectedCount(), 0) << "cleared once moved";

  AlbumsScreenModel inside(library.container, trips);
  ASSERT_TRUE(spinUntil([&] { return inside.tiles().size() == 2; }));
  EXPECT_FALSE(model.acceptsDrop(0, QString::fromStdString(trips)));
  EXPECT_TRUE(inside.acceptsDrop(0, QString::fromStdString(zoo))) << "a sibling takes it";
}

// With the pointer, as a hand does it: one tile dragged onto another goes inside it; files from a file
// manager over a tile light that tile and name its album, and nothing once they leave.
TEST_F(AlbumsScreenTest, ATileDraggedOntoAnotherGoesInsideAndFilesOverATileLightIt) {
  const auto trips = library.albums.create("Trips");
  const auto home = library.albums.create("Home");
  library.albums.create("Zoo");
  AlbumsScreenModel model(library.container);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 3; }));
  ASSERT_TRUE(show(model));
  ui_.settle(20);
  QQuickItem* from = findShownItem(window_, QStringLiteral("albumTile0"));  // Home
  QQuickItem* onto = findShownItem(window_, QStringLiteral("albumTile1"));  // Trips
  ASSERT_TRUE(from && onto);
  const auto centre = [](QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  };

  // Files over the window: the tile under the pointer names its album and lights; the others stay dark.
  auto& hover = AlbumDropHover::instance();
  auto spot = hover.hover(centre(onto));
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->collectionId, trips);
  EXPECT_EQ(spot->title, "Trips");
  ui_.settle(5);
  QQuickItem* lit = findShownItem(window_, QStringLiteral("albumDropHighlight"));
  ASSERT_NE(lit, nullptr);
  EXPECT_TRUE(lit->mapRectToScene(QRectF(0, 0, lit->width(), lit->height())).contains(centre(onto)));
  spot = hover.hover(centre(from));
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->collectionId, home);
  EXPECT_FALSE(hover.hover(QPointF(-50, -50)));
  hover.hover(std::nullopt);
  ui_.settle(5);
  EXPECT_EQ(findShownItem(window_, QStringLiteral("albumDropHighlight")), nullptr);

  // A tile carried onto another: pressed near its corner, moved in steps, let go over the other.
  const QPointF grip = from->mapToScene(QPointF(12, 12));
  const QPointF step = (centre(onto) - from->mapToScene(QPointF(0, 0))) / 8;
  QTest::mouseMove(window_, grip.toPoint());
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, grip.toPoint());
  for (int i = 1; i <= 8; ++i) {
    QTest::mouseMove(window_, (grip + step * i).toPoint());
    ui_.settle(1);
  }
  EXPECT_LT(from->opacity(), 1.0) << "the carried tile fades";
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, (grip + step * 8).toPoint());
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 2; }));
  EXPECT_EQ(library.row(home).parentId(), trips);
  EXPECT_TRUE(pushed.empty()) << "a drag opens nothing";
  QTest::mouseMove(window_, QPoint(-1, -1));
}

TEST_F(AlbumsScreenTest, ANewFileChangesOnlyItsAlbumsTileAndTheGridKeepsTheRest) {
  const auto beach = library.albums.create("Beach");
  const auto trips = library.albums.create("Trips");
  sync::db::fixtures::addFile(library.index, "p1");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p1', ?)",
                     {sync::db::DbValue(beach)});
  AlbumsScreenModel model(library.container);
  auto* rows = qobject_cast<AlbumTileRows*>(model.tileRows());
  ASSERT_NE(rows, nullptr);
  const auto cover = [&](int row) {
    return row < rows->count() ? rows->rows()[size_t(row)].coverFileId : QString();
  };
  ASSERT_TRUE(spinUntil([&] { return rows->count() == 2 && cover(0) == "p1"; }));
  QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
  QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
  sync::db::fixtures::addFile(library.index, "p2");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p2', ?)",
                     {sync::db::DbValue(trips)});
  ASSERT_TRUE(spinUntil([&] { return cover(1) == "p2"; }));
  EXPECT_EQ(resets.count(), 0);
  for (const auto& change : changes) {
    EXPECT_EQ(change[0].toModelIndex().row(), 1);
    EXPECT_EQ(change[1].toModelIndex().row(), 1);
    // Only the count and the cover moved: the tile's other bindings are left alone.
    const auto roles = change[2].value<QList<int>>();
    EXPECT_FALSE(roles.isEmpty());
    for (const int role : roles)
      EXPECT_TRUE(role == AlbumTileRows::DetailRole || role == AlbumTileRows::CoverFileIdRole) << role;
  }
  EXPECT_EQ(cover(0), "p1");
  EXPECT_EQ(titles(model), (QStringList{"Beach", "Trips"}));
}

// Reads nothing from memory and counts what each file's thumbnail was asked for: every answer is one
// small picture.
class CountedThumbs final : public library::ThumbSource {
 public:
  CountedThumbs() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x5b, 0x8f, 0xd6));
    picture_ = std::make_shared<const Bytes>(encoded(image, "PNG"));
  }
  Picture memoryHit(std::string_view, ThumbKind) override { return nullptr; }
  Hold request(const std::string& fileId, ThumbKind, std::function<void(Picture)> done) override {
    ++asked[fileId];
    done(picture_);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  std::map<std::string, int> asked;

 private:
  Picture picture_;
};

// The covers of the tiles the first screen shows are read and decoded as soon as the albums are known,
// while the grid is still to make its tiles: a tile made then finds its picture decoded and shows it in
// its first frame. Covers further down are left to their own tiles.
TEST_F(AlbumsScreenTest, TheFirstScreensCoversAreDecodedBeforeItsTilesAreMade) {
  auto thumbs = std::make_shared<CountedThumbs>();
  ThumbLoader::setSource(thumbs);
  for (const std::string name : {"Alps", "Beach", "Coast"}) {
    const auto album = library.albums.create(name);
    sync::db::fixtures::addFile(library.index, "cover-" + name);
    library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                       {sync::db::DbValue("cover-" + name), sync::db::DbValue(album)});
  }
  AlbumsScreenModel model(library.container);
  // As the screen tells it once its header is laid out: two tiles in view, covers 120 px wide.
  model.setFirstScreen(2, 120);
  auto* rows = qobject_cast<AlbumTileRows*>(model.tileRows());
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(spinUntil([&] { return rows->count() == 3 && rows->rows()[2].coverFileId == "cover-Coast"; }));
  const auto shownInItsFirstFrame = [](const QString& fileId, int width) {
    ThumbLoader loader;
    loader.setFileId(fileId);
    loader.setPixelWidth(width);
    loader.componentComplete();
    return loader.state() == ThumbLoader::Picture;
  };
  // No tile is made here: what asks for the pictures is the model.
  ASSERT_TRUE(spinUntil([&] { return thumbs->asked.size() == 2; }));
  EXPECT_EQ(thumbs->asked["cover-Alps"], 1);
  EXPECT_EQ(thumbs->asked["cover-Beach"], 1);
  EXPECT_EQ(thumbs->asked.count("cover-Coast"), 0u) << "below the first screen";
  ASSERT_TRUE(spinUntil(
      [&] { return shownInItsFirstFrame("cover-Alps", 120) && shownInItsFirstFrame("cover-Beach", 120); }));
  EXPECT_EQ(thumbs->asked["cover-Alps"], 1) << "read once, by the model";
  // Decoded at the width the tiles show, not another.
  EXPECT_FALSE(shownInItsFirstFrame("cover-Alps", 300));
  ThumbLoader::setSource(nullptr);
}

TEST_F(AlbumsScreenTest, TheAlbumPageShowsAFolderAGridOrThatItIsGone) {
  const auto trips = library.albums.create("Trips");
  library.albums.create("Rome", "album", trips);
  const auto beach = library.albums.create("Beach");
  sync::db::fixtures::addFile(library.index, "p1");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p1', ?)",
                     {sync::db::DbValue(beach)});
  AlbumPageModel folder(library.container, trips), grid(library.container, beach);
  ASSERT_TRUE(spinUntil([&] { return folder.phase() == "folder" && grid.phase() == "grid"; }));
  EXPECT_EQ(grid.gridPage().value("args").toMap().value("scope").toString(), "collection");
  EXPECT_EQ(grid.title(), "Beach");

  AlbumPages pages(library.container);
  ui_.engine().rootContext()->setContextProperty("albumPages", &pages);
  ui_.engine().rootContext()->setContextProperty("albumId", QString::fromStdString(trips));
  window_ = ui_.load(QStringLiteral(R"(
    Loader {
      objectName: "pageLoader"
      anchors.fill: parent
      property string id: albumId
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Albums/qml/AlbumScreen.qml",
                                       {model: albumPages, routePage: {args: {id: id}}})
    })"),
                     800, 600);
  ASSERT_TRUE(window_);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return findShownItem(window_, "albumOptions") != nullptr;
  }));
  ui_.settle(20);
  EXPECT_EQ(findShownItem(window_, "albumsTitle")->property("text").toString(), "Trips");
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-page-folder");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  writeCollectionDeleted(*library.writer, trips);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return findShownItem(window_, "albumGone") != nullptr;
  }));
  ui_.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-page-gone");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(AlbumsScreenTest, TheAlbumPagesGridHeaderFollowsARename) {
  const auto beach = library.albums.create("Beach");
  sync::db::fixtures::addFile(library.index, "p1");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p1', ?)",
                     {sync::db::DbValue(beach)});
  AlbumPageModel page(library.container, beach);
  ASSERT_TRUE(spinUntil([&] { return page.phase() == "grid"; }));
  // The grid itself needs no photos here, only its header.
  ProviderContainer gridContainer{
      {timelineRepositoryProvider.overrideWithValue(std::static_pointer_cast<TimelineRepository>(
          std::make_shared<testing_timeline::FakeTimelineRepository>()))}};
  std::unique_ptr<TimelineScreenController> grid(
      TimelineScreenController::fromPage(gridContainer, page.gridPage(), nullptr));
  ASSERT_TRUE(grid);
  page.attachGrid(grid.get(), nullptr);
  EXPECT_EQ(grid->title(), "Beach");

  // Renamed from its menu, or on another device: the op reaches the index either way.
  library.albums.rename(beach, "Sea");
  EXPECT_TRUE(spinUntil([&] { return grid->title() == "Sea"; })) << grid->title().toStdString();
  EXPECT_EQ(page.title(), "Sea");
}

TEST_F(AlbumsScreenTest, ACameraAlbumStaysAGridWithTheCamerasStrip) {
  const auto trips = library.albums.create("Trips");
  library.albums.create("Rome", "album", trips);
  AlbumPageModel page(library.container, trips);
  ASSERT_TRUE(spinUntil([&] { return page.phase() == "folder"; }));
  page.setCameraAlbum(true);
  EXPECT_EQ(page.phase(), "grid") << "sub-albums and no photos, but a camera fills it";
  page.setCameraAlbum(false);
  EXPECT_EQ(page.phase(), "folder");

  // The page learns of the camera from the strip that the camera screens provide.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile strip(dir.filePath("Strip.qml"));
  ASSERT_TRUE(strip.open(QIODevice::WriteOnly));
  strip.write(
      "import QtQuick\nItem { property QtObject model; property string albumId; "
      "readonly property bool shown: model && albumId === model.objectName }\n");
  strip.close();
  QObject owner;
  owner.setObjectName(QString::fromStdString(trips));
  auto& screens = FeatureScreens::instance();
  screens.add("CameraAlbumStrip", QUrl::fromLocalFile(strip.fileName()).toString());
  screens.setModel("CameraAlbumStrip", &owner);
  AlbumPages pages(library.container);
  ui_.engine().rootContext()->setContextProperty("albumPages", &pages);
  ui_.engine().rootContext()->setContextProperty("albumId", QString::fromStdString(trips));
  window_ = ui_.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Albums/qml/AlbumScreen.qml",
                                       {model: albumPages, routePage: {args: {id: albumId}}})
    })"),
                     800, 600);
  ASSERT_TRUE(window_);
  QObject* shown = nullptr;
  EXPECT_TRUE(spinUntil([&] {
    ui_.settle(1);
    auto* screen = findShownItem(window_, "albumScreen");
    shown = screen ? screen->property("page").value<QObject*>() : nullptr;
    return shown && shown->property("phase").toString() == "grid";
  }));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->property("cameraAlbum").toBool());
  screens.setModel("CameraAlbumStrip", nullptr);
  screens.add("CameraAlbumStrip", "");
}

// The clustered moments as the test gives them: loading until then.
struct MomentsFeed {
  std::function<void(const SharedMoments&)> give;
};

class FedMoments : public MomentClustersNotifier {
 public:
  explicit FedMoments(MomentsFeed* feed) : feed_(feed) {}

 protected:
  StreamHandle open(Ref&, StreamSink<SharedMoments> sink) override {
    feed_->give = sink.onValue;
    return std::make_shared<int>(0);
  }

 private:
  MomentsFeed* feed_;
};

// Moments in time order, the newest last, each of five files around its cover; "small:" makes one of
// four, too small to be shown.
SharedMoments momentsWithCovers(std::vector<std::string> newestFirst) {
  std::vector<Moment> moments;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
    Moment moment;
    const bool small = it->starts_with("small:");
    moment.fileIds = {*it + "-0", *it + "-1", *it, *it + "-3"};
    if (!small) moment.fileIds.push_back(*it + "-4");
    moments.push_back(std::move(moment));
  }
  return std::make_shared<const std::vector<Moment>>(std::move(moments));
}

QString coverOf(AlbumsScreenModel& model, const QString& label) {
  for (const auto& tile : model.coverTiles())
    if (tile.toMap().value("label").toString() == label) return tile.toMap().value("cover").toString();
  return QStringLiteral("no tile");
}

TEST_F(AlbumsScreenTest, TheSuggestionsTileShowsTheNewestMomentsCover) {
  MomentsFeed feed;
  ProviderContainer container{libraryOverrides(
      {momentClustersProvider.overrideWith([&feed] { return std::make_unique<FedMoments>(&feed); })})};
  AlbumsScreenModel model(container);
  ASSERT_TRUE(spinUntil([&] { return model.phase() == "grid"; }));
  EXPECT_EQ(coverOf(model, "Suggestions"), "");  // while the moments load
  // The moments are read once the grid's covers are known.
  ASSERT_TRUE(spinUntil([&] { return bool(feed.give); }));
  feed.give(momentsWithCovers({"newest-cover", "older-cover"}));
  EXPECT_EQ(coverOf(model, "Suggestions"), "newest-cover");
  feed.give(momentsWithCovers({"small:newest", "older-cover"}));
  EXPECT_EQ(coverOf(model, "Suggestions"), "older-cover") << "the newest moment shown anywhere";
  EXPECT_EQ(coverOf(model, "Calendar"), "");  // an empty library has no newest photo
  feed.give(momentsWithCovers({}));
  EXPECT_EQ(coverOf(model, "Suggestions"), "");
}

// The header's Calendar tile shows the newest photo: the model decodes it at the header's cover width as
// soon as it is known, so the tile made then shows it in its first frame.
TEST_F(AlbumsScreenTest, TheNewestPhotoIsDecodedForTheHeaderBeforeItsTileIsMade) {
  auto thumbs = std::make_shared<CountedThumbs>();
  ThumbLoader::setSource(thumbs);
  sync::db::fixtures::addFile(library.index, "newest", "capture_ms = 1749895200000");
  AlbumsScreenModel model(library.container);
  model.setFirstScreen(0, 120, 200);
  ASSERT_TRUE(spinUntil([&] { return coverOf(model, "Calendar") == "newest"; }));
  ASSERT_TRUE(spinUntil([&] { return thumbs->asked.count("newest") == 1; }));
  const auto shownInItsFirstFrame = [] {
    ThumbLoader loader;
    loader.setFileId("newest");
    loader.setPixelWidth(200);
    loader.componentComplete();
    return loader.state() == ThumbLoader::Picture;
  };
  ASSERT_TRUE(spinUntil(shownInItsFirstFrame));
  EXPECT_EQ(thumbs->asked["newest"], 1) << "read once, by the model";
  ThumbLoader::setSource(nullptr);
}

// Thumbnails read only when the test lets them through.
class HeldThumbs final : public library::ThumbSource {
 public:
  HeldThumbs() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x5b, 0x8f, 0xd6));
    picture_ = std::make_shared<const Bytes>(encoded(image, "PNG"));
  }
  Picture memoryHit(std::string_view, ThumbKind) override { return nullptr; }
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    waiting.push_back(std::move(done));
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  void letThrough() {
    for (auto& done : std::exchange(waiting, {}))
      done(picture_);
  }
  std::vector<std::function<void(Picture)>> waiting;

 private:
  Picture picture_;
};

// Clustering every file's stamp only gives the Suggestions cover: it waits until the first screen's
// covers are decoded and drawn, and the tile shows plain until its cover comes.
TEST_F(AlbumsScreenTest, TheMomentsAreReadOnceTheFirstScreensCoversAreDrawn) {
  auto thumbs = std::make_shared<HeldThumbs>();
  ThumbLoader::setSource(thumbs);
  const auto alps = library.albums.create("Alps");
  sync::db::fixtures::addFile(library.index, "cover-Alps");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('cover-Alps', ?)",
                     {sync::db::DbValue(alps)});
  MomentsFeed feed;
  ProviderContainer container{libraryOverrides(
      {momentClustersProvider.overrideWith([&feed] { return std::make_unique<FedMoments>(&feed); })})};
  AlbumsScreenModel model(container);
  QQuickWindow* window = show(model, 800, 600);
  ASSERT_TRUE(window);
  ASSERT_TRUE(ui_.settleUntil([&] { return !thumbs->waiting.empty(); })) << "the cover is asked for";
  ui_.settle(50);
  EXPECT_FALSE(feed.give) << "no moments while the cover is on its way";
  EXPECT_EQ(coverOf(model, "Suggestions"), "");
  thumbs->letThrough();
  ASSERT_TRUE(ui_.settleUntil([&] { return bool(feed.give); })) << "read once the screen drew its covers";
  EXPECT_FALSE(model.awaitsFirstFrame());
  feed.give(momentsWithCovers({"moment-cover"}));
  EXPECT_EQ(coverOf(model, "Suggestions"), "moment-cover");
  ThumbLoader::setSource(nullptr);
}

// A folder of albums shows no header: its moments are never read.
TEST_F(AlbumsScreenTest, AFolderOfAlbumsReadsNoMoments) {
  const auto trips = library.albums.create("Trips");
  library.albums.create("Rome", "album", trips);
  MomentsFeed feed;
  ProviderContainer container{libraryOverrides(
      {momentClustersProvider.overrideWith([&feed] { return std::make_unique<FedMoments>(&feed); })})};
  AlbumsScreenModel model(container, trips);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(feed.give);
}

// Every file's small thumbnail is the same picture, in memory at once.
class OnePictureThumbs final : public library::ThumbSource {
 public:
  OnePictureThumbs() {
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x5b, 0x8f, 0xd6));
    sky.setColorAt(1, QColor(0xf2, 0xc1, 0x8d));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x3d, 0x6b, 0x3a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(240, 420), 420, 220);
    painter.end();
    picture_ = std::make_shared<const Bytes>(encoded(image, "PNG"));
  }
  Picture memoryHit(std::string_view, ThumbKind) override { return picture_; }
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(picture_);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

 private:
  Picture picture_;
};

// The cover is a photo of the moment, no place name: it shows while the place table is still being read,
// and the header never asks for that table.
TEST_F(AlbumsScreenTest, TheSuggestionsCoverWaitsForNoPlaceTable) {
  for (int i = 0; i < 6; ++i)
    sync::db::fixtures::addFile(
        library.index, "day-" + std::to_string(i),
        "capture_ms = " + std::to_string(1'749'895'200'000 + i * 60'000) + ", lat = 45.76, lon = 4.84");
  auto placeReads = std::make_shared<int>(0);
  auto placesRead = std::make_shared<SharedFuture<std::shared_ptr<const PlaceResolver>>>();
  ProviderContainer container{libraryOverrides({placesProvider.overrideWith(
      [placeReads, placesRead](Ref&) -> QCoro::Task<std::shared_ptr<const PlaceResolver>> {
        ++*placeReads;
        auto pending = *placesRead;
        co_return co_await pending;
      })})};
  AlbumsScreenModel model(container);
  ASSERT_TRUE(spinUntil([&] { return coverOf(model, "Suggestions") != ""; }));
  EXPECT_EQ(coverOf(model, "Suggestions"), "day-3") << "the later of the two middle files";
  EXPECT_EQ(*placeReads, 0);
  // The named moments still wait for the places, and have the same cover once named.
  AsyncValue<MomentViews> named = AsyncValue<MomentViews>::loading();
  Subscription naming = container.listen(
      momentsProvider, [&](const AsyncValue<MomentViews>& value) { named = value; }, true);
  EXPECT_EQ(*placeReads, 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(named.hasData());
  placesRead->complete(nullptr);
  ASSERT_TRUE(spinUntil([&] { return named.hasData(); }));
  ASSERT_EQ((*named.value())->size(), 1u);
  EXPECT_EQ((*named.value())->front().coverId, "day-3");
}

TEST_F(AlbumsScreenTest, TheSuggestionsTileDrawsItsCover) {
  MomentsFeed feed;
  ProviderContainer container{libraryOverrides(
      {momentClustersProvider.overrideWith([&feed] { return std::make_unique<FedMoments>(&feed); })})};
  ThumbLoader::setSource(std::make_shared<OnePictureThumbs>());
  library.albums.create("Rome");
  AlbumsScreenModel model(container);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 1; }));
  ASSERT_TRUE(spinUntil([&] { return bool(feed.give); }));
  feed.give(momentsWithCovers({"moment-cover"}));
  QQuickWindow* window = show(model, 800, 420);
  ASSERT_TRUE(window);
  // The picture is decoded away from the GUI thread: the shot waits for it, not for a number of frames.
  std::function<bool(QQuickItem*)> pictureShown = [&](QQuickItem* item) {
    for (auto* thumb : item->findChildren<ThumbLoader*>(Qt::FindDirectChildrenOnly))
      if (thumb->fileId() == "moment-cover" && thumb->state() == ThumbLoader::Picture) return true;
    for (auto* child : item->childItems())
      if (pictureShown(child)) return true;
    return false;
  };
  ASSERT_TRUE(ui_.settleUntil([&] { return pictureShown(window->contentItem()); }));
  ui_.settle(20);
  // The header grew after the view was laid out; the view still shows its top.
  QQuickItem* grid = findShownItem(window, QStringLiteral("albumsGrid"));
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->property("atYBeginning").toBool());
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-suggestions-cover");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ThumbLoader::setSource(nullptr);
}

// The people index as the test gives it: loading until then.
struct PeopleFeed {
  std::function<void(const PeopleIndexPtr&)> give;
};

class FedPeople : public PeopleIndexNotifier {
 public:
  explicit FedPeople(PeopleFeed* feed) : feed_(feed) {}

 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    feed_->give = sink.onValue;
    return std::make_shared<int>(0);
  }

 private:
  PeopleFeed* feed_;
};

// People in index order; a name starting with "-" is hidden. Person k's cover face is "face-<name>".
PeopleIndexPtr peopleNamed(std::vector<std::string> names) {
  std::vector<people::PersonEntry> entries;
  for (auto& name : names) {
    people::PersonEntry entry;
    entry.hidden = name.starts_with('-');
    entry.key = "p:" + name;
    entry.cover.id = "face-" + name;
    entry.cover.fileId = "file-" + name;
    entries.push_back(std::move(entry));
  }
  return std::make_shared<const people::PeopleIndex>(std::move(entries));
}

QStringList facesOf(AlbumsScreenModel& model) {
  for (const auto& tile : model.coverTiles())
    if (tile.toMap().value("route") == "/people") return tile.toMap().value("faces").toStringList();
  return {QStringLiteral("no tile")};
}

bool hasCover(AlbumsScreenModel& model, const QString& route) {
  for (const auto& tile : model.coverTiles())
    if (tile.toMap().value("route") == route) return tile.toMap().value("hasCover").toBool();
  return false;
}

// The header's own feeds: people and moments given by the test, the bundled outline, no located photos
// but those the test clusters itself.
struct HeaderFeeds {
  PeopleFeed people;
  MomentsFeed moments;
  std::shared_ptr<const WorldOutline> outline;
  std::vector<ProviderOverride> overrides(AlbumLibrary& library) {
    return {libraryKeysProvider.overrideWithValue(library.keys),
            databaseProvider.overrideWithValue(library.db),
            opWriterProvider.overrideWithValue(library.writer),
            drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
            folder_import::watchedFoldersProvider.overrideWithValue(
                std::shared_ptr<folder_import::WatchedFolders>()),
            momentClustersProvider.overrideWith([this] { return std::make_unique<FedMoments>(&moments); }),
            peopleIndexProvider.overrideWith([this] { return std::make_unique<FedPeople>(&people); }),
            worldOverviewProvider.overrideWithValue(outline),
            timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>())};
  }
};

std::shared_ptr<const WorldOutline> bundledOutline() {
  static auto outline = [] {
    QFile file(QStringLiteral(GEO_ASSET_DIR "/world_outline.bin"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    return std::make_shared<const WorldOutline>(
        WorldOutline::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())));
  }();
  return outline;
}

TEST_F(AlbumsScreenTest, ThePeopleTileShowsTheFirstFourShownPeopleAndTheMapTileItsLand) {
  HeaderFeeds feeds;
  feeds.outline = bundledOutline();
  ProviderContainer container{feeds.overrides(library)};
  AlbumsScreenModel model(container);
  ASSERT_TRUE(spinUntil([&] { return model.phase() == "grid"; }));
  EXPECT_EQ(facesOf(model), QStringList());  // while the people load
  EXPECT_FALSE(hasCover(model, "/people"));
  ASSERT_TRUE(feeds.people.give);
  feeds.people.give(peopleNamed({"ada", "-bea", "cy", "dot", "eve", "fay"}));
  EXPECT_EQ(facesOf(model), (QStringList{"face-ada", "face-cy", "face-dot", "face-eve"}));
  EXPECT_TRUE(hasCover(model, "/people"));
  // Other changes of the index past the first four do not rebuild the tiles.
  int rebuilds = 0;
  QObject::connect(&model, &AlbumsScreenModel::changed, [&] { ++rebuilds; });
  QObject::connect(&model, &AlbumsScreenModel::headerChanged, [&] { ++rebuilds; });
  feeds.people.give(peopleNamed({"ada", "cy", "dot", "eve", "gus"}));
  EXPECT_EQ(rebuilds, 0);
  feeds.people.give(peopleNamed({"ada", "cy"}));
  EXPECT_EQ(facesOf(model), (QStringList{"face-ada", "face-cy"}));
  feeds.people.give(peopleNamed({"-ada"}));
  EXPECT_FALSE(hasCover(model, "/people"));

  // The Map tile gets its picture once the outline is read; without one it keeps its icon.
  ASSERT_NE(qobject_cast<MapCoverSource*>(model.mapCover()), nullptr);
  ASSERT_TRUE(spinUntil([&] { return hasCover(model, "/map"); }));
  qobject_cast<MapCoverSource*>(model.mapCover())->setOutline(nullptr);
  EXPECT_FALSE(hasCover(model, "/map"));
  // The folder view has no header and no map.
  auto rome = library.albums.create("Rome");
  AlbumsScreenModel folder(container, rome);
  EXPECT_EQ(folder.mapCover(), nullptr);
}

// A picture with one face-like disc in it, off its centre, and the face's box on it.
struct FacePhoto {
  Bytes jpeg;
  people::FaceListRow face;
};

FacePhoto facePhoto(QColor skin, QColor backdrop, double cx, double cy) {
  QImage image(480, 360, QImage::Format_RGB32);
  image.fill(backdrop);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const double r = 60;
  painter.setBrush(skin.darker(160));
  painter.drawEllipse(QPointF(cx, cy - 24), r * 1.05, r * 0.8);  // hair
  painter.setBrush(skin);
  painter.drawEllipse(QPointF(cx, cy), r * 0.8, r);
  painter.setBrush(QColor(40, 30, 30));
  painter.drawEllipse(QPointF(cx - 20, cy - 12), 6, 7);
  painter.drawEllipse(QPointF(cx + 20, cy - 12), 6, 7);
  painter.setBrush(skin.darker(130));
  painter.drawEllipse(QPointF(cx, cy + 30), 18, 7);
  painter.end();
  FacePhoto photo{encoded(image, "JPG", 92), {}};
  photo.face.x = (cx - r * 0.8) / 480;
  photo.face.y = (cy - r) / 360;
  photo.face.w = r * 1.6 / 480;
  photo.face.h = r * 2 / 360;
  return photo;
}

TEST_F(AlbumsScreenTest, TheHeaderDrawsItsPeopleAndMapCovers) {
  HeaderFeeds feeds;
  feeds.outline = bundledOutline();
  ProviderContainer container{feeds.overrides(library)};
  // The crops the people package makes, ready in its cache: each face sits elsewhere in its photo.
  auto cache = container.read(faceCropCacheProvider);
  const FacePhoto photos[] = {facePhoto(QColor(0xe8, 0xb9, 0x96), QColor(0x6f, 0x9f, 0xc9), 120, 110),
                              facePhoto(QColor(0x9c, 0x6b, 0x4a), QColor(0xd9, 0xc2, 0x7a), 330, 230),
                              facePhoto(QColor(0xf1, 0xcf, 0xb4), QColor(0x7b, 0xa3, 0x6f), 400, 90),
                              facePhoto(QColor(0xc6, 0x8e, 0x66), QColor(0xb8, 0x8a, 0xc4), 90, 280)};
  const char* names[] = {"ada", "cy", "dot", "eve"};
  for (size_t i = 0; i < 4; ++i) {
    auto crop = people::cropFace(photos[i].jpeg, photos[i].face);
    ASSERT_TRUE(crop) << i;
    cache->put(std::string("face-") + names[i], std::make_shared<const Bytes>(std::move(*crop)));
  }
  FaceAvatarSource::setContainer(&container);
  library.albums.create("Rome");
  AlbumsScreenModel model(container);
  ASSERT_TRUE(spinUntil([&] { return model.tiles().size() == 1; }));
  ASSERT_TRUE(feeds.people.give);
  feeds.people.give(peopleNamed({"ada", "cy", "dot", "eve", "fay"}));
  auto* map = qobject_cast<MapCoverSource*>(model.mapCover());
  ASSERT_NE(map, nullptr);
  // Photos in Europe, North America and Japan: the busiest places get the dots.
  auto points = std::make_shared<MapPoints>();
  auto spot = [&](const char* name, double lat, double lon, int n) {
    for (int i = 0; i < n; ++i)
      points->add(std::string(name) + std::to_string(i), lat, lon);
  };
  spot("bonn", 50.73, 7.09, 40);
  spot("rome", 41.90, 12.49, 12);
  spot("lisbon", 38.72, -9.14, 5);
  spot("newyork", 40.71, -74.0, 9);
  spot("sf", 37.77, -122.42, 3);
  spot("tokyo", 35.68, 139.69, 7);
  spot("cape", -33.92, 18.42, 2);
  map->setClusters(std::make_shared<const ClusterIndex>(ClusterIndex::build(points)));
  QQuickWindow* window = show(model, 800, 420);
  ASSERT_TRUE(window);
  ASSERT_TRUE(spinUntil([&] { return hasCover(model, "/people") && hasCover(model, "/map"); }));
  ui_.settle(30);
  QQuickItem* people = findShownItem(window, QStringLiteral("peopleCover"));
  ASSERT_NE(people, nullptr);
  QQuickItem* mapItem = findShownItem(window, QStringLiteral("mapCover"));
  ASSERT_NE(mapItem, nullptr);
  // The header's height, known before its rows are laid out, ends where its last tile does.
  const auto headerEndsAtItsLastTile = [&] {
    QQuickItem* header = findShownItem(window, QStringLiteral("libraryHeader"));
    QQuickItem* last = findShownItem(window, QStringLiteral("smallTile-Trash"));
    ASSERT_TRUE(header && last);
    EXPECT_DOUBLE_EQ(header->height(),
                     last->mapRectToItem(header, QRectF(0, 0, last->width(), last->height())).bottom());
  };
  headerEndsAtItsLastTile();
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-header-covers");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The narrow layout: two covers a row.
  window->resize(420, 640);
  ui_.settle(30);
  headerEndsAtItsLastTile();
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-header-covers-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // New facts change their tiles in place: the faces, the map and the trash tile are not made again.
  const QPointer<QQuickItem> keptPeople(people), keptMap(mapItem),
      keptTrash(findShownItem(window, QStringLiteral("smallTile-Trash")));
  ASSERT_TRUE(keptTrash);
  model.setHeaderFacts(3, std::string("newest"));
  ui_.settle(30);
  EXPECT_TRUE(keptPeople && keptMap && keptTrash);
  EXPECT_EQ(findShownItem(window, QStringLiteral("peopleCover")), keptPeople.data());
  EXPECT_EQ(findShownItem(window, QStringLiteral("mapCover")), keptMap.data());
  EXPECT_EQ(findShownItem(window, QStringLiteral("smallTile-Trash")), keptTrash.data());
  const QVariant trash = keptTrash ? keptTrash->property("tile") : QVariant();
  const QVariant trashTile = trash.canConvert<QJSValue>() ? trash.value<QJSValue>().toVariant() : trash;
  EXPECT_EQ(trashTile.toMap().value("badge").toString(), "3");
  EXPECT_EQ(coverOf(model, "Calendar"), "newest");
  FaceAvatarSource::setContainer(nullptr);
}

TEST_F(AlbumsScreenTest, EmptyLibraryAndAFolderView) {
  AlbumsScreenModel empty(library.container);
  ASSERT_TRUE(spinUntil([&] { return empty.phase() == "grid"; }));
  ASSERT_TRUE(show(empty, 420, 700));
  ui_.settle(20);
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "albums-screen-empty-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  const auto trips = library.albums.create("Trips");
  library.albums.create("Rome", "album", trips);
  library.albums.create("Paris", "album", trips);
  AlbumsScreenModel folder(library.container, trips);
  ASSERT_TRUE(spinUntil([&] { return folder.tiles().size() == 2; }));
  EXPECT_EQ(titles(folder), (QStringList{"Paris", "Rome"}));
  EXPECT_EQ(folder.title(), "Trips");
  EXPECT_FALSE(folder.topLevel());
}

}  // namespace
}  // namespace ombrel
