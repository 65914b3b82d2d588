/*
 * AlbumLibrary builds an index with its writers and gives the same instances to a provider
 * container, so what a test writes through the album writer is what a model reading the container
 * finds. AlbumScreensTest supplies the window and runs coroutines and key clicks against it. It
 * holds no library: a test that needs both makes its own.
 */
#pragma once

// The album screens' tests: a library of their own over a real index, and a window to open dialogs over.

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/data/album_providers.h"
#include "features/albums/writer/album_writer.h"
#include "features/folder_import/control/import_controller.h"
#include "features/map/providers/map_providers.h"
#include "features/upload/providers/upload_providers.h"

#include <QQuickItem>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {

// A library of its own: keys, a real SQLCipher index, the op writer and the album writer.
struct AlbumLibrary {
  // The order of the members matters: later ones are built from references to earlier ones, and
  // destruction runs backwards. The container comes last, so it goes first, while the index and
  // the writer still stand.
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto{*keys};
  sync::db::fixtures::TestIndex index;
  // Does not own the database: the deleter does nothing and the index keeps ownership, so no copy
  // of this pointer may be used after the index is gone.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  sync::IndexReplicator replicator{*index, crypto};
  int64_t nowMs = 1'700'000'000'000;
  // Reads nowMs at each call, so a test moves time by assigning to it. The captured this ties the
  // clock to this object, which must stay where it was built.
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, clock, "dev");
  AlbumWriter albums{*index, *keys, *writer};
  ProviderContainer container{
      {libraryKeysProvider.overrideWithValue(keys), databaseProvider.overrideWithValue(db),
       opWriterProvider.overrideWithValue(writer),
       drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
       folder_import::watchedFoldersProvider.overrideWithValue(
           std::shared_ptr<folder_import::WatchedFolders>()),
       // The header's map stays an icon unless a test gives it the outline.
       worldOverviewProvider.overrideWithValue(std::shared_ptr<const WorldOutline>())}};
  size_t albumCount() {
    size_t count = 0;
    index.db->call([&](sync::db::DbContext& context) {
      count =
          context.select("SELECT id FROM collections WHERE kind = 'album' AND deleted_hlc IS NULL").size();
    });
    return count;
  }
  // The row must exist. An empty result means an album without a name, not a missing album.
  std::optional<std::string> nameOf(const std::string& id) {
    return sync::db::collectionById(*index, id)->name();
  }
  // The operations written so far.
  size_t opCount() {
    size_t count = 0;
    index.db->call(
        [&](sync::db::DbContext& context) { count = context.select("SELECT 1 FROM outbox").size(); });
    return count;
  }
  // A copy of the row as it is now; ask again after a write.
  sync::db::CollectionRow row(const std::string& id) { return *sync::db::collectionById(*index, id); }
};

// Call load first: host and type use the window it stores.
class AlbumScreensTest : public ::testing::Test {
 protected:
  QQuickWindow* load(int width = 800, int height = 600) {
    window_ =
        ui_.load(QStringLiteral("Rectangle { anchors.fill: parent; color: Theme.surface }"), width, height);
    return window_;
  }
  QObject* host() { return window_->contentItem(); }
  template <class T>
  std::optional<T> finish(QCoro::Task<T>& task) {
    // Spinning first turns a task that never ends into an empty result, where waiting for it
    // directly would hang the test.
    if (!::ombrel::testing::spinUntil([&] { return task.isReady(); })) return std::nullopt;
    return QCoro::waitFor(task);
  }
  void type(const QString& text) {
    for (const QChar c : text)
      QTest::keyClick(window_, c.toLatin1());
  }

  ::ombrel::testing::UiHarness ui_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace ombrel::testing
