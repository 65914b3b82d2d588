// The file actions as the running app binds them: a real session, the root's overrides, and the grids'
// contract acting on a stored file through the session's own op writer, keys and home store.
#include <gtest/gtest.h>

#include "app/root/ombrel_root.h"
#include "core/async/worker.h"
#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/sync/service/sync_work.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

// Calls the file actions, drag-out and handoff through the providers of a running session, on
// photos that exist only as records: addPhoto writes an album and a file entry, but stores no
// original. Results are read back from the database row, the object store or the calls that reach
// the host's side of a channel. The library is created first, then the device restarts with the
// root's overrides, the root is installed on the new container, and only then does the session
// start. The undo stack and the root are shared by the whole process, so the destructor resets
// both for the next test.
class FileActionsLive : public ::testing::Test {
 protected:
  FileActionsLive() {
    await(device_.session().create(testing::memoryHome(), kPassphrase));
    device_.extraOverrides = rootOverrides(&channels_);
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    device_.start();
  }
  ~FileActionsLive() override {
    UndoStack::instance().clear();
    OmbrelRoot::instance().uninstall();
  }

  // One album holding one photo, written the way uploads write them.
  void addPhoto(const std::string& id, const std::string& meta = R"({"v":1,"kind":"image"})") {
    auto keys = device_.container().read(libraryKeysProvider);
    auto crypto = device_.container().read(cryptoBridgeProvider);
    auto writer = await(device_.container().future(opWriterProvider));
    // The keys form a chain: the master key wraps the album key, the album key wraps the file key,
    // and the file key seals the metadata. Both lower keys are random for each call.
    auto albumKey = crypto::GuardedKey::random();
    auto album = std::make_shared<sync::CollectionCreated>();
    album->collectionId = "album-" + id;
    album->collectionKind = "album";
    album->collectionKeyByMasterKey = crypto->wrapJson(albumKey, keys->masterKey());
    // The last argument names the record and field being sealed: id "p" gives
    // "collections/album-p/name" here and "files/p/meta" for the metadata below.
    album->name =
        base64Encode(crypto::sealBlob(asBytes("Trip"), albumKey, "collections/album-" + id + "/name"));
    // The album is written before the file that refers to it by collectionId. Each call makes its
    // own album from the id, so a test that adds several photos needs distinct ids.
    writer->write(album);
    auto fileKey = crypto::GuardedKey::random();
    writer->addFile(id, album->collectionId, crypto->wrapJson(fileKey, albumKey),
                    base64Encode(crypto::sealBlob(asBytes(meta), fileKey, "files/" + id + "/meta")), 10, 1,
                    1);
  }
  std::optional<sync::db::FileRow> row(const std::string& id) {
    return sync::db::fileById(*device_.container().read(databaseProvider), id);
  }

  ChannelRegistry channels_;
  testing::Device device_;
};

TEST_F(FileActionsLive, TheGridsActionsChangeStoredFilesAndUndoThem) {
  addPhoto("p");
  auto actions = device_.container().read(fileActionsProvider);
  // waitFor returns once the coroutine has finished, so the row can be read straight away without
  // polling.
  QCoro::waitFor(actions->setFavorite({"p"}, true));
  EXPECT_TRUE(row("p")->favorite());
  ASSERT_TRUE(UndoStack::instance().canUndo());
  QCoro::waitFor(UndoStack::instance().undo());
  EXPECT_FALSE(row("p")->favorite());

  auto written = QCoro::waitFor(actions->writeMetadata("p", [](const Json&) -> std::optional<Json> {
    return Json{{"rating", 4}};
  }));
  EXPECT_EQ(written, MetadataWriteResult::written);
  auto store = device_.container().read(objectStoreProvider);
  // The metadata object arrives in the store some time after the write. Seeing it here also gives
  // the last check its meaning, since it could not otherwise tell a deleted object from one never
  // stored.
  EXPECT_TRUE(spinUntil([&] { return store->head("files/p/meta").has_value(); }));

  // The sync service's purge runs on a worker and finds nothing expired.
  auto purger = device_.container().read(trashPurgerProvider);
  ASSERT_TRUE(purger);
  // The purger is captured by value, so the worker has its own copy and needs nothing from this
  // stack frame.
  EXPECT_EQ(QCoro::waitFor(onWorker([purger] { return purger->purgeExpired(); })), 0);

  QCoro::waitFor(actions->deletePermanently({"p"}));
  // A permanent deletion keeps the row and marks it with deletedHlc, so row("p") still has a value
  // to dereference; only the stored object is gone.
  EXPECT_TRUE(row("p")->deletedHlc());
  EXPECT_FALSE(store->head("files/p/meta").has_value());
}

TEST_F(FileActionsLive, TheRunningAppPromisesDraggedPhotosAndHandsCopiesOverItsChannels) {
  // The drag announces this "fileName" as "name" and passes "mime" on unchanged.
  addPhoto("p", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG_1.JPG"})");
  std::vector<MethodCall> hostCalls;
  // The test plays the host on both channels, over the same registry that the root's overrides
  // were given, so the app's calls arrive here.
  MethodChannel dragHost(channels_, channelName("drag_out"), ChannelSide::Host);
  MethodChannel handoffHost(channels_, channelName("handoff"), ChannelSide::Host);
  for (auto* host : {&dragHost, &handoffHost})
    host->setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
      // Both channels log into one vector, so its size counts the calls on either. It stays at 1,
      // the drag's, after the failed copy.
      hostCalls.push_back(call);
      result.success(true);
    });
  auto dragOut = device_.container().read(dragOutProvider);
  ASSERT_TRUE(QCoro::waitFor(dragOut->start({"p"}, "p")));
  ASSERT_EQ(hostCalls.size(), 1u);
  EXPECT_EQ(*ChannelArgs(hostCalls[0].arguments).list("files"),
            (ChannelList{ChannelMap{{"id", "p"}, {"name", "IMG_1.JPG"}, {"mime", "image/jpeg"}}}));

  // This photo's original was never stored: the copy fails before the clipboard is asked.
  auto copies = device_.container().read(photoHandoffProvider);
  QObject screen;
  QCoro::waitFor(copies->copyFiles(&screen, {"p"}, false, false));
  EXPECT_EQ(hostCalls.size(), 1u);
}

}  // namespace
}  // namespace ombrel
