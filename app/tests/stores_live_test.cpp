// A store's page in the running app: three stores, an album kept in the one that holds only what is
// sent there, and the page of that store listing the album and what is still to be copied to it. The
// add-store dialog over the whole shell, its list of services following the wheel. A store that holds
// everything, copied by the running app with no store screen open, and made the home from its page.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include "app/tests/live_app.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/mirror/mirror_state.h"
#include "core_sync/src/db/library_db.h"
#include "features/links/contracts/link_hosting.h"
#include "features/links/service/link_wiring.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/screens/store_page_model.h"
#include "features/stores/screens/stores_section_model.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores_live_test {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::spinUntil;
using Json = nlohmann::ordered_json;
using stores::LibraryStores;
using stores::libraryStoresProvider;
using stores::saveStoreRecord;

// A fresh in-process folder for every record: a test run again in the same process, or another test with
// the same store id, must not find a library of its own there.
storage::StoreRecord memoryStore(const std::string& id, const std::string& name, const std::string& role) {
  static int made = 0;
  const std::string host =
      "stores-live-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + "-" + id;
  return storage::StoreRecord(id, "webdav", name, role,
                              Json{{"baseUrl", "memory://" + host + "/"}, {"user", "u"}, {"password", "p"}},
                              0);
}

bool showsText(QQuickItem* item, const QString& text) {
  if (!item || !item->isVisible()) return false;
  if (item->property("text").toString() == text) return true;
  for (auto* child : item->childItems())
    if (showsText(child, text)) return true;
  return false;
}

QStringList textsOf(const QVariantList& rows, const char* key) {
  QStringList out;
  for (const auto& row : rows)
    out.push_back(row.toMap().value(QString::fromLatin1(key)).toString());
  return out;
}

TEST(StoresLive, AnAlbumKeptInAPhotosStoreShowsOnItsPageAsComingThere) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({.width = 1000, .height = 760}));
  auto& ui = app.ui();
  QQuickWindow* window = app.window();

  auto& container = app.container();
  auto holdStores = container.listen(
      libraryStoresProvider, [](const LibraryStores&) {}, true, [](std::exception_ptr) {});
  await(saveStoreRecord(container, memoryStore("nas", "Photos on the NAS", "photos")));
  await(saveStoreRecord(container, memoryStore("cellar", "Cellar", "library")));
  ASSERT_TRUE(spinUntil([&] {
    try {
      return container.read(libraryStoresProvider).usableEntries().size() == 3;
    } catch (...) {
      return false;
    }
  }));

  auto db = container.read(databaseProvider);
  db->call([](DbContext& c) {
    c.execute(
        "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('trips', 'album', 'Trips', 'h1')", {},
        {"collections"});
    c.execute(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, original_bytes, size_bytes, "
        "content_hash, file_enc_version) VALUES ('f1', 'h1', '{}', 'image', 1000, 3000000, 3000000, 'c1', 2)",
        {}, {"files"});
    c.execute("INSERT INTO file_collections (file_id, collection_id, hlc) VALUES ('f1', 'trips', 'h1')", {},
              {"file_collections"});
    c.execute(
        "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('collection', 'trips', "
        "?, 'h1')",
        {DbValue(std::string("nas"))}, {"placement_rules"});
  });

  AppRoot::instance().router()->push(stores::storePageLocation("nas"));
  QQuickItem* page = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    page = testing::findShownItem(window, QStringLiteral("storeDetailScreen"));
    return page != nullptr;
  })) << "the store's page at its route";
  auto* model = qobject_cast<stores::StorePageModel*>(page->property("model").value<QObject*>());
  ASSERT_NE(model, nullptr);
  auto contents = [&] { return model->page().value("contents").toMap(); };
  EXPECT_TRUE(spinUntil([&] {
    return textsOf(contents().value("keptHere").toList(), "title") == QStringList{QStringLiteral("Trips")};
  })) << "the album kept here";
  EXPECT_EQ(textsOf(contents().value("keptHere").toList(), "subtitle"),
            QStringList{QStringLiteral("1 photo, 3.0 MB, on the way")});

  // Once the move controller has counted, the page says what is still to be copied here.
  await(container.notifier(stores::moveControllerProvider).countLeft());
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    const auto moving = model->page().value("moving").toList();
    return !moving.empty() &&
           moving[0].toMap().value("text").toString() == QStringLiteral("To copy here: 1, 3.0 MB");
  })) << "the file to copy here, on the page";
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("storeMoving")), nullptr);

  AppRoot::instance().router()->pop();
  ui.settle(20);
}

// "Add a store" from the storage page, then WebDAV: the list of services, longer than the dialog, scrolls
// with the wheel over its options. The dialog opens over the shell with all its pages and their layers in
// the window's overlay; nothing there may take the wheel first.
TEST(StoresLive, TheServiceListOfANewStoreScrollsWithTheWheel) {
  testing::LiveApp app;
  testing::LiveApp::Options options;
  options.height = 600;
  ASSERT_NO_FATAL_FAILURE(app.start(options));
  auto& ui = app.ui();
  QQuickWindow* window = app.window();

  auto click = [&](const char* name) {
    QQuickItem* item = nullptr;
    if (!spinUntil([&] {
          ui.settle(1);
          item = testing::findShownItem(window, QString::fromLatin1(name));
          return item != nullptr && item->isEnabled();
        }))
      return false;
    ui.settle(300);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
  };
  AppRoot::instance().router()->push("/settings/storage");
  ASSERT_TRUE(click("storageAddStore"));
  ASSERT_TRUE(click("kindWebDav"));
  QQuickItem* first = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    first = testing::findShownItem(window, QStringLiteral("offer0"));
    return first != nullptr;
  }));
  ui.settle(400);
  QQuickItem* body = first->parentItem();
  while (body && body->objectName() != QStringLiteral("flowBody"))
    body = body->parentItem();
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->property("interactive").toBool());
  const QPointF at = first->mapToScene(QPointF(first->width() / 2, first->height() / 2));
  QTest::mouseMove(window, at.toPoint());
  ui.settle(50);
  for (int turn = 0; turn < 3; ++turn) {
    const double before = body->property("contentY").toDouble();
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The view works out its speed from the events' times, as a real wheel's.
    wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
    QGuiApplication::sendEvent(window, &wheel);
    EXPECT_TRUE(spinUntil([&] {
      ui.settle(1);
      return body->property("contentY").toDouble() > before;
    })) << turn;
    ui.settle(100);
  }

  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle(300);
  AppRoot::instance().router()->pop();
  ui.settle(20);
}

// Adding a store that holds everything starts its copy at once, wherever the user is: the mirror
// controller runs in the background, not only while a store's page shows it.
TEST(StoresLive, AStoreThatHoldsEverythingIsCopiedWithNoStoreScreenOpen) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  auto& container = app.container();

  await(saveStoreRecord(container, memoryStore("vault", "Vault", "library")));
  const auto statePath = storage::mirrorStatePath(container.read(appDirsProvider).support(), "vault");
  std::optional<storage::MirrorState> state;
  EXPECT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        try {
          state = storage::FileMirrorStateStore(statePath).load();
        } catch (const std::exception&) {
          state.reset();
        }
        return state && state->lastCompleteMs.has_value();
      },
      20'000))
      << "the first copy of the new store ran through and was recorded";
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->lastError) << *state->lastError;
  EXPECT_FALSE(state->problem);
  EXPECT_EQ(state->targetObjects, state->sourceObjects);
  EXPECT_EQ(state->missingObjects, 0);
  // The key bundle goes first, whatever else the young library holds by then.
  const LibraryStores stores = container.read(libraryStoresProvider);
  const auto* vault = stores.entryById("vault");
  ASSERT_NE(vault, nullptr);
  ASSERT_TRUE(vault->store);
  EXPECT_TRUE(vault->store->head("keys/bundle.v1"));
}

// "Make this the home" on a store's page asks first, in the page's own dialog; cancelling moves nothing.
TEST(StoresLive, MakingAStoreTheHomeFromItsPageAsksFirst) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({.width = 1000, .height = 1400}));
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  auto& container = app.container();
  await(saveStoreRecord(container, memoryStore("cellar", "Cellar", "library")));
  const Json homeBefore = container.read(homeStoreProvider)->config();

  AppRoot::instance().router()->push(stores::storePageLocation("cellar"));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    row = testing::findShownItem(window, QStringLiteral("makeHomeRow"));
    return row != nullptr && row->isEnabled();
  })) << "the page offers to make the store the home";
  ui.settle(300);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());

  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    confirm = testing::findShownItem(window, QStringLiteral("confirmButton"));
    return confirm != nullptr;
  })) << "the question before the move";
  EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Make it the home"));
  EXPECT_TRUE(showsText(window->contentItem(), QStringLiteral("Make Cellar the home?")));

  QQuickItem* cancel = testing::findShownItem(window, QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);
  ui.settle(300);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("confirmButton")) == nullptr;
  }));
  ui.settle(300);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("moveLine")), nullptr) << "no move after Cancel";
  EXPECT_EQ(container.read(homeStoreProvider)->config(), homeBefore);

  AppRoot::instance().router()->pop();
  ui.settle(20);
}

// Moving the home asks the app's link service where links live and how many there are: without it the
// move never told of the links it would break.
TEST(StoresLive, MovingTheHomeAsksTheLinkServiceAboutLinks) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({.width = 800, .height = 600}));
  auto& container = app.container();
  auto hosting = container.read(linkHostingProvider);
  ASSERT_NE(hosting, nullptr) << "the app gives the link service's answers";
  const auto stores = container.read(libraryStoresProvider);
  const stores::StoreEntry* host = pickLinkHost(stores);
  EXPECT_EQ(await(onWorker([hosting] { return hosting->linkStoreId(); })),
            host ? std::optional<std::string>(host->id) : std::nullopt);
  EXPECT_EQ(await(onWorker([hosting] { return hosting->recordCount(); })), 0);
}

}  // namespace
}  // namespace ombrel::stores_live_test
