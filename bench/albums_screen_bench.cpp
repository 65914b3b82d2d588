// The albums screen ("/albums") on the software renderer over a real keyed index, its covers' thumbnails
// in the disk cache (the memory map empty, as after a start).
// 1. 2,000 albums: from opening the screen (its model made, its queries run, the screen loaded) in a window
//    already up, to the frame in which every visible cover shows its picture; against the sorted-albums
//    query (the same rows read on the database thread and sorted by name) plus reading and decoding those
//    covers one by one at the size they are shown. Rounds take turns, each with a fresh cache and model;
//    medians are compared by wall time and by the process's CPU-seconds; target at most 1.5. The peer draws
//    nothing, so beside it a fairer one also shows what it decoded: the same covers as plain images with a
//    title each, made in the same window and drawn in one frame. Beside those, the floor: the least any
//    screen could do to show the same covers in this window (the peer's work, then the covers alone in a
//    bare grid of ours' shape, two frames), as QML images and as scene-graph nodes; ours against it and
//    it against the peer. And the floor that shows what the screen shows: the covers where ours showed
//    them, each tile's title and count as plain texts, the header's tiles' pictures and labels. Beside that,
//    the same opening again in one session's container, which keeps what an opening before read, against the
//    same peer.
// 2. 5,000 albums scrolled from top to bottom at 3,000 px/s in 16 ms frames: the peak resident memory while
//    scrolling against the memory at its start plus the bounds of the thumbnail caches (memory map and
//    decoded pictures) plus 30 MiB.
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "bench/frame_timing.h"
#include "bench/machine_load.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/theme/theme.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/data/album_providers.h"
#include "features/albums/data/album_sort.h"
#include "features/albums/screens/albums_screen_model.h"
#include "features/folder_import/control/import_controller.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/thumbs/fetcher_thumb_source.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_opener.h"
#include "features/map/providers/map_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using bench::frame;
using bench::Frames;
using bench::SteppedDriver;
using sync::db::DbContext;
using sync::db::DbValue;

constexpr int kFirstScreenAlbums = 2000;
constexpr int kScrolledAlbums = 5000;
constexpr int kFilesPerAlbum = 3;
constexpr int kRounds = 5;

// The app's window while the session starts: up and painted before the route opens.
const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  id: root
  width: 1200; height: 800; visible: true; color: Theme.surface
  Loader {
    id: loader
    objectName: "loader"
    anchors.fill: parent
    function open(model) { setSource("qrc:/qt/qml/Ombrel/Albums/qml/AlbumsScreen.qml", {model: model}) }
    function close() { source = ""; sourceComponent = null }
    // The fairer peer's frame: each decoded cover as a plain image above its title.
    function openPlain(covers) { setSource("", {}); sourceComponent = plain; item.covers = covers }
    // The floor's frame: each cover a plain image at its cell in a bare grid, nothing else.
    property var floorCovers: []
    property rect floorArea
    function openFloor(covers, area) { floorCovers = covers; floorArea = area; sourceComponent = floor }
    // The floor that shows what the screen shows: covers, each tile's two lines and the header's row.
    property var floorTexts: []
    property var floorHeader: []
    property var floorSmall: []
    function openShown(covers, texts, header, small) {
      floorCovers = covers; floorTexts = texts; floorHeader = header; floorSmall = small; sourceComponent = shown
    }
  }
  Component {
    id: shown
    Item {
      Repeater {
        model: loader.floorCovers
        Image {
          required property var modelData
          x: modelData.x; y: modelData.y; width: modelData.width; height: modelData.height
          fillMode: Image.PreserveAspectCrop; smooth: false; cache: false
          source: "image://plaincovers/" + modelData.id
        }
      }
      // The header's large tiles: a plain item of the tile's size, its picture and its label.
      Repeater {
        model: loader.floorHeader
        Item {
          required property var modelData
          x: modelData.x; y: modelData.y; width: modelData.width; height: modelData.height
          Image {
            anchors.fill: parent
            visible: modelData.picture !== ""
            fillMode: Image.PreserveAspectCrop; smooth: false; cache: false
            source: modelData.picture !== "" ? "image://plaincovers/" + modelData.picture : ""
          }
          Text {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            anchors.leftMargin: 12; anchors.rightMargin: 12; anchors.bottomMargin: 8
            textFormat: Text.PlainText
            text: modelData.label
            font: Theme.titleSmall
            color: modelData.shaded ? "white" : Theme.onSurface
            elide: Text.ElideRight
          }
        }
      }
      // The header's small tiles: their labels, without their icons.
      Repeater {
        model: loader.floorSmall
        Text {
          required property var modelData
          x: modelData.x; y: modelData.y; width: modelData.width
          horizontalAlignment: Text.AlignHCenter
          textFormat: Text.PlainText
          text: modelData.text
          font: Theme.labelMedium
          color: Theme.onSurface
          elide: Text.ElideRight
        }
      }
      // Each tile's title and count, one line each, in the tile's fonts.
      Repeater {
        model: loader.floorTexts
        Text {
          required property var modelData
          x: modelData.x; y: modelData.y; width: modelData.width
          textFormat: Text.PlainText
          text: modelData.text
          font: modelData.title ? Theme.titleSmall : Theme.bodySmall
          color: modelData.title ? Theme.onSurface : Theme.onSurfaceVariant
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
    }
  }
  Component {
    id: floor
    Item {
      Item {
        x: loader.floorArea.x; y: loader.floorArea.y
        width: loader.floorArea.width; height: loader.floorArea.height
        Repeater {
          model: loader.floorCovers
          Image {
            required property var modelData
            x: modelData.x; y: modelData.y; width: modelData.side; height: modelData.side
            // Pixel for pixel, as the screen's covers are drawn.
            fillMode: Image.PreserveAspectCrop; smooth: false; cache: false
            source: "image://plaincovers/" + modelData.id
          }
        }
      }
    }
  }
  Component {
    id: plain
    Flow {
      property var covers: []
      spacing: 12
      Repeater {
        model: parent.covers
        Column {
          required property var modelData
          Image { width: modelData.width; height: modelData.width; fillMode: Image.PreserveAspectCrop
                  cache: false; source: "image://plaincovers/" + modelData.id }
          Text { width: modelData.width; text: modelData.id; elide: Text.ElideRight }
        }
      }
    }
  }
}
)";

// The fairer peer's pictures, already decoded, handed to its images as they are.
class PlainCovers : public QQuickImageProvider {
 public:
  PlainCovers() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize&) override {
    QMutexLocker lock(&mutex);
    const QImage image = images.value(id);
    if (size) *size = image.size();
    return image;
  }
  QMutex mutex;
  QHash<QString, QImage> images;
};
PlainCovers* plainCovers = nullptr;

// A few pictures shared by every cover.
std::vector<std::shared_ptr<const Bytes>> fewPictures() {
  std::vector<std::shared_ptr<const Bytes>> pictures;
  for (int i = 0; i < 16; ++i) {
    QImage image(256, 192, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 22, 120, 210));
    QPainter painter(&image);
    painter.fillRect(0, 120, 256, 72, QColor::fromHsv((i * 22 + 120) % 360, 140, 140));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    pictures.push_back(std::make_shared<const Bytes>(data.begin(), data.end()));
  }
  return pictures;
}

// A library of `albums` top-level albums of three photos each, every photo's small thumbnail in the disk
// cache.
struct AlbumsLibrary {
  explicit AlbumsLibrary(int albums) {
    db->call([&](DbContext& context) {
      context.transaction([&] {
        for (int a = 0; a < albums; ++a) {
          const std::string album = "a" + std::to_string(a);
          context.execute("INSERT INTO collections (id, created_hlc, kind, name) VALUES (?, 'h', 'album', ?)",
                          {DbValue(album), DbValue("Album " + std::to_string(a))});
          for (int f = 0; f < kFilesPerAlbum; ++f) {
            const std::string file = album + "-f" + std::to_string(f);
            context.execute(
                "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
                "'image', ?)",
                {DbValue(file), DbValue(int64_t{1'600'000'000'000} + int64_t(a) * 86'400'000 + f)});
            context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                            {DbValue(file), DbValue(album)});
          }
        }
      });
      context.execute("ANALYZE");
    });
    const auto pictures = fewPictures();
    library::ThumbCache warm(cacheDir.path(), library::kDefaultCacheLimitBytes);
    for (int a = 0; a < albums; ++a)
      for (int f = 0; f < kFilesPerAlbum; ++f)
        warm.put("a" + std::to_string(a) + "-f" + std::to_string(f), ThumbKind::small,
                 pictures[(a * kFilesPerAlbum + f) % pictures.size()]);
  }

  std::shared_ptr<crypto::LibraryKeys> keys = std::make_shared<crypto::LibraryKeys>(
      "lib-1", crypto::GuardedKey::random(32), crypto::GuardedKey::random(32), Bytes(32, 7),
      crypto::GuardedKey::random(32));
  crypto::SodiumSyncCrypto crypto{*keys};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  storage::MemoryObjectStore store;
  testing::TempDir cacheDir;
};

// The library's container as the session makes it: its queries not run, nothing read yet.
std::unique_ptr<ProviderContainer> libraryContainer(AlbumsLibrary& library) {
  return std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      libraryKeysProvider.overrideWithValue(library.keys), databaseProvider.overrideWithValue(library.db),
      opWriterProvider.overrideWithValue(std::shared_ptr<sync::OpWriter>()),
      drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
      folder_import::watchedFoldersProvider.overrideWithValue(
          std::shared_ptr<folder_import::WatchedFolders>()),
      timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>())});
}

// What one opening of the screen uses, made afresh: the thumbnail cache read from disk (memory empty),
// its fetcher and source, and a container whose queries have not run; or, for a later opening in one
// session, the session's container, which keeps what it read before.
struct Session {
  explicit Session(AlbumsLibrary& library, ProviderContainer* kept = nullptr)
      : cache(library.cacheDir.path(), library::kDefaultCacheLimitBytes),
        opener(*library.db, library.crypto),
        fetcher(library.store, cache, opener),
        own(kept ? nullptr : libraryContainer(library)),
        container(kept ? *kept : *own) {
    cache.ensureLoaded();
    ThumbLoader::setSource(std::make_shared<library::FetcherThumbSource>(
        cache, fetcher, [](std::string_view) { return false; }));
  }
  ~Session() { ThumbLoader::setSource(nullptr); }

  library::ThumbCache cache;
  library::ThumbOpener opener;
  library::ThumbFetcher fetcher;
  std::unique_ptr<ProviderContainer> own;
  ProviderContainer& container;
};

struct Window {
  explicit Window(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Albums.qml")));
    root.reset(component.create());
    window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    loader = root ? root->findChild<QObject*>(QStringLiteral("loader")) : nullptr;
  }
  QQuickItem* grid() const {
    auto* screen = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    return screen ? screen->findChild<QQuickItem*>(QStringLiteral("albumsGrid")) : nullptr;
  }
  std::unique_ptr<QObject> root;
  QQuickWindow* window = nullptr;
  QObject* loader = nullptr;
};

// The covers inside the grid's viewport, header's included: their files and pixel widths, and whether
// every one shows its picture.
struct Shown {
  std::vector<std::pair<std::string, int>> covers;
  bool all = false;
  // Of those, the ones whose picture is late: their shimmer shows.
  int shimmering = 0;
};

// The view's delegates are its items' visual children, not their object children.
void thumbsUnder(QQuickItem* item, std::vector<ThumbLoader*>& out) {
  for (auto* thumb : item->findChildren<ThumbLoader*>(Qt::FindDirectChildrenOnly))
    out.push_back(thumb);
  for (auto* child : item->childItems())
    thumbsUnder(child, out);
}

std::vector<ThumbLoader*> thumbsOf(QQuickItem* grid) {
  std::vector<ThumbLoader*> thumbs;
  if (grid) thumbsUnder(grid, thumbs);
  return thumbs;
}

Shown visibleCovers(QQuickItem* grid) {
  Shown shown;
  if (!grid) return shown;
  shown.all = true;
  for (auto* thumb : thumbsOf(grid)) {
    auto* item = qobject_cast<QQuickItem*>(thumb->parent());
    if (!item || !item->isVisible() || item->width() <= 0 || thumb->fileId().isEmpty()) continue;
    const QRectF area = item->mapRectToItem(grid, QRectF(0, 0, item->width(), item->height()));
    if (area.bottom() <= 0 || area.top() >= grid->height()) continue;
    shown.all = shown.all && thumb->state() == ThumbLoader::Picture;
    shown.shimmering += thumb->shimmers() ? 1 : 0;
    shown.covers.emplace_back(thumb->fileId().toStdString(), thumb->pixelWidth());
  }
  shown.all = shown.all && !shown.covers.empty();
  return shown;
}

// Events handled for a while, the thread asleep between them.
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Lets the window paint at rest for a while, as the app's does before the route opens.
void idle(Window& window, SteppedDriver& driver, int ms) {
  Frames frames;
  QElapsedTimer waiting;
  waiting.start();
  while (waiting.elapsed() < ms) {
    frame(window.window, driver, frames);
    QThread::msleep(16);
  }
}

// Until the next event: a query's rows or a picture from the fetcher's threads; the thread sleeps
// meanwhile. The heartbeat timer in main wakes it when nothing else comes.
void awaitWork() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The calling thread's own CPU-seconds so far.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The renders the window makes of itself between the bench's frames (an update it asked for, handled
// among the events): how many, and the GUI thread's CPU from the update's event to the render's end.
class RendersBetween : public QObject {
 public:
  explicit RendersBetween(QQuickWindow* window) : window_(window) {
    window->installEventFilter(this);
    done_ = connect(
        window, &QQuickWindow::afterRendering, this,
        [this] {
          if (started_ < 0) return;
          cpu += threadCpuSeconds() - started_;
          started_ = -1;
          ++count;
        },
        Qt::DirectConnection);
  }
  ~RendersBetween() override {
    window_->removeEventFilter(this);
    disconnect(done_);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && !inFrame) started_ = threadCpuSeconds();
    return false;
  }
  bool inFrame = false;
  int count = 0;
  double cpu = 0;

 private:
  QQuickWindow* window_;
  QMetaObject::Connection done_;
  double started_ = -1;
};

// Where the albums grid lies in the window and how its cells are cut: the floor shows its covers in a
// bare grid of that shape.
struct GridShape {
  QRectF area;
  int columns = 1;
  double cellWidth = 0, cellHeight = 0;
};

GridShape shapeOf(QQuickItem* grid) {
  GridShape shape;
  if (!grid) return shape;
  shape.area = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
  shape.columns = std::max(1, grid->property("columns").toInt());
  shape.cellWidth = grid->property("cellWidth").toDouble();
  shape.cellHeight = grid->property("cellHeight").toDouble();
  return shape;
}

// What ours showed in its last frame, where, read after the opening was counted: the floor that shows
// what the screen shows puts the same things at the same places.
struct ScreenLayout {
  struct Cover {
    std::string id;
    int pixelWidth = 0;
    QRectF rect;
  };
  struct Tile {
    int index = 0;
    Cover cover;
    QRectF title, detail;
    // The count line as ours wrote it: the floor does not count an album's photos.
    QString detailText;
  };
  struct HeaderTile {
    QRectF rect;
    QString label;
    bool shaded = false;
    std::optional<Cover> cover;
    // The map tile's picture, painted before the floor's opening: the floor shows it ready.
    QImage map;
  };
  struct Label {
    QRectF rect;
    QString text;
  };
  std::vector<Tile> tiles;
  std::vector<HeaderTile> header;
  // The header's small tiles' labels.
  std::vector<Label> small;
};

void itemsNamed(QQuickItem* item, const QString& prefix, std::vector<QQuickItem*>& out) {
  if (item->objectName().startsWith(prefix)) out.push_back(item);
  for (auto* child : item->childItems())
    itemsNamed(child, prefix, out);
}

std::optional<ScreenLayout::Cover> coverUnder(QQuickItem* item) {
  std::vector<ThumbLoader*> thumbs;
  thumbsUnder(item, thumbs);
  for (auto* thumb : thumbs) {
    auto* picture = qobject_cast<QQuickItem*>(thumb->parent());
    if (!picture || !picture->isVisible() || thumb->fileId().isEmpty()) continue;
    return ScreenLayout::Cover{thumb->fileId().toStdString(), thumb->pixelWidth(),
                               picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()))};
  }
  return std::nullopt;
}

ScreenLayout layoutOf(QQuickItem* grid) {
  ScreenLayout layout;
  if (!grid) return layout;
  const QRectF view = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
  auto inView = [&view](QQuickItem* item) {
    return item->isVisible() && item->width() > 0 &&
           view.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
  };
  std::vector<QQuickItem*> tiles, headerTiles, smallTiles;
  itemsNamed(grid, QStringLiteral("albumTile"), tiles);
  itemsNamed(grid, QStringLiteral("coverTile-"), headerTiles);
  itemsNamed(grid, QStringLiteral("smallTile-"), smallTiles);
  // A small tile's label: its text item whose text is the tile's name.
  for (auto* tile : smallTiles) {
    if (!inView(tile)) continue;
    const QString label = tile->objectName().mid(QStringLiteral("smallTile-").size());
    std::vector<QQuickItem*> all;
    itemsNamed(tile, QString(), all);
    for (auto* item : all)
      if (item->property("text").toString() == label && item->metaObject()->indexOfProperty("elide") >= 0)
        layout.small.push_back({item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), label});
  }
  for (auto* tile : tiles) {
    auto* title = tile->findChild<QQuickItem*>(QStringLiteral("albumTileTitle"));
    if (!inView(tile) || !title || !title->parentItem()) continue;
    ScreenLayout::Tile shown;
    shown.index = tile->property("tileIndex").toInt();
    if (auto cover = coverUnder(tile)) shown.cover = *cover;
    shown.title = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    // The count line is the title's sibling text.
    for (auto* line : title->parentItem()->childItems()) {
      if (line == title || !line->metaObject()->inherits(title->metaObject())) continue;
      shown.detail = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
      shown.detailText = line->property("text").toString();
    }
    layout.tiles.push_back(shown);
  }
  std::sort(layout.tiles.begin(), layout.tiles.end(),
            [](const auto& a, const auto& b) { return a.index < b.index; });
  for (auto* tile : headerTiles) {
    if (!inView(tile)) continue;
    ScreenLayout::HeaderTile shown;
    shown.rect = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    shown.label = tile->objectName().mid(QStringLiteral("coverTile-").size());
    shown.shaded = tile->property("shaded").toBool();
    shown.cover = coverUnder(tile);
    auto* map = tile->findChild<QQuickPaintedItem*>(QStringLiteral("mapCover"));
    if (map && tile->property("hasCover").toBool()) {
      const double ratio = tile->window() ? tile->window()->devicePixelRatio() : 1;
      shown.map = QImage(QSize(std::ceil(map->width() * ratio), std::ceil(map->height() * ratio)),
                         QImage::Format_ARGB32_Premultiplied);
      shown.map.setDevicePixelRatio(ratio);
      shown.map.fill(Qt::transparent);
      QPainter painter(&shown.map);
      map->paint(&painter);
    }
    layout.header.push_back(shown);
  }
  return layout;
}

// One opening: the cost to the frame with every visible cover, and what that frame showed.
struct Opening {
  bench::Cost cost;
  // The part of the CPU-seconds spent on the GUI thread.
  double guiCpu = 0;
  // That part by what the GUI thread was doing: making the model, loading the screen (its QML made),
  // stepping and rendering frames, handling what came between frames (the model's rows, pictures, timers),
  // and the bench's own look for the covers shown.
  double modelCpu = 0, loadCpu = 0, framesCpu = 0, eventsCpu = 0, lookCpu = 0;
  // The frames' part by stage: the step, its events and the polish (where a view makes its delegates) up
  // to the animations' end; the scene graph's sync; its render; and what follows (the grab's copy).
  double polishCpu = 0, syncCpu = 0, renderCpu = 0, afterCpu = 0;
  // Of what came between frames, the window's own renders.
  int rendersBetween = 0;
  double rendersBetweenCpu = 0;
  Shown shown;
  size_t frames = 0;
  // The most covers shimmering at once: the ones later than the shimmer's wait.
  int shimmered = 0;
  GridShape grid;
  ScreenLayout layout;
};

std::optional<Opening> openOnce(AlbumsLibrary& library, Window& window, SteppedDriver& driver,
                                ProviderContainer* kept = nullptr) {
  Session session(library, kept);
  idle(window, driver, 200);
  Opening opening;
  Frames frames;
  bench::CostMeter meter;
  const double guiCpuBefore = threadCpuSeconds();
  double at = guiCpuBefore;
  // Charges the GUI thread's CPU since the last charge to `to`.
  auto charge = [&at](double& to) {
    const double now = threadCpuSeconds();
    to += now - at;
    at = now;
  };
  auto model = std::make_unique<AlbumsScreenModel>(session.container);
  charge(opening.modelCpu);
  QMetaObject::invokeMethod(window.loader, "open",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(model.get())));
  charge(opening.loadCpu);
  // Each stage's signal charges the CPU since the one before to that stage.
  // Only inside the bench's frames: a render between them (an update handled among the events) stays
  // with the events.
  double stageAt = 0;
  bool inFrame = false;
  auto stage = [&stageAt, &inFrame](double& to) {
    if (!inFrame) return;
    const double now = threadCpuSeconds();
    to += now - stageAt;
    stageAt = now;
  };
  const QList<QMetaObject::Connection> stages{
      QObject::connect(
          window.window, &QQuickWindow::afterAnimating, window.window, [&] { stage(opening.polishCpu); },
          Qt::DirectConnection),
      QObject::connect(
          window.window, &QQuickWindow::afterSynchronizing, window.window, [&] { stage(opening.syncCpu); },
          Qt::DirectConnection),
      QObject::connect(
          window.window, &QQuickWindow::afterRendering, window.window, [&] { stage(opening.renderCpu); },
          Qt::DirectConnection)};
  RendersBetween between(window.window);
  for (int i = 0; i < 3000 && !opening.shown.all; ++i) {
    stageAt = threadCpuSeconds();
    inFrame = between.inFrame = true;
    frame(window.window, driver, frames);
    stage(opening.afterCpu);
    inFrame = between.inFrame = false;
    charge(opening.framesCpu);
    opening.shown = visibleCovers(window.grid());
    opening.shimmered = std::max(opening.shimmered, opening.shown.shimmering);
    charge(opening.lookCpu);
    if (!opening.shown.all) awaitWork();
    charge(opening.eventsCpu);
  }
  opening.cost = meter.stop();
  opening.guiCpu = threadCpuSeconds() - guiCpuBefore;
  for (const auto& connection : stages)
    QObject::disconnect(connection);
  opening.grid = shapeOf(window.grid());
  if (opening.shown.all) opening.layout = layoutOf(window.grid());
  opening.rendersBetween = between.count;
  opening.rendersBetweenCpu = between.cpu;
  opening.frames = frames.ms.size();
  const bool shown = opening.shown.all;
  if (!shown) {
    std::fprintf(stderr, "the albums screen never showed every visible cover (%zu covers, %zu frames)\n",
                 opening.shown.covers.size(), opening.frames);
    std::fprintf(stderr, "  screen status %d, grid %s, phase %s, %d albums\n",
                 window.loader->property("status").toInt(), window.grid() ? "made" : "none",
                 qPrintable(model->phase()), int(model->tiles().size()));
    if (auto* grid = window.grid())
      for (auto* thumb : thumbsOf(grid))
        std::fprintf(stderr, "  %s: state %d\n", qPrintable(thumb->fileId()), int(thumb->state()));
  }
  QMetaObject::invokeMethod(window.loader, "close");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (!shown) return std::nullopt;
  return opening;
}

// The peer: the albums read and sorted by name, then each visible cover read from a fresh disk cache and
// decoded at the size it is shown.
bench::Cost peerOnce(AlbumsLibrary& library, const Shown& shown) {
  library::ThumbCache fresh(library.cacheDir.path(), library::kDefaultCacheLimitBytes);
  fresh.ensureLoaded();
  // What the screen set going on other threads has ended before the peer is charged its CPU-seconds.
  settle(300);
  bench::CostMeter meter;
  auto rows = library.db->call([&](DbContext& context) {
    return context.selectRows(library.db->collections(),
                              sync::db::Condition{"\"kind\" IN ('album', 'source') AND \"deleted_hlc\" IS "
                                                  "NULL AND \"created_hlc\" <> '' ORDER BY rowid",
                                                  {}});
  });
  auto sorted = sortCollections(rows, AlbumSort::name, {}, nullptr);
  if (sorted.size() != size_t(kFirstScreenAlbums))
    std::fprintf(stderr, "the peer read %zu albums\n", sorted.size());
  for (const auto& [id, width] : shown.covers) {
    const auto bytes = fresh.read(id, ThumbKind::small);
    if (!bytes) continue;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<qsizetype>(bytes->size()));
    (void)ThumbLoader::decodeAt(data, ThumbLoader::decodeSide(width), ThumbLoader::Cover);
  }
  return meter.stop();
}

// The fairer peer: the peer's work, then what it decoded shown in the window, to its first frame.
bench::Cost drawnPeerOnce(AlbumsLibrary& library, const Shown& shown, Window& window, SteppedDriver& driver) {
  library::ThumbCache fresh(library.cacheDir.path(), library::kDefaultCacheLimitBytes);
  fresh.ensureLoaded();
  settle(300);
  {
    QMutexLocker lock(&plainCovers->mutex);
    plainCovers->images.clear();
  }
  Frames frames;
  bench::CostMeter meter;
  auto rows = library.db->call([&](DbContext& context) {
    return context.selectRows(library.db->collections(),
                              sync::db::Condition{"\"kind\" IN ('album', 'source') AND \"deleted_hlc\" IS "
                                                  "NULL AND \"created_hlc\" <> '' ORDER BY rowid",
                                                  {}});
  });
  auto sorted = sortCollections(rows, AlbumSort::name, {}, nullptr);
  QVariantList covers;
  for (const auto& [id, width] : shown.covers) {
    const auto bytes = fresh.read(id, ThumbKind::small);
    if (!bytes) continue;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<qsizetype>(bytes->size()));
    const QImage image = ThumbLoader::decodeAt(data, ThumbLoader::decodeSide(width), ThumbLoader::Cover);
    {
      QMutexLocker lock(&plainCovers->mutex);
      plainCovers->images.insert(QString::fromStdString(id), image);
    }
    covers.append(QVariantMap{{"id", QString::fromStdString(id)}, {"width", width}});
  }
  QMetaObject::invokeMethod(window.loader, "openPlain", Q_ARG(QVariant, QVariant(covers)));
  frame(window.window, driver, frames);
  const bench::Cost cost = meter.stop();
  if (sorted.size() != size_t(kFirstScreenAlbums))
    std::fprintf(stderr, "the peer read %zu albums\n", sorted.size());
  QMetaObject::invokeMethod(window.loader, "close");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return cost;
}

// The floor's scene-graph form: one item holding one image node per cover, made in C++, no QML.
class CoverNodes : public QQuickItem {
 public:
  struct Cover {
    QImage image;
    QRectF rect;
  };
  CoverNodes(QQuickItem* parent, std::vector<Cover> covers) : QQuickItem(parent), covers_(std::move(covers)) {
    setFlag(ItemHasContents);
  }

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    if (old) return old;
    auto* root = new QSGNode;
    for (const auto& cover : covers_) {
      auto* node = window()->createImageNode();
      node->setTexture(window()->createTextureFromImage(cover.image));
      node->setOwnsTexture(true);
      node->setFiltering(QSGTexture::Nearest);
      // Cropped to its cell's shape about the centre, as the cover's image shows it.
      const QSizeF size = cover.image.size();
      const double scale = std::min(size.width() / cover.rect.width(), size.height() / cover.rect.height());
      const QSizeF crop = cover.rect.size() * scale;
      node->setSourceRect(
          QRectF(QPointF((size.width() - crop.width()) / 2, (size.height() - crop.height()) / 2), crop));
      node->setRect(cover.rect);
      root->appendChildNode(node);
    }
    return root;
  }

 private:
  std::vector<Cover> covers_;
};

// What the least screen's opening cost, in all and by part: each part's wall time and the GUI thread's
// CPU-seconds in it.
struct FloorRun {
  bench::Cost cost;
  bench::Cost read, decode, make, first, second;
};

// Wall time and GUI-thread CPU between marks, charged to a floor's parts.
class PhaseClock {
 public:
  // Charges the wall time and GUI-thread CPU since the last mark to `to`.
  void mark(bench::Cost& to) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = threadCpuSeconds();
    to.wall += std::chrono::duration<double>(wall - wallAt_).count();
    to.cpu += cpu - cpuAt_;
    wallAt_ = wall;
    cpuAt_ = cpu;
  }

 private:
  std::chrono::steady_clock::time_point wallAt_ = std::chrono::steady_clock::now();
  double cpuAt_ = threadCpuSeconds();
};

// The peer's read: the live albums, sorted by name.
std::vector<sync::db::CollectionRow> sortedAlbums(AlbumsLibrary& library) {
  auto rows = library.db->call([&](DbContext& context) {
    return context.selectRows(library.db->collections(),
                              sync::db::Condition{"\"kind\" IN ('album', 'source') AND \"deleted_hlc\" IS "
                                                  "NULL AND \"created_hlc\" <> '' ORDER BY rowid",
                                                  {}});
  });
  return sortCollections(rows, AlbumSort::name, {}, nullptr);
}

// A cover read from `cache` and decoded as the peer decodes it; null where it is not there.
QImage decodeCover(library::ThumbCache& cache, const std::string& id, int pixelWidth) {
  const auto bytes = cache.read(id, ThumbKind::small);
  if (!bytes) return {};
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                  static_cast<qsizetype>(bytes->size()));
  return ThumbLoader::decodeAt(data, ThumbLoader::decodeSide(pixelWidth), ThumbLoader::Cover);
}

// A floor's disk cache, opened afresh, with the machine settled and no covers shown before its count.
std::unique_ptr<library::ThumbCache> freshFloorCache(AlbumsLibrary& library) {
  auto fresh =
      std::make_unique<library::ThumbCache>(library.cacheDir.path(), library::kDefaultCacheLimitBytes);
  fresh->ensureLoaded();
  settle(300);
  QMutexLocker lock(&plainCovers->mutex);
  plainCovers->images.clear();
  return fresh;
}

// A floor's two frames, stepped and grabbed as ours are, and the end of its count.
void finishFloor(FloorRun& run, bench::CostMeter& meter, PhaseClock& clock, Window& window,
                 SteppedDriver& driver, Frames& frames, size_t albumsRead) {
  frame(window.window, driver, frames);
  clock.mark(run.first);
  frame(window.window, driver, frames);
  clock.mark(run.second);
  run.cost = meter.stop();
  if (albumsRead != size_t(kFirstScreenAlbums))
    std::fprintf(stderr, "the floor read %zu albums\n", albumsRead);
}

void closeFloor(Window& window) {
  QMetaObject::invokeMethod(window.loader, "close");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The floor: the least any screen could do to show the same result in this window, in two frames as
// the bench steps and grabs them (ours takes two to four). The peer's query and sort, the same covers read
// from a fresh disk cache and decoded the same way on the GUI thread, then shown at their cells in a bare
// grid of our grid's place, size and columns (QML images from a component the window already compiled, or one
// item of image nodes), and two frames stepped and grabbed as ours are. No model, controller, header, titles,
// clip, shimmer or fade; no QML file loaded.
FloorRun floorOnce(AlbumsLibrary& library, const Shown& shown, const GridShape& shape, Window& window,
                   SteppedDriver& driver, bool nodes) {
  auto cache = freshFloorCache(library);
  library::ThumbCache& fresh = *cache;
  FloorRun run;
  Frames frames;
  bench::CostMeter meter;
  PhaseClock clock;
  auto mark = [&](bench::Cost& to) { clock.mark(to); };
  auto sorted = sortedAlbums(library);
  mark(run.read);
  std::vector<CoverNodes::Cover> covers;
  std::vector<QString> ids;
  for (const auto& [id, width] : shown.covers) {
    QImage image = decodeCover(fresh, id, width);
    if (image.isNull()) continue;
    const int cell = int(covers.size());
    const double side = width / window.window->devicePixelRatio();
    const QRectF rect(shape.area.x() + (cell % shape.columns) * shape.cellWidth + 6,
                      shape.area.y() + (cell / shape.columns) * shape.cellHeight + 6, side, side);
    covers.push_back({std::move(image), rect});
    ids.push_back(QString::fromStdString(id));
  }
  mark(run.decode);
  std::unique_ptr<CoverNodes> item;
  if (nodes) {
    item = std::make_unique<CoverNodes>(window.window->contentItem(), std::move(covers));
  } else {
    QVariantList cells;
    {
      QMutexLocker lock(&plainCovers->mutex);
      for (size_t i = 0; i < covers.size(); ++i) {
        plainCovers->images.insert(ids[i], covers[i].image);
        const QRectF rect = covers[i].rect.translated(-shape.area.topLeft());
        cells.append(QVariantMap{{"id", ids[i]}, {"x", rect.x()}, {"y", rect.y()}, {"side", rect.width()}});
      }
    }
    QMetaObject::invokeMethod(window.loader, "openFloor", Q_ARG(QVariant, QVariant(cells)),
                              Q_ARG(QVariant, QVariant(shape.area)));
  }
  mark(run.make);
  finishFloor(run, meter, clock, window, driver, frames, sorted.size());
  item.reset();
  closeFloor(window);
  return run;
}

// The floor that shows what the screen shows: the floor's work, its covers at the places ours showed them
// (QML images or image nodes), then per tile its title, from the floor's own sorted rows, and its count
// line as plain texts in the tile's fonts, and the header's large tiles as plain items of their size
// holding their pictures, decoded the same way (the map's painted before), and their labels, and the
// small tiles' labels. Still no model, controller, icons, backgrounds, clip, shade, rounding, shimmer or
// fade; no QML file loaded; the albums' counts are not read.
FloorRun shownFloorOnce(AlbumsLibrary& library, const ScreenLayout& layout, Window& window,
                        SteppedDriver& driver, bool nodes) {
  auto cache = freshFloorCache(library);
  library::ThumbCache& fresh = *cache;
  FloorRun run;
  Frames frames;
  bench::CostMeter meter;
  PhaseClock clock;
  auto mark = [&](bench::Cost& to) { clock.mark(to); };
  auto sorted = sortedAlbums(library);
  mark(run.read);
  auto decode = [&fresh](const ScreenLayout::Cover& cover) {
    return decodeCover(fresh, cover.id, cover.pixelWidth);
  };
  std::vector<CoverNodes::Cover> covers;
  for (const auto& tile : layout.tiles)
    covers.push_back({decode(tile.cover), tile.cover.rect});
  QVariantList header;
  {
    QMutexLocker lock(&plainCovers->mutex);
    for (size_t i = 0; i < layout.header.size(); ++i) {
      const auto& tile = layout.header[i];
      QString picture;
      if (tile.cover || !tile.map.isNull()) {
        picture = QStringLiteral("h%1").arg(i);
        plainCovers->images.insert(picture, tile.cover ? decode(*tile.cover) : tile.map);
      }
      header.append(QVariantMap{{"x", tile.rect.x()},
                                {"y", tile.rect.y()},
                                {"width", tile.rect.width()},
                                {"height", tile.rect.height()},
                                {"picture", picture},
                                {"label", tile.label},
                                {"shaded", tile.shaded}});
    }
  }
  mark(run.decode);
  QVariantList texts;
  for (const auto& tile : layout.tiles) {
    const QString title = size_t(tile.index) < sorted.size() && sorted[tile.index].name()
                              ? QString::fromStdString(*sorted[tile.index].name())
                              : QString();
    texts.append(QVariantMap{{"x", tile.title.x()},
                             {"y", tile.title.y()},
                             {"width", tile.title.width()},
                             {"text", title},
                             {"title", true}});
    texts.append(QVariantMap{{"x", tile.detail.x()},
                             {"y", tile.detail.y()},
                             {"width", tile.detail.width()},
                             {"text", tile.detailText},
                             {"title", false}});
  }
  std::unique_ptr<CoverNodes> item;
  QVariantList cells;
  if (nodes) {
    item = std::make_unique<CoverNodes>(window.window->contentItem(), std::move(covers));
  } else {
    QMutexLocker lock(&plainCovers->mutex);
    for (size_t i = 0; i < covers.size(); ++i) {
      const QString id = QStringLiteral("t%1").arg(i);
      plainCovers->images.insert(id, covers[i].image);
      const QRectF& rect = covers[i].rect;
      cells.append(QVariantMap{
          {"id", id}, {"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}});
    }
  }
  QVariantList small;
  for (const auto& label : layout.small)
    small.append(QVariantMap{
        {"x", label.rect.x()}, {"y", label.rect.y()}, {"width", label.rect.width()}, {"text", label.text}});
  QMetaObject::invokeMethod(window.loader, "openShown", Q_ARG(QVariant, QVariant(cells)),
                            Q_ARG(QVariant, QVariant(texts)), Q_ARG(QVariant, QVariant(header)),
                            Q_ARG(QVariant, QVariant(small)));
  mark(run.make);
  finishFloor(run, meter, clock, window, driver, frames, sorted.size());
  item.reset();
  closeFloor(window);
  return run;
}

bench::Cost median(std::vector<bench::Cost> costs) {
  std::vector<double> wall, cpu;
  for (const auto& cost : costs) {
    wall.push_back(cost.wall);
    cpu.push_back(cost.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return costs.empty() ? bench::Cost{} : bench::Cost{wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The floor beside ours and the peer: how far our screen lies above the least one, and how far the least
// one lies above the peer, which makes no window and no frame.
void printFloor(bench::Cost ours, bench::Cost peer, double oursFrames, const std::vector<FloorRun>& images,
                const std::vector<FloorRun>& nodes, const std::vector<FloorRun>& shownImages,
                const std::vector<FloorRun>& shownNodes, const ScreenLayout& layout) {
  auto partOf = [](const std::vector<FloorRun>& runs, bench::Cost FloorRun::*part) {
    std::vector<bench::Cost> costs;
    for (const auto& run : runs)
      costs.push_back(run.*part);
    return bench::medianCost(costs);
  };
  std::printf("== beside it, the floor: the least a screen could do to show those covers in this window\n");
  std::printf(
      "   floor: the peer's query and sort, the same covers read and decoded the same way on the GUI thread, "
      "shown at their cells in a bare grid of our grid's place, size and columns, then two frames stepped "
      "and "
      "grabbed (ours took %.0f, median); no model, controller, header, titles, clip, shimmer or fade, no QML "
      "file loaded; the engine and the window were made before, as ours are\n",
      oursFrames);
  auto print = [&](const char* name, const std::vector<FloorRun>* runs) {
    const bench::Cost floor = partOf(*runs, &FloorRun::cost);
    std::printf("   [%s] floor %.4f s wall, %.4f CPU-s (medians of %zu)\n", name, floor.wall, floor.cpu,
                runs->size());
    std::printf("     ours / floor: %.2f by wall, %.2f by CPU; floor / peer: %.2f by wall, %.2f by CPU\n",
                floor.wall > 0 ? ours.wall / floor.wall : 0, floor.cpu > 0 ? ours.cpu / floor.cpu : 0,
                peer.wall > 0 ? floor.wall / peer.wall : 0, peer.cpu > 0 ? floor.cpu / peer.cpu : 0);
    std::printf("     the floor above the peer: %+.2f ms wall, %+.2f CPU-ms\n",
                (floor.wall - peer.wall) * 1e3, (floor.cpu - peer.cpu) * 1e3);
    const bench::Cost read = partOf(*runs, &FloorRun::read), decode = partOf(*runs, &FloorRun::decode),
                      make = partOf(*runs, &FloorRun::make), first = partOf(*runs, &FloorRun::first),
                      second = partOf(*runs, &FloorRun::second);
    std::printf(
        "     by part, wall / GUI-thread CPU ms (medians): query and sort %.2f / %.2f, decodes %.2f / %.2f, "
        "the grid made %.2f / %.2f, first frame %.2f / %.2f, second frame %.2f / %.2f\n",
        read.wall * 1e3, read.cpu * 1e3, decode.wall * 1e3, decode.cpu * 1e3, make.wall * 1e3, make.cpu * 1e3,
        first.wall * 1e3, first.cpu * 1e3, second.wall * 1e3, second.cpu * 1e3);
  };
  print("plain QML images from a component the window already compiled", &images);
  print("one C++ item with one scene-graph image node per cover", &nodes);
  size_t headerPictures = 0;
  for (const auto& tile : layout.header)
    headerPictures += tile.cover || !tile.map.isNull() ? 1 : 0;
  std::printf(
      "   the floor showing what the screen shows: the same work, the covers at the places ours showed them, "
      "then per tile its title (from the floor's sorted rows) and its count line (as ours wrote it: the "
      "floor reads no counts) as plain one-line elided texts in the tile's fonts (%zu tiles, %zu texts), and "
      "the header's %zu large tiles as plain items of their size holding their pictures (%zu, decoded the "
      "same way; the map's painted before, shown ready) and their labels, and its %zu small tiles' labels; "
      "no "
      "model, controller, icons, backgrounds, clip, shade, rounding, shimmer or fade; no QML file loaded\n",
      layout.tiles.size(), layout.tiles.size() * 2, layout.header.size(), headerPictures,
      layout.small.size());
  print("with texts and header: covers as plain QML images", &shownImages);
  print("with texts and header: covers as one C++ item of image nodes", &shownNodes);
  std::printf("   %s\n", bench::loadNow().c_str());
}

bool firstScreen(QQmlEngine& engine, SteppedDriver& driver) {
  AlbumsLibrary library(kFirstScreenAlbums);
  Window window(engine);
  if (!window.window || !window.loader) return false;
  idle(window, driver, 500);
  const double stolenBefore = bench::stolenSeconds();
  std::vector<bench::Cost> ours, peer, drawn;
  std::vector<double> guiCpu;
  std::vector<double> modelCpu, loadCpu, framesCpu, eventsCpu, lookCpu;
  std::vector<double> polishCpu, syncCpu, renderCpu, afterCpu, rendersBetweenCpu, rendersBetween;
  std::vector<double> shimmered;
  std::vector<FloorRun> floorImages, floorNodes, shownImages, shownNodes;
  ScreenLayout layout;
  std::vector<double> oursFrames;
  Shown shown;
  size_t frames = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The first round's opening also tells the peer which covers to decode.
    if (round % 2 == 1 && !shown.covers.empty()) peer.push_back(peerOnce(library, shown));
    auto opening = openOnce(library, window, driver);
    if (!opening) return false;
    ours.push_back(opening->cost);
    guiCpu.push_back(opening->guiCpu);
    modelCpu.push_back(opening->modelCpu);
    loadCpu.push_back(opening->loadCpu);
    framesCpu.push_back(opening->framesCpu);
    eventsCpu.push_back(opening->eventsCpu);
    lookCpu.push_back(opening->lookCpu);
    polishCpu.push_back(opening->polishCpu);
    syncCpu.push_back(opening->syncCpu);
    renderCpu.push_back(opening->renderCpu);
    afterCpu.push_back(opening->afterCpu);
    rendersBetweenCpu.push_back(opening->rendersBetweenCpu);
    rendersBetween.push_back(opening->rendersBetween);
    shimmered.push_back(opening->shimmered);
    shown = opening->shown;
    frames = opening->frames;
    if (round % 2 == 0) peer.push_back(peerOnce(library, shown));
    drawn.push_back(drawnPeerOnce(library, shown, window, driver));
    floorImages.push_back(floorOnce(library, shown, opening->grid, window, driver, false));
    floorNodes.push_back(floorOnce(library, shown, opening->grid, window, driver, true));
    layout = opening->layout;
    shownImages.push_back(shownFloorOnce(library, layout, window, driver, false));
    shownNodes.push_back(shownFloorOnce(library, layout, window, driver, true));
    oursFrames.push_back(double(opening->frames));
  }
  bench::RatioReport report;
  report.what = "\"/albums\" with 2,000 albums to the frame with every visible cover (disk cache warm)";
  report.ours =
      "AlbumsScreenModel made and AlbumsScreen.qml loaded in a shown window, frames stepped until " +
      std::to_string(shown.covers.size()) + " visible covers show their pictures (" + std::to_string(frames) +
      " frames in the last round)";
  report.peer =
      "the albums' rows selected on the database thread and sortCollections by name, then each of those "
      "covers read from the disk cache and decoded with ThumbLoader::decodeAt at its shown size";
  report.goal = bench::atMost(1.5);
  report.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(ours), median(peer)});
  // Not the named peer: beside it, the peer that also draws what it decoded.
  report.ways.push_back(
      {"beside it, a fairer peer: the same, then those covers shown as plain images with a title "
       "each and drawn in one frame",
       median(ours), median(drawn)});
  report.stolenBefore = stolenBefore;
  // The first round is the session's first visit: the screen's QML is compiled (or read from the disk
  // cache) in it; later rounds reuse the engine's types.
  char note[320];
  std::snprintf(note, sizeof note,
                "the first opening in this engine, its QML compiled then: %.3f s wall, %.3f CPU-s",
                ours.front().wall, ours.front().cpu);
  report.notes.push_back(note);
  // What the screen itself costs the GUI thread, apart from the other threads: the queries, the covers'
  // decodes and, for each round's fresh container, the world outline the header's map tile reads (the app
  // keeps it for the session).
  std::sort(guiCpu.begin(), guiCpu.end());
  std::snprintf(note, sizeof note, "of our CPU-s, on the GUI thread (median): %.3f CPU-s",
                guiCpu[guiCpu.size() / 2]);
  report.notes.push_back(note);
  std::snprintf(note, sizeof note,
                "the GUI thread's medians by part: the model %.4f, loading the screen %.4f, the frames %.4f, "
                "what came between frames %.4f, the bench's look for the covers %.4f CPU-s",
                bench::median(modelCpu), bench::median(loadCpu), bench::median(framesCpu),
                bench::median(eventsCpu), bench::median(lookCpu));
  report.notes.push_back(note);
  std::snprintf(
      note, sizeof note,
      "the frames' medians by stage: the step, its events and the polish %.4f, the scene graph's sync "
      "%.4f, its render %.4f, the rest (the grab's copy) %.4f CPU-s",
      bench::median(polishCpu), bench::median(syncCpu), bench::median(renderCpu), bench::median(afterCpu));
  report.notes.push_back(note);
  std::snprintf(note, sizeof note,
                "of what came between frames, the window's own renders of an update it asked for: %.0f "
                "(median), %.4f CPU-s from the update's event to the render's end",
                bench::median(rendersBetween), bench::median(rendersBetweenCpu));
  report.notes.push_back(note);
  // The shimmer waits ThumbLoader::kShimmerDelayMs for a picture: how many covers were later than that.
  std::snprintf(
      note, sizeof note,
      "covers later than the shimmer's %d ms wait, so shimmering before their picture: median %.0f, "
      "at most %.0f of %zu",
      ThumbLoader::kShimmerDelayMs, bench::median(shimmered),
      *std::max_element(shimmered.begin(), shimmered.end()), shown.covers.size());
  report.notes.push_back(note);
  bench::printRatio(report);
  printFloor(median(ours), median(peer), bench::median(oursFrames), floorImages, floorNodes, shownImages,
             shownNodes, layout);

  // Beside it, later openings in one session: the container made once and kept between the openings, as
  // the app's is, so what it keeps (the world outline) was read by an opening before; each opening still
  // starts with the thumbnails in the disk cache only, and its queries run again.
  auto kept = libraryContainer(library);
  if (!openOnce(library, window, driver, kept.get())) return false;
  std::vector<bench::Cost> later, laterPeer;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 1) laterPeer.push_back(peerOnce(library, shown));
    auto opening = openOnce(library, window, driver, kept.get());
    if (!opening) return false;
    later.push_back(opening->cost);
    shown = opening->shown;
    if (round % 2 == 0) laterPeer.push_back(peerOnce(library, shown));
  }
  bench::RatioReport again;
  again.what = "beside it: \"/albums\" opened again in the same session, what the session keeps read before";
  again.ours =
      "the same opening in a container kept between openings (one opening before the rounds, not "
      "counted); a fresh thumbnail cache each round";
  again.peer = report.peer;
  again.goal = bench::atMost(1.5);
  again.ways.push_back(
      {"medians of " + std::to_string(kRounds) + " rounds", median(later), median(laterPeer)});
  bench::printRatio(again);
  return true;
}

bool scrolled(QQmlEngine& engine, SteppedDriver& driver) {
  AlbumsLibrary library(kScrolledAlbums);
  Window window(engine);
  if (!window.window || !window.loader) return false;
  idle(window, driver, 300);
  Session session(library);
  auto model = std::make_unique<AlbumsScreenModel>(session.container);
  QMetaObject::invokeMethod(window.loader, "open",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(model.get())));
  Frames frames;
  Shown shown;
  for (int i = 0; i < 3000 && !shown.all; ++i) {
    frame(window.window, driver, frames);
    shown = visibleCovers(window.grid());
    if (!shown.all) awaitWork();
  }
  auto* grid = window.grid();
  if (!grid || !shown.all || model->tiles().size() != kScrolledAlbums) {
    std::fprintf(stderr, "the albums screen did not show its 5,000 albums\n");
    return false;
  }
  const double startMb = bench::residentMb();
  const bool ownPeak = bench::resetPeak();
  Frames scrolling;
  bench::CostMeter meter;
  const double end = grid->property("contentHeight").toDouble() - grid->height();
  double offset = grid->property("contentY").toDouble();
  const double top = offset;
  int steps = 0;
  while (offset < top + end) {
    offset = std::min(top + end, offset + 3000.0 * 0.016);
    grid->setProperty("contentY", offset);
    frame(window.window, driver, scrolling);
    ++steps;
  }
  const bench::Cost cost = meter.stop();
  const double peakMb = bench::peakMb();
  const double endMb = bench::residentMb();
  const double boundsMb = (library::kThumbMemoryBytes + DecodedThumbs::kByteBound) / 1048576.0;
  const double limitMb = startMb + boundsMb + 30;
  std::printf("== scrolling 5,000 albums from top to bottom at 3,000 px/s (%d frames)\n", steps);
  std::printf("   scroll %.3f s wall, %.3f CPU-s; frames p50 %.2f ms, p99 %.2f ms\n", cost.wall, cost.cpu,
              scrolling.percentile(0.5), scrolling.percentile(0.99));
  std::printf("   resident memory at the start %.1f MB, peak while scrolling %.1f MB%s, at the end %.1f MB\n",
              startMb, peakMb, ownPeak ? "" : " (the process's peak: the kernel kept no phase peak)", endMb);
  std::printf(
      "   limit %.1f MB: the start plus the thumbnail caches' bounds (%.0f MiB: memory map and decoded "
      "pictures) plus 30 MiB: %s by %.1f MB\n",
      limitMb, boundsMb, peakMb <= limitMb ? "met" : "MISSED", std::abs(limitMb - peakMb));
  std::printf("   %s\n", bench::loadNow().c_str());
  QMetaObject::invokeMethod(window.loader, "close");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  Log::setConsole(false);
  SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);
  // Wakes a frame loop that waits for work at least every 20 ms.
  QTimer heartbeat;
  heartbeat.start(20);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  plainCovers = new PlainCovers();
  engine.addImageProvider(QStringLiteral("plaincovers"), plainCovers);
  if (!firstScreen(engine, driver)) return 1;
  if (!scrolled(engine, driver)) return 1;
  return 0;
}
