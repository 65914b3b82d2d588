/*
 * Checks the toast wording and then the album save itself, run against a real index with real
 * keys. AlbumRig puts the container over the shared actions rig, and addForeignFile plants a file
 * whose key can't be unwrapped, so that a save ends with both added and missing files. The last
 * test leaves out the library keys and expects the save to fail with LibraryLocked.
 */
#include "features/moments/screens/moment_album.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/library_locked.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/wiring/library_wiring.h"
#include "testing/src/task_failure.h"

namespace ombrel::moment_album_test {

TEST(MomentAlbum, ToastTexts) {
  EXPECT_EQ(savedAlbumText({"c", "Lyon, FR, 14 to 16 Jun 2025", 12, 0}),
            "12 items saved to \"Lyon, FR, 14 to 16 Jun 2025\".");
  EXPECT_EQ(savedAlbumText({"c", "Lyon", 1, 0}), "1 item saved to \"Lyon\".");
  EXPECT_EQ(savedAlbumText({"c", "Lyon", 9, 3}),
            "9 of 12 items saved to \"Lyon\"; 3 could not be opened on this device.");
  // A null error still has to give a usable sentence, built from the action alone.
  EXPECT_EQ(saveErrorText(nullptr, "save the album"), "Could not save the album.");
  // An error that carries its own words for a person is shown in them.
  EXPECT_EQ(saveErrorText(std::make_exception_ptr(sync::db::LocalIndexClosed()), "save the album"),
            "The library is locked.");
  // The raw text "disk I/O" must not reach the user; it falls back to the same general sentence.
  EXPECT_EQ(saveErrorText(std::make_exception_ptr(std::runtime_error("disk I/O")), "save the album"),
            "Could not save the album.");
}

// A real keyed index with the album writer and file actions over it.
struct AlbumRig {
  // Declared before the container, whose overrides read the rig's keys, database, writer and
  // actions while it is being built.
  testing::ActionsRig rig;
  ProviderContainer container{std::vector<ProviderOverride>{
      libraryKeysProvider.overrideWithValue(rig.keys), databaseProvider.overrideWithValue(rig.parts.db),
      opWriterProvider.overrideWithValue(rig.writer), dbFileActionsProvider.overrideWithValue(rig.actions)}};

  // A file held only by a collection whose key came from another library: this device cannot open it.
  void addForeignFile(const std::string& id) {
    // One collection key seals the name and wraps the file key below, so everything inside this
    // album is consistent. What fails is the step above it.
    const auto collectionKey = crypto::GuardedKey::random();
    auto album = std::make_shared<sync::CollectionCreated>();
    album->collectionId = "foreign";
    album->collectionKind = "album";
    // The collection key is wrapped with a fresh random key in place of the rig's master key.
    // Nobody keeps that key, so neither the collection key nor the file key under it can be
    // recovered.
    album->collectionKeyByMasterKey = rig.crypto->wrapJson(collectionKey, crypto::GuardedKey::random());
    album->name =
        base64Encode(crypto::sealBlob(asBytes(std::string("x")), collectionKey, "collections/foreign/name"));
    // The collection is written before the file that refers to it.
    rig.writer->write(album);
    const auto fileKey = crypto::GuardedKey::random();
    auto file = std::make_shared<sync::FileAdded>();
    file->fileId = id;
    file->collectionId = "foreign";
    file->fileKeyByCollectionKey = rig.crypto->wrapJson(fileKey, collectionKey);
    file->meta = base64Encode(crypto::sealBlob(asBytes(std::string("{}")), fileKey, "files/" + id + "/meta"));
    file->fileEncVersion = 2;
    file->blobEncVersion = 1;
    file->originalBytes = 1000;
    rig.writer->write(file);
  }
};

// Leaves the place empty and sets just the fields a save needs, plus a date text; the file ids
// keep the order given.
MomentView momentOf(const std::vector<std::string>& ids) {
  MomentView view;
  view.moment.fileIds = ids;
  view.moment.startMs = 5000;
  view.dates = "14 to 16 Jun 2025";
  return view;
}

TEST(MomentAlbum, SavesTheMomentsFilesInOneNewAlbumAndCountsTheOneItCannotOpen) {
  AlbumRig a;
  // The four good files live in a source collection made by the rig, so their keys can be opened
  // and wrapped again for the new album.
  a.rig.addAlbum("trip-source", "source");
  for (const char* id : {"f1", "f2", "f3", "f4"})
    a.rig.addFile(id, "trip-source", "{}");
  a.addForeignFile("f5");
  const MomentView view = momentOf({"f1", "f2", "f3", "f4", "f5"});

  // Runs the event loop until the coroutine is done, worker steps included.
  const SavedAlbum saved =
      QCoro::waitFor(createMomentAlbum(a.container, view, "Lyon, FR, 14 to 16 Jun 2025"));
  EXPECT_EQ(saved.name, "Lyon, FR, 14 to 16 Jun 2025");
  // Five ids went in: f1 to f4 are added and f5 is the remainder, 5 - 4 = 1.
  EXPECT_EQ(saved.added, 4);
  EXPECT_EQ(saved.missing, 1);
  const auto album = sync::db::collectionById(*a.rig.index, saved.collectionId);
  ASSERT_TRUE(album);
  EXPECT_EQ(album->kind(), "album");
  for (const char* id : {"f1", "f2", "f3", "f4"})
    EXPECT_TRUE(a.rig.inAlbum(id, saved.collectionId)) << id;
  // The file must be absent from the album itself, beyond being counted as missing.
  EXPECT_FALSE(a.rig.inAlbum("f5", saved.collectionId));
  EXPECT_EQ(savedAlbumText(saved),
            "4 of 5 items saved to \"Lyon, FR, 14 to 16 Jun 2025\"; 1 could not be opened on this device.");
}

TEST(MomentAlbum, ALockedLibraryFailsTheSave) {
  ProviderContainer container({libraryKeysProvider.overrideWithValue(nullptr)});
  const std::exception_ptr failure =
      testing::taskFailure(createMomentAlbum(container, momentOf({"f1"}), "Lyon"));
  // Asserted first because rethrowing a null exception pointer is undefined behaviour.
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), sync::LibraryLocked);
}

}  // namespace ombrel::moment_album_test
