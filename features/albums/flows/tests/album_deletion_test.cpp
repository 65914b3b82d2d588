/*
 * Pins down what deleting albums does to their photos and how the dialog words it. The first two
 * tests fill a small database through Library and check the queries behind the numbers,
 * albumContents and queuedUploadTotals. The dialog tests skip the database and feed handmade
 * numbers to albumDeletionDialog, comparing whole texts, so any change in wording has to be made
 * here as well. The last test covers the restore texts and the set of albums a deletion reaches.
 */
#include "features/albums/flows/album_deletion.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using Ids = std::vector<std::string>;

// Writes rows straight into the index with only the columns these tests need. A collection counts
// as deleted when deleted_hlc is set, and a membership can be present but marked as removed.
struct Library {
  TestIndex index;
  void collection(const std::string& id, const std::string& kind = "album", bool deleted = false) {
    index.exec("INSERT INTO collections (id, kind, created_hlc, deleted_hlc) VALUES (?, ?, 'h', ?)",
               {DbValue(id), DbValue(kind), deleted ? DbValue("h9") : DbValue{}});
  }
  void member(const std::string& file, const std::string& collection, int removed = 0) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
               {DbValue(file), DbValue(collection), DbValue(int64_t(removed))});
  }
  // The text in more is appended to the column assignments as SQL, for example trashed_ms = 1.
  void file(const std::string& id, int64_t bytes, const std::string& more = "") {
    addFile(index, id, "original_bytes = " + std::to_string(bytes) + (more.empty() ? "" : ", " + more));
  }
};

// The rule is not symmetric. A photo in a deleted album is kept only by another live album, while
// a photo in a deleted device folder is kept by an album or by another folder.
TEST(AlbumContents, OnlyAnotherAlbumOrForAFoldersPhotoAnotherFolderKeepsAPhoto) {
  Library lib;
  for (const char* id : {"doomed", "keeper", "removedFrom", "deadAlbum"})
    lib.collection(id);
  lib.collection("deadAlbum2", "album", true);
  lib.collection("folder", "source");
  lib.collection("otherFolder", "source");
  lib.file("alone", 100);
  lib.member("alone", "doomed");
  // The one photo of doomed that is also in another live album, hence the single one that stays.
  lib.file("kept", 200);
  lib.member("kept", "doomed");
  lib.member("kept", "keeper");
  lib.file("withFolder", 300);  // its device folder keeps nothing
  lib.member("withFolder", "doomed");
  lib.member("withFolder", "folder");
  lib.file("formerly", 400);  // its other membership is removed, the other album deleted
  lib.member("formerly", "doomed");
  lib.member("formerly", "removedFrom", 1);
  lib.member("formerly", "deadAlbum2");
  // The trashed file and the clip after it belong to doomed but are counted neither as left nor as
  // staying.
  lib.file("trashed", 500, "trashed_ms = 1");
  lib.member("trashed", "doomed");
  lib.file("clip", 600, "pair_role = 'clip'");
  lib.member("clip", "doomed");
  lib.file("folderPhoto", 700);  // in a deleted device folder and another device folder: stays
  lib.member("folderPhoto", "folder");
  lib.member("folderPhoto", "otherFolder");

  const auto album = albumContents(*lib.index, {"doomed"});
  EXPECT_EQ(album.leftInNoAlbum, (Ids{"alone", "withFolder", "formerly"}));
  EXPECT_EQ(album.stays, 1);
  // 100 for alone, 300 for withFolder and 400 for formerly.
  EXPECT_EQ(album.leftBytes, 800);
  const auto folder = albumContents(*lib.index, {"folder"});
  EXPECT_EQ(folder.leftInNoAlbum, (Ids{}));  // withFolder is in doomed; folderPhoto in otherFolder
  EXPECT_EQ(folder.stays, 2);
  // No collections at all give the default value instead of matching every file.
  EXPECT_EQ(albumContents(*lib.index, {}), AlbumContents{});
}

TEST(QueuedUploadTotals, CountUnfinishedRowsOutsideCancelledOperations) {
  Library lib;
  // Operation 1 is running and operation 2 is cancelled, as only the second has a cancelled_ms.
  lib.index.exec(
      "INSERT INTO upload_operations (id, kind, name, created_ms, cancelled_ms) VALUES "
      "(1, 'drop', 'a', 0, NULL), (2, 'drop', 'b', 0, 5)");
  // The source id joins album, status and size, so each queued row gets its own.
  auto queued = [&](const std::string& album, const std::string& status, int64_t bytes,
                    std::optional<int64_t> op) {
    lib.index.exec(
        "INSERT INTO upload_queue (source_kind, source_id, size_bytes, collection_id, status, created_ms, "
        "updated_ms, operation_id) VALUES ('staged_file', ?, ?, ?, ?, 0, 0, ?)",
        {DbValue(album + status + std::to_string(bytes)), DbValue(bytes), DbValue(album), DbValue(status),
         op ? DbValue(*op) : DbValue{}});
  };
  // Each size is double the one before, so a wrong total shows which rows were counted by mistake.
  queued("a", "pending", 10, std::nullopt);
  queued("a", "failed", 20, 1);
  queued("a", "pending", 40, 2);  // its operation was cancelled
  queued("a", "done", 80, std::nullopt);
  queued("a", "duplicate", 160, std::nullopt);
  queued("b", "pending", 320, std::nullopt);
  // Pending 10 and failed 20 count, which makes 2 files and 30 bytes; a failed upload is still
  // unfinished. The cancelled, done and duplicate rows drop out. Adding album b brings in its 320
  // for 3 files and 350 bytes.
  EXPECT_EQ(queuedUploadTotals(*lib.index, {"a"}), (QueuedUploads{2, 30}));
  EXPECT_EQ(queuedUploadTotals(*lib.index, {"a", "b"}), (QueuedUploads{3, 350}));
  EXPECT_EQ(queuedUploadTotals(*lib.index, {}), QueuedUploads{});
}

// Makes up as many ids as asked for. The byte total is given separately and need not fit the
// number of photos, which lets a case leave the size out by passing 0.
AlbumContents contents(int64_t left, int64_t stays, int64_t bytes) {
  AlbumContents out;
  for (int64_t i = 0; i < left; ++i)
    out.leftInNoAlbum.push_back("f" + std::to_string(i));
  out.stays = stays;
  out.leftBytes = bytes;
  return out;
}

// With no photo left without an album and no album inside, there is nothing to choose, so the
// dialog has only a message to confirm.
TEST(AlbumDeletionDialog, ConfirmsWhenOnlyTheAlbumsGo) {
  struct Case {
    std::vector<std::string> titles;
    int64_t stays;
    QueuedUploads queued;
    int64_t watched;
    std::string title, message;
  };
  // Continues a sentence that begins with either one folder or several, so it starts with a space
  // and is shared by both cases.
  const std::string watchedNote =
      " in Watched folders. The next scan that finds a new file there brings it back, unless the folder "
      "comes off "
      "that list. Files on this Mac are not touched.";
  // One album is named by its title, several by their number. Waiting uploads replace the remark
  // that the album is empty, and their size appears only when it is not 0: 2,500,000 bytes read
  // 2.5 MB. The note on watched folders forms a paragraph of its own.
  const Case cases[] = {
      {{"Trip"}, 0, {}, 0, "Delete \"Trip\"?", "The album is empty."},
      {{"Trip"}, 1, {}, 0, "Delete \"Trip\"?", "Its photo stays, it is in another album."},
      {{"A", "B"}, 1200, {}, 0, "Delete 2 albums?", "Their 1,200 photos stay, they are in other albums."},
      {{"A", "B"}, 0, {}, 0, "Delete 2 albums?", "The albums are empty."},
      {{"Trip"}, 0, {1, 0}, 0, "Delete \"Trip\"?", "1 file waiting to upload is not uploaded."},
      {{"Trip"},
       0,
       {3, 2'500'000},
       1,
       "Delete \"Trip\"?",
       "3 files waiting to upload, 2.5 MB, are not uploaded.\n\nOne album here is a folder" + watchedNote},
      {{"Trip"},
       2,
       {},
       2,
       "Delete \"Trip\"?",
       "Its 2 photos stay, they are in other albums.\n\n2 albums here are folders" + watchedNote},
  };
  for (const auto& c : cases) {
    AlbumDeletionInput input;
    input.titles = c.titles;
    input.contents = contents(0, c.stays, 0);
    input.queued = c.queued;
    input.watched = c.watched;
    const auto dialog = albumDeletionDialog(input);
    EXPECT_EQ(dialog.title, c.title);
    // An empty list of choices is what marks the plain confirmation.
    EXPECT_TRUE(dialog.choices.empty()) << c.message;
    EXPECT_EQ(dialog.confirmMessage, c.message);
  }
}

// As soon as a photo would be left in no album, or an album lies inside, the dialog offers two
// ways: keep those, or delete them too.
TEST(AlbumDeletionDialog, OffersKeepingOrDeletingPhotosAndAlbumsInside) {
  using Lines = std::vector<std::string>;
  struct Case {
    size_t albums;
    AlbumContents contents;
    int64_t inside;
    std::optional<OnlyInLibrary> only;
    std::string keepTitle;
    Lines keepLines;
    std::string deleteTitle;
    Lines deleteLines;
  };
  // The titles speak of photos whenever some are left over and of the albums inside only when none
  // are. Photos that stay in another album show up just in the lines of the second choice. The
  // line about photos found only in the library has three forms: all 1,200 of 1,200, 1 of 5, and a
  // single photo called "It". With a count of 0, as in the last case, it is left out.
  const Case cases[] = {
      {1,
       contents(0, 0, 0),
       1,
       {},
       "Keep the album inside",
       {"The album inside moves up"},
       "Also delete the album inside",
       {"1 album inside is deleted", "Albums cannot be restored"}},
      {1,
       contents(0, 3, 0),
       2,
       {},
       "Keep the albums inside",
       {"2 albums inside move up"},
       "Also delete the albums inside",
       {"2 albums inside are deleted", "3 stay, they are in other albums", "Albums cannot be restored"}},
      {1,
       contents(1, 0, 0),
       0,
       {},
       "Keep the photos",
       {"It stays in the library"},
       "Also delete the photo",
       {"1 photo goes to the trash", "Photos can be restored, the album cannot"}},
      {2,
       contents(1200, 1, 3'400'000'000),
       1,
       OnlyInLibrary{1200, 30},
       "Keep the photos",
       {"They stay in the library", "The album inside moves up"},
       "Also delete the photos",
       {"1,200 photos, 3.4 GB, go to the trash", "1 album inside is deleted",
        "1 stays, it is in another album", "Photos can be restored, the albums cannot",
        "All 1,200 are only in your library, gone for good after 30 days in the trash"}},
      {1,
       contents(5, 0, 0),
       0,
       OnlyInLibrary{1, 7},
       "Keep the photos",
       {"They stay in the library"},
       "Also delete the photos",
       {"5 photos go to the trash", "Photos can be restored, the album cannot",
        "1 of them is only in your library, gone for good after 7 days in the trash"}},
      {1,
       contents(1, 0, 0),
       0,
       OnlyInLibrary{1, 30},
       "Keep the photos",
       {"It stays in the library"},
       "Also delete the photo",
       {"1 photo goes to the trash", "Photos can be restored, the album cannot",
        "It is only in your library, gone for good after 30 days in the trash"}},
      {1,
       contents(2, 0, 0),
       0,
       OnlyInLibrary{0, 30},
       "Keep the photos",
       {"They stay in the library"},
       "Also delete the photos",
       {"2 photos go to the trash", "Photos can be restored, the album cannot"}},
  };
  for (const auto& c : cases) {
    AlbumDeletionInput input;
    // Only the number of titles matters here; it decides whether the text says the album or the
    // albums cannot be restored.
    input.titles = std::vector<std::string>(c.albums, "Trip");
    input.contents = c.contents;
    input.inside = c.inside;
    input.onlyInLibrary = c.only;
    const auto dialog = albumDeletionDialog(input);
    // An assertion that stops the test, because the checks below index both choices.
    ASSERT_EQ(dialog.choices.size(), 2u) << c.deleteTitle;
    // The order is part of the contract: keeping comes first, and the two flags are the other way
    // round in the second choice.
    EXPECT_EQ(dialog.choices[0],
              (AlbumDeletionChoice{AlbumDeletion::albumOnly, c.keepTitle, c.keepLines, false, true}));
    EXPECT_EQ(dialog.choices[1],
              (AlbumDeletionChoice{AlbumDeletion::withContents, c.deleteTitle, c.deleteLines, true, false}));
  }
}

TEST(AlbumDeletion, RestoreEntryTextsAndTheSetBelowTheChosenAlbums) {
  EXPECT_EQ(albumRestoreLabel(1), "Restore 1 photo");
  EXPECT_EQ(albumRestoredMessage(1200), "Restored 1,200 photos. The album stays deleted.");
  // Builds a row with no database behind it; a row without a parent is at the top level.
  auto row = [](const std::string& id, std::optional<std::string> parent) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = "album";
    fields.createdHlc = "h";
    fields.parentId = std::move(parent);
    return sync::db::CollectionRow(fields);
  };
  const std::vector<sync::db::CollectionRow> rows = {row("a", std::nullopt), row("b", "a"),
                                                     row("c", std::nullopt)};
  const sync::CollectionTree tree(rows);
  // Album b is chosen itself and also lies inside a, yet it appears once.
  EXPECT_EQ(albumDeletionSet(&tree, {rows[0], rows[1], rows[2]}), (Ids{"a", "b", "c"}));
  // Without a tree nothing below can be found, so the result is just the chosen album.
  EXPECT_EQ(albumDeletionSet(nullptr, {rows[0]}), Ids{"a"});
}

}  // namespace
}  // namespace ombrel
