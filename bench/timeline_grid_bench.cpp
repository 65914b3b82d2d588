// Frame times of the photo grid on the software renderer while a 100,000-file timeline is flung at 3,000
// px/s for 10 s, each frame advanced by 16 ms, its bindings run and rendered at once: once with thumbnails
// warm in memory, and once with a cold cache fed from the S3 stand-in (sealed thumbnails read, opened and
// cached by the fetcher on its threads while the grid moves). The peer is the same grid standing still;
// the target is a frame under 16 ms. Also prints how many cells were live at most, against the cells of
// one screen, and the resident memory before and after each fling against the bounds of the thumbnail
// memory map and the decoded thumbnails plus 50 MiB, and what the screen's list and layout add to memory.
// First, the app's first screen: the window and its splash, the timeline's screen compiled ahead, in wall
// and CPU-s, beside what the QML disk cache held (empty is a first launch), and "/" opened to its pictures.
// 100,000 files; another size from the first argument or OMBREL_BENCH_FILES.
#include <sys/resource.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/bench_size.h"
#include "bench/frame_timing.h"
#include "bench/no_edits.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_grid_query.h"
#include "core/theme/theme.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_crypto/src/wrapped.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/thumbs/fetcher_thumb_source.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_opener.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_grid.h"
#include "features/timeline/screens/timeline_screens.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  id: root
  width: 1200; height: 800; visible: true; color: Theme.surface
  Loader {
    objectName: "loader"
    anchors.fill: parent
    // As the app's page does: the model may start loading before the screen is made.
    function open() {
      if (typeof screens.prepare === "function") screens.prepare(page)
      setSource("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml", {model: screens, routePage: page})
    }
    Component.onCompleted: open()
  }
}
)";

// The app's window as the root view has it while the session starts: its first page, the splash, in the
// app's page; open() puts "/" in its place.
const char* appWindowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  id: root
  width: 1200; height: 800; visible: true; color: Theme.surface
  property Item current: firstPage
  ScreenPage {
    id: firstPage
    anchors.fill: parent
    page: ({screen: "SplashScreen"})
  }
  Component {
    id: pageComponent
    ScreenPage {
      anchors.fill: parent
    }
  }
  function open() {
    const next = pageComponent.createObject(root.contentItem, {page: page})
    current.destroy()
    current = next
  }
}
)";

// A few pictures shared by every file.
std::vector<std::shared_ptr<const ombrel::Bytes>> fewPictures() {
  std::vector<std::shared_ptr<const ombrel::Bytes>> pictures;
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
    pictures.push_back(std::make_shared<const ombrel::Bytes>(data.begin(), data.end()));
  }
  return pictures;
}

// Every file's thumbnail in memory: decoded once per cell as the app would.
class WarmSource final : public ombrel::library::ThumbSource {
 public:
  WarmSource() : pictures_(fewPictures()) {}
  Picture memoryHit(std::string_view fileId, ombrel::ThumbKind) override {
    return pictures_[std::hash<std::string_view>()(fileId) % pictures_.size()];
  }
  Hold request(const std::string& fileId, ombrel::ThumbKind kind,
               std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ombrel::ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

 private:
  std::vector<Picture> pictures_;
};

// Sealed thumbnails of the files a fling passes over, on the S3 stand-in, with the keyed index the opener
// reads their keys from; the cache starts empty.
struct ColdLibrary {
  static constexpr int kStored = 4000;

  ColdLibrary()
      : keys("lib-1", ombrel::crypto::GuardedKey::random(32), ombrel::crypto::GuardedKey::random(32),
             ombrel::Bytes(32, 7), ombrel::crypto::GuardedKey::random(32)),
        crypto(keys),
        store(ombrel::storage::S3Config(
            *ombrel::storage::parseUrl(server.endpoint()), server.options().region, server.options().bucket,
            server.options().accessKey, server.options().secretKey, std::nullopt, true, true)) {
    using ombrel::sync::db::DbValue;
    auto collectionKey = ombrel::crypto::GuardedKey::random(32);
    index.exec(
        "INSERT INTO collections (id, created_hlc, key_wrapped_json) VALUES ('c', 'c', ?)",
        {DbValue(ombrel::compactJson(ombrel::crypto::wrapKey(collectionKey, keys.masterKey()).toJson()))});
    const auto pictures = fewPictures();
    for (int i = 0; i < kStored; ++i) {
      const std::string id = "f" + std::to_string(i);
      auto fileKey = ombrel::crypto::GuardedKey::random(32);
      ombrel::sync::db::fixtures::addFile(index, id, "primary_collection_id = 'c'");
      index.exec(
          "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, 'c', ?)",
          {DbValue(id),
           DbValue(ombrel::compactJson(ombrel::crypto::wrapKey(fileKey, collectionKey).toJson()))});
      for (auto kind : {ombrel::ThumbKind::small, ombrel::ThumbKind::large}) {
        const auto key = ombrel::library::thumbObjectKey(id, kind);
        server.store().put(key, ombrel::crypto::sealBlob(*pictures[i % pictures.size()], fileKey, key));
      }
    }
  }

  ombrel::testing::S3StandIn server;
  ombrel::crypto::LibraryKeys keys;
  ombrel::crypto::SodiumSyncCrypto crypto;
  ombrel::sync::db::fixtures::TestIndex index;
  ombrel::storage::S3ObjectStore store;
  ombrel::testing::TempDir cacheDir;
  ombrel::library::ThumbCache cache{cacheDir.path(), ombrel::library::kDefaultCacheLimitBytes};
  ombrel::library::ThumbOpener opener{*index, crypto};
  ombrel::library::ThumbFetcher fetcher{store, cache, opener};
};

// The library's size: 100,000 files unless the first argument or OMBREL_BENCH_FILES says otherwise.
int gFiles = 100'000;

// The files over about three years for 100,000, up to 80 a day (a larger library reaches further back).
std::shared_ptr<std::vector<ombrel::TimelineEntry>> libraryFiles() {
  auto entries = std::make_shared<std::vector<ombrel::TimelineEntry>>();
  entries->reserve(gFiles);
  const int64_t newest = 1'700'000'000'000;
  for (int i = 0; i < gFiles; ++i) {
    ombrel::TimelineEntry entry;
    entry.id = "f" + std::to_string(i);
    entry.captureMs = newest - int64_t(i) * 1'000'000;
    entry.tzOffsetMin = 0;
    entry.width = 4000;
    entry.height = 3000;
    entry.isVideo = i % 17 == 0;
    entry.durationMs = entry.isVideo ? std::optional<int64_t>(65'000) : std::nullopt;
    entry.favorite = i % 23 == 0;
    entries->push_back(std::move(entry));
  }
  return entries;
}

// One grid in its own window over `source`: frames at rest, then the fling; prints its lines.
bool fling(const char* label, std::shared_ptr<ombrel::library::ThumbSource> source, SteppedDriver& driver) {
  auto repository = std::make_shared<ombrel::testing_timeline::FakeTimelineRepository>();
  ombrel::ProviderContainer container{{ombrel::timelineRepositoryProvider.overrideWithValue(repository)}};
  ombrel::ThumbLoader::setSource(source);
  ombrel::TimelineScreens screens(container);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("screens"), &screens);
  engine.rootContext()->setContextProperty(
      QStringLiteral("page"),
      QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", "timeline"}}}});
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }

  Frames idle, flinging;
  for (int i = 0; i < 30 && !repository->isOpen("timeline"); ++i)
    frame(window, driver, idle);
  // The list the repository would hand the screen: the app holds it too, so it counts in the grid's share.
  const double beforeListHeap = ombrel::bench::heapInUseMb();
  const double beforeListMb = ombrel::bench::residentMb();
  const bool peakReset = ombrel::bench::resetPeak();
  auto files = libraryFiles();
  const double listMb = ombrel::bench::residentMb();
  const double listHeap = ombrel::bench::heapInUseMb();
  repository->push("timeline", std::move(files));

  auto* loader = root->findChild<QObject*>(QStringLiteral("loader"));
  auto* screen = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
  auto* grid = screen ? screen->findChild<ombrel::TimelineGrid*>(QStringLiteral("timelineGrid")) : nullptr;
  auto* flick = screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineFlick")) : nullptr;
  if (!grid || !flick) {
    std::fprintf(stderr, "no grid\n");
    return false;
  }
  for (int i = 0; i < 600 && !(grid->controller() && grid->controller()->geometry()); ++i)
    frame(window, driver, idle);
  const double laidOutMb = ombrel::bench::residentMb();
  const double laidOutHeap = ombrel::bench::heapInUseMb();
  idle.ms.clear();
  for (int i = 0; i < 300; ++i)
    frame(window, driver, idle);

  // 3,000 px/s in 16 ms frames for 10 s.
  const double startMb = ombrel::bench::residentMb();
  int mostCells = 0;
  double offset = 0;
  for (int i = 0; i < 625; ++i) {
    offset += 3000.0 * 0.016;
    flick->setProperty("contentY", offset);
    frame(window, driver, flinging);
    mostCells = std::max(mostCells, grid->liveCells());
  }
  const double endMb = ombrel::bench::residentMb();
  const double endHeap = ombrel::bench::heapInUseMb();
  std::printf("== %s\n", label);
  const double idle99 = idle.percentile(0.99);
  ombrel::bench::printFrames("grid standing still", idle, idle99);
  ombrel::bench::printFrames("fling at 3,000 px/s", flinging, idle99);
  const auto* geometry = grid->controller()->geometry();
  const int screenCells =
      geometry ? int(flick->height() / (geometry->cell() + geometry->gap()) + 1) * geometry->columns() : 0;
  std::printf("live cells at most %d, one screen %d\n", mostCells, screenCells);
  std::printf(
      "resident memory with the %s-entry list made %.1f MB, once the grid has laid it out %.1f MB (the "
      "screen's own share of the list %.1f MB)\n",
      ombrel::bench::groupedCount(gFiles).c_str(), listMb, laidOutMb, laidOutMb - listMb);
  std::printf(
      "heap in use: the list %.1f MB, the screen's model and layout of it %.1f MB more, the fling %.1f MB "
      "more\n",
      listHeap - beforeListHeap, laidOutHeap - listHeap, endHeap - laidOutHeap);
  // Per file: what a library ten times larger would add, where the fixed costs do not scale. The list is
  // handed to the screen, which may pack it and let the list go: then its share reads below zero, and the
  // two together are what the app holds for each file.
  const double perFile = 1048576.0 / double(std::max(1, gFiles));
  std::printf(
      "per file: the list %.0f bytes of heap, the screen's model and layout %.0f bytes more, %.0f bytes of "
      "heap and %.0f bytes resident for both\n",
      (listHeap - beforeListHeap) * perFile, (laidOutHeap - listHeap) * perFile,
      (laidOutHeap - beforeListHeap) * perFile, (laidOutMb - beforeListMb) * perFile);
  const double passPeakMb = ombrel::bench::peakMb();
  std::printf(
      "the app's own peak from the list on: %.1f MB resident over the %.1f MB held before it was made (the "
      "window, the stand-in's thumbnails, the fixtures), %.1f MB in all (goal < 400 MB)%s\n",
      passPeakMb - beforeListMb, beforeListMb, passPeakMb, peakReset ? "" : "; the peak could not be reset");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "resident memory before the fling %.1f MB, after %.1f MB, growth %.1f MB (limit %.0f MB: the thumbnail "
      "memory map, the decoded thumbnails and 50 MiB); peak RSS of the process %.1f MB\n",
      startMb, endMb, endMb - startMb,
      (ombrel::library::kThumbMemoryBytes + ombrel::DecodedThumbs::kByteBound) / 1048576.0 + 50,
      usage.ru_maxrss / 1024.0);
  ombrel::ThumbLoader::setSource(nullptr);
  return true;
}

// The first screen of "/" over a 100,000-file index with the thumbnails of its first files in the disk
// cache (the memory map empty, as after a start): from opening the route in the app's page, in a window
// that is already up and showing its first page, as the app's is by then, to the frame in which every
// visible cell shows its picture. Against the same grid query with its decode on the database thread plus
// reading and decoding those thumbnails one by one at the size they are shown.
bool firstScreen(SteppedDriver& driver) {
  using ombrel::sync::db::DbContext;
  using ombrel::sync::db::DbValue;
  ombrel::sync::db::fixtures::TestIndex index;
  std::shared_ptr<ombrel::sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  // The fixture list only fills the index; it is let go of before the screen opens.
  auto entries = libraryFiles();
  db->call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& entry : *entries)
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, kind, "
            "duration_ms, favorite) VALUES (?, 'h', '{}', ?, 0, ?, ?, ?, ?, ?)",
            {DbValue(entry.id), DbValue(entry.captureMs), DbValue(entry.width), DbValue(entry.height),
             DbValue(std::string(entry.isVideo ? "video" : "image")),
             entry.durationMs ? DbValue(*entry.durationMs) : DbValue{}, DbValue(int64_t{entry.favorite})});
    });
    context.execute("ANALYZE");
  });
  entries.reset();
  ombrel::testing::TempDir cacheDir;
  const auto pictures = fewPictures();
  {
    ombrel::library::ThumbCache warm(cacheDir.path(), ombrel::library::kDefaultCacheLimitBytes);
    for (int i = 0; i < 400; ++i)
      for (auto kind : {ombrel::ThumbKind::small, ombrel::ThumbKind::large})
        warm.put("f" + std::to_string(i), kind, pictures[i % pictures.size()]);
  }
  ombrel::library::ThumbCache cache(cacheDir.path(), ombrel::library::kDefaultCacheLimitBytes);
  cache.ensureLoaded();
  ombrel::crypto::LibraryKeys keys("lib-1", ombrel::crypto::GuardedKey::random(32),
                                   ombrel::crypto::GuardedKey::random(32), ombrel::Bytes(32, 7),
                                   ombrel::crypto::GuardedKey::random(32));
  ombrel::crypto::SodiumSyncCrypto crypto(keys);
  ombrel::storage::MemoryObjectStore store;
  ombrel::library::ThumbOpener opener(*db, crypto);
  ombrel::library::ThumbFetcher fetcher(store, cache, opener);
  ombrel::ThumbLoader::setSource(std::make_shared<ombrel::library::FetcherThumbSource>(
      cache, fetcher, [](std::string_view) { return false; }));
  auto repository = std::make_shared<ombrel::DatabaseTimelineRepository>(
      ombrel::DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<ombrel::bench::NoEdits>()});
  ombrel::ProviderContainer container{{ombrel::timelineRepositoryProvider.overrideWithValue(
      std::shared_ptr<ombrel::TimelineRepository>(repository))}};
  // Registered as the app's wiring does, with what the app does ahead of the route.
  ombrel::TimelineScreens screens(container);
  ombrel::registerTimelineScreens(&screens);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(
      QStringLiteral("page"),
      QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", "timeline"}}}});

  // What the engine finds: no disk cache is a first launch (or the first after an update); the variable
  // makes Qt compile every file from its source, those compiled into the binary too.
  const qsizetype cachedFiles =
      QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qmlcache"))
          .entryList(QDir::Files)
          .size();
  const std::string diskCache =
      qEnvironmentVariableIsSet("QML_DISABLE_DISK_CACHE")
          ? std::string("QML_DISABLE_DISK_CACHE: every file compiled from its source")
      : cachedFiles == 0 ? std::string("QML disk cache empty: a first launch")
                         : "QML disk cache of " + std::to_string(cachedFiles) + " files: a later launch";
  QQmlComponent component(&engine);
  ombrel::bench::CostMeter windowMeter;
  component.setData(appWindowQml, QUrl(QStringLiteral("qrc:/bench/App.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  const ombrel::bench::Cost windowCost = windowMeter.stop();
  // The window's engine compiles the timeline's screen ahead, on Qt's loader thread: waited for here
  // before any frame, so its cost is its own.
  ombrel::bench::CostMeter aheadMeter;
  QQmlComponent* ahead = nullptr;
  for (auto* made : engine.findChildren<QQmlComponent*>(Qt::FindDirectChildrenOnly))
    if (made->url().path().endsWith(QLatin1String("/TimelineScreen.qml"))) ahead = made;
  if (!ahead) {
    std::fprintf(stderr, "the timeline's screen was not compiled ahead\n");
    return false;
  }
  if (ahead->isLoading()) {
    QEventLoop loop;
    QObject::connect(ahead, &QQmlComponent::statusChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const ombrel::bench::Cost aheadCost = aheadMeter.stop();
  if (!ahead->isReady()) {
    std::fprintf(stderr, "%s\n", qPrintable(ahead->errorString()));
    return false;
  }
  // The window, the modules it imports and its first page are the app's before "/" opens, and the
  // splash and unlock screens show for longer than this while the session starts and the passphrase is
  // typed: not the page's cost.
  Frames before;
  QElapsedTimer waiting;
  waiting.start();
  while (waiting.elapsed() < 500) {
    frame(window, driver, before);
    QThread::msleep(16);
  }
  const double beforeOpenMb = ombrel::bench::residentMb();
  const double beforeOpenHeap = ombrel::bench::heapInUseMb();
  ombrel::bench::resetPeak();
  QElapsedTimer opened;
  opened.start();
  ombrel::bench::CostMeter openMeter;
  double shownCpu = -1;
  QMetaObject::invokeMethod(root.get(), "open");
  Frames frames;
  double shownMs = -1;
  std::vector<std::pair<std::string, int>> shown;  // the visible cells' files and pixel widths
  for (int i = 0; i < 2000 && shownMs < 0; ++i) {
    frame(window, driver, frames);
    auto* flick = root->findChild<QQuickItem*>(QStringLiteral("timelineFlick"));
    if (!flick) continue;
    shown.clear();
    bool all = true;
    for (auto* thumb : flick->findChildren<ombrel::ThumbLoader*>()) {
      auto* item = qobject_cast<QQuickItem*>(thumb->parent());
      if (!item || !item->isVisible() || item->width() <= 0) continue;
      const QRectF area = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
      if (area.bottom() <= 0 || area.top() >= flick->height()) continue;
      all = all && thumb->state() == ombrel::ThumbLoader::Picture;
      shown.emplace_back(thumb->fileId().toStdString(), thumb->pixelWidth());
    }
    if (all && !shown.empty()) {
      shownMs = opened.nsecsElapsed() / 1e6;
      shownCpu = openMeter.stop().cpu;
    }
  }
  const size_t frameCount = frames.ms.size();
  const double shownMb = ombrel::bench::residentMb();
  const double shownHeap = ombrel::bench::heapInUseMb();
  const double openPeakMb = ombrel::bench::peakMb();
  root.reset();
  ombrel::ThumbLoader::setSource(nullptr);
  if (shownMs < 0) {
    std::fprintf(stderr, "the first screen never showed every picture\n");
    return false;
  }

  // The floor: the grid query and its decode, then each visible thumbnail read and decoded in turn.
  const std::string sql = ombrel::bench::kRawTimelineGridSql;
  double floorMs = 1e30;
  for (int run = 0; run < 3; ++run) {
    ombrel::library::ThumbCache fresh(cacheDir.path(), ombrel::library::kDefaultCacheLimitBytes);
    fresh.ensureLoaded();
    QElapsedTimer timer;
    timer.start();
    db->call([&](DbContext& context) {
      return ombrel::sync::db::decodeGridRows(ombrel::sync::db::selectPackedGrid(context, sql)).size();
    });
    for (const auto& [id, width] : shown) {
      const auto bytes = fresh.read(id, ombrel::ThumbKind::small);
      if (!bytes) continue;
      const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                      static_cast<qsizetype>(bytes->size()));
      (void)ombrel::ThumbLoader::decodeAt(data, ombrel::ThumbLoader::decodeSide(width),
                                          ombrel::ThumbLoader::Cover);
    }
    floorMs = std::min(floorMs, timer.nsecsElapsed() / 1e6);
  }
  std::printf("== first screen\n");
  std::printf(
      "the window with its first page, the splash (the kit's QML compiled or read): %.1f ms, %.3f CPU-s; "
      "the timeline's screen then compiled ahead: %.1f ms, %.3f CPU-s (%s)\n",
      windowCost.wall * 1e3, windowCost.cpu, aheadCost.wall * 1e3, aheadCost.cpu, diskCache.c_str());
  std::printf(
      "opening the grid to every visible cell's picture (%zu cells, %zu frames): %.1f ms, %.3f CPU-s; grid "
      "query and decoding those thumbnails: %.1f ms; ratio %.2f (target <= 1.5, and under 300 ms)\n",
      shown.size(), frameCount, shownMs, shownCpu, floorMs, shownMs / floorMs);
  std::printf(
      "resident memory before opening %.1f MB (the window, the index of %s files and its page cache), with "
      "the first screen shown %.1f MB, peak meanwhile %.1f MB: the screen's own share %.1f MB\n",
      beforeOpenMb, ombrel::bench::groupedCount(gFiles).c_str(), shownMb, openPeakMb,
      openPeakMb - beforeOpenMb);
  std::printf("heap in use before opening %.1f MB, with the first screen shown %.1f MB more\n",
              beforeOpenHeap, shownHeap - beforeOpenHeap);
  return true;
}

void runDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  gFiles = ombrel::bench::benchFiles(argc, argv, gFiles);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  ombrel::Theme::instance().setReducedMotion(false);

  if (!firstScreen(driver)) return 1;
  // "first": only the first screen, for profiling it.
  bool firstOnly = false;
  for (int i = 1; i < argc; ++i)
    firstOnly = firstOnly || std::string_view(argv[i]) == "first";
  if (firstOnly) return 0;
  // The app's event loop deletes a closed screen's objects at once; this one runs none between its phases,
  // so the first screen's grid, its list of every file with it, would still be held in the next pass.
  runDeferredDeletes();
  if (!fling("thumbnails warm in memory", std::make_shared<WarmSource>(), driver)) return 1;
  runDeferredDeletes();
  ColdLibrary cold;
  auto source = std::make_shared<ombrel::library::FetcherThumbSource>(cold.cache, cold.fetcher,
                                                                      [](std::string_view) { return false; });
  if (!fling("cold cache fed from the S3 stand-in", source, driver)) return 1;
  std::printf("cold: %.1f MiB of thumbnails cached on disk\n", cold.cache.usage() / 1048576.0);
  return 0;
}
