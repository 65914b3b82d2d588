// The stores section and a store's page on a 1,000,000-file library with 3 stores, on the software renderer:
// from making their models over a fresh container (its queries not run; its move controller running, as
// after an unlock) and loading StoresSection.qml and StoreDetailScreen.qml in a window already up, to the
// first frame in which the section shows every store's originals and the page its originals and what lives
// there; against storeContentsIn (the storeContentsProvider query) alone on the same index, in the same
// run: at most 1.2 times. Rounds take turns; medians are compared by wall time and by the process's
// CPU-seconds. Files scale with a count as the first argument (OMBREL_BENCH_FILES too).
#include <qcoro/qcorotask.h>
#include <sodium.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/frame_timing.h"
#include "bench/ratio_report.h"
#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/theme/theme.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/pick/placeables.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/placement/store_queries.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/screens/store_page_model.h"
#include "features/stores/screens/stores_section_model.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using bench::SteppedDriver;
using sync::db::DbContext;

constexpr int kRounds = 5;
constexpr int kAlbums = 1000;
constexpr const char* kLibrary = "lib";
constexpr const char* kPage = "st1";

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
ApplicationWindow {
  width: 1200; height: 900; visible: true; color: Theme.surface
  Loader {
    objectName: "section"
    x: 0; y: 0; width: 500; height: 900
    function open(model) { setSource("qrc:/qt/qml/Ombrel/Stores/qml/StoresSection.qml", {model: model}) }
    function close() { source = "" }
  }
  Loader {
    objectName: "page"
    x: 500; y: 0; width: 700; height: 900
    function open(model) {
      setSource("qrc:/qt/qml/Ombrel/Stores/qml/StoreDetailScreen.qml",
                {model: model, routePage: {args: {id: "st1"}}})
    }
    function close() { source = "" }
  }
}
)";

Json folderConfig(const std::string& host) {
  return {{"baseUrl", "memory://" + host + "/lib/"}, {"user", ""}, {"password", ""}};
}

// The library: files of one photo each, a third also present in st1 and a fifth in st2, in albums of a
// thousand, the albums kept in st1 by a rule.
struct Library {
  explicit Library(int files) {
    db->call([&](DbContext& context) {
      const std::string count = std::to_string(files);
      const std::string numbers =
          "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + count + ") ";
      context.transaction([&] {
        context.execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                        std::to_string(kAlbums) +
                        ") INSERT INTO collections (id, kind, name, created_hlc) SELECT 'a' || n, 'album', "
                        "'Album ' || n, 'h' FROM c");
        context.execute(
            numbers +
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, original_bytes, "
            "size_bytes) SELECT 'f' || n, 'h', '{}', CASE WHEN n % 9 = 0 THEN 'video' ELSE 'image' "
            "END, 1600000000000 + n * 60000, 2000000 + n % 1000, 2000000 + n % 1000 FROM c");
        context.execute(numbers +
                        "INSERT INTO file_collections (file_id, collection_id, hlc) SELECT 'f' || n, 'a' || "
                        "(1 + n % " +
                        std::to_string(kAlbums) + "), 'h' FROM c");
        context.execute(
            numbers +
            "INSERT INTO file_stores (file_id, store_id, present, hlc) SELECT 'f' || n, 'st1', 1, "
            "'h' FROM c WHERE n % 3 = 0");
        context.execute(
            numbers +
            "INSERT INTO file_stores (file_id, store_id, present, hlc) SELECT 'f' || n, 'st2', 1, "
            "'h' FROM c WHERE n % 5 = 0");
        context.execute(
            "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 50) INSERT INTO "
            "placement_rules (scope, target_id, stores, hlc) SELECT 'collection', 'a' || n, 'lib,st1', 'h' "
            "FROM c");
      });
      context.execute("ANALYZE");
    });
  }

  testing::TempDir dir;
  std::shared_ptr<sync::db::LibraryDb> db = std::make_shared<sync::db::LibraryDb>(
      (dir / "index.sqlite").string(),
      sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  KeysPtr keys = std::make_shared<crypto::LibraryKeys>(kLibrary, crypto::GuardedKey::random(),
                                                       crypto::GuardedKey::random(), Bytes(32, 1),
                                                       crypto::GuardedKey::random());
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(*keys);
  sync::IndexReplicator replicator{*db, *crypto};
  sync::HlcClock hlc{"dev-1", [] { return int64_t{1'800'000'000'000}; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*db, replicator, hlc, "dev-1");
  std::shared_ptr<storage::ObjectStore> home = std::make_shared<storage::MemoryObjectStore>();
};

// A fresh container over the library, as after an unlock: its stores known, none of its queries run.
std::unique_ptr<ProviderContainer> containerOver(Library& library) {
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      sodiumProvider.overrideWithValue(SodiumLibrary::load()),
      libraryKeysProvider.overrideWithValue(library.keys), databaseProvider.overrideWithValue(library.db),
      objectStoreProvider.overrideWithValue(library.home),
      opWriterProvider.overrideWithValue(library.writer)});
  container->notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, folderConfig("home"), "Home"));
  return container;
}

// Events handled until `done`, the thread asleep between them (the heartbeat wakes it).
template <class F>
bool awaitUntil(F done, int limitMs = 120'000) {
  QElapsedTimer waiting;
  waiting.start();
  while (!done()) {
    if (waiting.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

template <class P>
bool delivered(ProviderContainer& container, const P& provider) {
  const auto value = container.read(provider);
  return !value.isLoading();
}

// Every query the section and the page show has answered, and both models have built from them.
bool full(ProviderContainer& container, const stores::StoresSectionModel& section,
          const stores::StorePageModel& page) {
  if (!delivered(container, stores::storeContentsProvider) ||
      !delivered(container, stores::placementRulesProvider) ||
      !delivered(container, stores::placeablesProvider) ||
      !delivered(container, stores::collectionsInStoreProvider(kPage)) ||
      !delivered(container, stores::keptByHandProvider(kPage)))
    return false;
  const auto& rows = section.view().rows;
  if (rows.size() != 3) return false;
  for (const auto& row : rows)
    if (row.originals <= 0) return false;
  const auto shown = page.page();
  return page.state() == QStringLiteral("shown") && !shown.value("originals").toString().isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  bench::useKitLook();
  Log::setConsole(false);
  SteppedDriver driver;
  driver.install();
  QTimer heartbeat;
  heartbeat.start(20);
  const int files = bench::benchFiles(argc, argv, 1'000'000);

  allowMemoryStores(true);
  Library library(files);
  {
    auto container = containerOver(library);
    bool saved = false;
    auto save = [&]() -> QCoro::Task<> {
      co_await stores::saveStoreRecord(
          *container, storage::StoreRecord("st1", "webdav", "Attic", "photos", folderConfig("attic"), 1));
      co_await stores::saveStoreRecord(
          *container, storage::StoreRecord("st2", "webdav", "Cellar", "photos", folderConfig("cellar"), 2));
      saved = true;
    };
    auto task = save();
    if (!awaitUntil([&] { return saved; })) {
      std::fprintf(stderr, "the store records were not saved\n");
      return 1;
    }
  }

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/StorePage.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* sectionLoader = root->findChild<QObject*>(QStringLiteral("section"));
  auto* pageLoader = root->findChild<QObject*>(QStringLiteral("page"));
  bench::Frames idleFrames;
  for (int n = 0; n < 10; ++n)
    bench::frame(window, driver, idleFrames);

  // One opening, from a fresh container to the first full frame; when each query answered, in ms.
  int framesToFull = 0;
  std::vector<std::pair<std::string, int64_t>> answers;
  // Counted up to the grabbed frame; closing the screens and the container afterwards is not. The move
  // controller already runs, as the app's status line starts it after the unlock: made first, its reads
  // done before the clock starts (made by the page, it reads the index on the UI thread behind the
  // section's queries).
  auto ours = [&] {
    auto container = containerOver(library);
    (void)container->read(stores::moveControllerProvider);
    library.db->call([](DbContext&) {});
    bench::CostMeter meter(bench::CpuOf::process);
    QElapsedTimer since;
    since.start();
    answers.clear();
    auto section = std::make_unique<stores::StoresSectionModel>(container.get(), nullptr, false);
    auto page = std::make_unique<stores::StorePageModel>(container.get());
    answers.emplace_back("models made", since.elapsed());
    QMetaObject::invokeMethod(sectionLoader, "open",
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(section.get())));
    answers.emplace_back("section made", since.elapsed());
    QMetaObject::invokeMethod(pageLoader, "open", Q_ARG(QVariant, QVariant::fromValue<QObject*>(page.get())));
    answers.emplace_back("screens made", since.elapsed());
    bench::Frames frames;
    framesToFull = 0;
    auto note = [&](const char* what, bool now) {
      if (now && std::none_of(answers.begin(), answers.end(), [&](const auto& a) { return a.first == what; }))
        answers.emplace_back(what, since.elapsed());
    };
    while (true) {
      note("placementCensus", delivered(*container, stores::placementCensusProvider));
      note("storeContents", delivered(*container, stores::storeContentsProvider));
      note("placementRules", delivered(*container, stores::placementRulesProvider));
      note("placeables", delivered(*container, stores::placeablesProvider));
      note("collectionsInStore", delivered(*container, stores::collectionsInStoreProvider(kPage)));
      note("keptByHand", delivered(*container, stores::keptByHandProvider(kPage)));
      const bool done = full(*container, *section, *page);
      bench::frame(window, driver, frames);
      ++framesToFull;
      if (done || framesToFull > 100'000) break;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const bench::Cost cost = meter.stop();
    answers.emplace_back("full frame", since.elapsed());
    QMetaObject::invokeMethod(sectionLoader, "close");
    QMetaObject::invokeMethod(pageLoader, "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page.reset();
    section.reset();
    container.reset();
    // What the screens left queued on the index's thread ends before the next side starts.
    library.db->call([](DbContext&) {});
    return cost;
  };
  size_t counted = 0;
  auto peer = [&] {
    counted = library.db->call([](DbContext& context) { return stores::storeContentsIn(context, kLibrary); })
                  .size();
  };
  // The first opening warms QML's type caches; it is not counted.
  ours();
  peer();

  const double stolenBefore = bench::stolenSeconds();
  std::vector<bench::Cost> oursCosts, peerCosts;
  for (int round = 0; round < kRounds; ++round) {
    auto one = [&](bool mine) {
      if (mine)
        oursCosts.push_back(ours());
      else
        peerCosts.push_back(bench::measure(bench::CpuOf::process, peer));
    };
    one(round % 2 == 0);
    one(round % 2 != 0);
  }
  auto median = [](std::vector<bench::Cost> costs) {
    std::sort(costs.begin(), costs.end(),
              [](const bench::Cost& a, const bench::Cost& b) { return a.wall < b.wall; });
    return costs[costs.size() / 2];
  };
  bench::RatioReport report;
  report.what = "the stores section and a store page to their first full frame, " +
                bench::groupedCount(files) + " files, 3 stores, " + bench::groupedCount(kAlbums) +
                " albums (median of " + std::to_string(kRounds) + ", in turns)";
  report.ours =
      "a fresh container (its move controller running), StoresSectionModel and StorePageModel over it, "
      "StoresSection.qml and "
      "StoreDetailScreen.qml in a 1200 x 900 window, up to the grabbed frame with every store's originals "
      "and "
      "the page's contents";
  report.peer = "storeContentsIn(context, \"lib\") on the index's thread (the storeContentsProvider query)";
  report.goal = bench::atMost(1.2);
  report.ways = {{"", median(oursCosts), median(peerCosts)}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("frames to the full one: " + std::to_string(framesToFull) +
                         "; stores counted by the peer: " + std::to_string(counted));
  std::string when = "the last opening, answered after (ms):";
  for (const auto& [what, ms] : answers)
    when += " " + what + " " + std::to_string(ms) + ",";
  when.pop_back();
  report.notes.push_back(when + "; the queries run one after another on the index's one thread");
  bench::printRatio(report);
  allowMemoryStores(false);
  return counted == 3 ? 0 : 1;
}
