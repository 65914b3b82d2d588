// The watched folders screen in the running app: a real session, the root's wiring, the features' screens
// and the window with its shell; a folder added through the import controller shows on the settings' page.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core_media/src/avi_reader.h"
#include "core_media/tests/media_builders.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::spinUntil;

// Held, not paused: a pause ends by itself while nothing is queued, so the new folder's files could upload
// before the screens show them waiting.
void holdUploads(testing::LiveApp& app) {
  // Both tests that expect "2 queued" pass this as afterRestart, so the hold is in place before
  // they add a folder and the counts they wait for stay put.
  app.container().read(uploadHoldProvider)->hold("Held by the test");
}

// The folder is added through the controller rather than by a tap, so the page has to pick it up
// from shared state. The uploads stay held throughout, which is why the comparison reads 0
// uploaded both before and after a third photo appears.
TEST(WatchedFoldersLive, AnAddedFolderShowsOnTheSettingsPageAndOpensItsComparison) {
  testing::TempDir tree;
  testing::LiveApp app;
  // A fatal failure inside start() returns from start() alone. The macro makes it end this test
  // too, before window() is used.
  ASSERT_NO_FATAL_FAILURE(app.start({.afterRestart = [&] { holdUploads(app); }}));
  auto* window = app.window();

  auto root = tree / "Holiday";
  fs::create_directories(root);
  // Both files hold the same green picture, yet the page is expected to say 2 queued: the count
  // goes by files, not by distinct pictures.
  for (const char* name : {"a.jpg", "b.jpg"}) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString((root / name).string()), "JPG"));
  }
  auto import = app.container().read(folder_import::importControllerProvider);
  auto added = await(import->addFolder(root.string(), folder_import::FolderContent::photos));
  ASSERT_TRUE(added);
  const std::string folderId = *added;

  app.go("/settings/folders");
  // Declared outside the lambda because the text is checked again after the wait. The item is
  // looked up anew on every round, since the row may not exist yet, and it can still be null
  // afterwards because EXPECT_TRUE doesn't stop the test.
  QQuickItem* status = nullptr;
  EXPECT_TRUE(spinUntil([&] {
    status = testing::findItem(window, QStringLiteral("folderStatus0"));
    return status && status->isVisible() &&
           status->property("text").toString().contains(QStringLiteral("2 queued"));
  }));
  if (status) {
    EXPECT_TRUE(status->property("text").toString().startsWith(QStringLiteral("Scanned just now")));
  }

  // A tap on the folder opens its comparison with the library: both photos wait to upload.
  auto* tile = testing::findItem(window, QStringLiteral("folderTile0"));
  ASSERT_NE(tile, nullptr);
  // The point (40, 12) is in the tile's own coordinates, while mouseClick wants a position in the
  // window, hence the mapping to the scene.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, tile->mapToScene(QPointF(40, 12)).toPoint());
  EXPECT_TRUE(spinUntil([&] {
    auto* title = testing::findItem(window, QStringLiteral("compareTitle"));
    return title && title->isVisible() &&
           title->property("text").toString() == QStringLiteral("0 of 2 in the library");
  }));
  // The route ends in the id that addFolder returned, so this proves that the tap opened this
  // folder and not just some comparison.
  EXPECT_EQ(AppRoot::instance().router()->currentLocation(), "/settings/folders/compare/" + folderId);

  // A photo that came into the folder shows once the local originals are said to have changed.
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString((root / "c.jpg").string()), "JPG"));
  app.container().read(originalsHereChangedProvider)->bump();
  EXPECT_TRUE(spinUntil([&] {
    auto* title = testing::findItem(window, QStringLiteral("compareTitle"));
    return title && title->property("text").toString() == QStringLiteral("0 of 3 in the library");
  }));
}

// Here the folder arrives the way the screen delivers it: the model gets a URL, the question
// appears, and a click on the files option decides the content kind that is stored.
TEST(WatchedFoldersLive, AFolderOfBothKindsPickedOnTheScreenIsAskedAboutAndWatchedAsTheAnswerSays) {
  testing::TempDir tree;
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({.afterRestart = [&] { holdUploads(app); }}));
  auto* window = app.window();
  app.go("/settings/folders");
  // Seeing the empty state first shows that the list starts with no folders, so folderStatus0 can
  // later stand for nothing but the folder added here.
  ASSERT_TRUE(spinUntil([&] {
    auto* empty = testing::findItem(window, QStringLiteral("noFolders"));
    return empty && empty->isVisible();
  }));

  auto root = tree / "Desk";
  fs::create_directories(root);
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(QString::fromStdString((root / "scan.jpg").string()), "JPG"));
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // folder is added. With scan.jpg it makes a folder of both kinds, and the 2 queued expected
  // below counts both files.
  std::ofstream(root / "letter.txt") << "Dear Ada";
  // What the folder picker gives.
  QObject* model = app.screenModel(QStringLiteral("WatchedFoldersScreen"));
  ASSERT_NE(model, nullptr);
  // The model is known here as a plain QObject, so the method is called by name. The path goes in
  // as a file URL in string form, not as a bare path.
  QMetaObject::invokeMethod(
      model, "addFolder",
      Q_ARG(QString, QUrl::fromLocalFile(QString::fromStdString(root.string())).toString()));

  QQuickItem* files = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    files = testing::findItem(window, QStringLiteral("filesFolderOption"));
    return files && files->isVisible();
  }));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    files->mapToScene(QPointF(files->width() / 2, files->height() / 2)).toPoint());
  auto folders = app.container().read(folder_import::watchedFoldersProvider);
  // Keeps the text from the last round, so that a timeout reports what the page really said.
  QString shown;
  EXPECT_TRUE(spinUntil([&] {
    auto* status = testing::findItem(window, QStringLiteral("folderStatus0"));
    shown = status && status->isVisible() ? status->property("text").toString() : QString();
    return shown.contains(QStringLiteral("2 queued"));
  })) << "the folder's status says: "
      << shown.toStdString();
  ASSERT_EQ(folders->list().size(), 1u);
  EXPECT_EQ(folders->list().front().content, folder_import::FolderContent::files);
}

// Least significant byte first, as RIFF sizes are stored: 26 becomes the bytes 1a 00 00 00.
std::string le32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[size_t(i)] = char((value >> (8 * i)) & 0xff);
  return out;
}

// A small AVI with one chunk of 26 bytes in its header: a date the camera recorded, or filler.
std::string smallAvi(bool dated) {
  // The date line has 25 characters with its newline, and the closing NUL makes 26, the same as
  // the filler. Both variants are therefore 46 bytes long: a body of 4 + 4 + 4 + 26 = 38 after the
  // 8 bytes of RIFF and size. Swapping one for the other leaves the file's size unchanged.
  std::string text = dated ? std::string("Sat Aug 13 10:20:30 2005\n", 25) + '\0' : std::string(26, '\0');
  std::string body = std::string("AVI ") + (dated ? "IDIT" : "JUNK") + le32(uint32_t(text.size())) + text;
  return "RIFF" + le32(uint32_t(body.size())) + body;
}

TEST(WatchedFoldersLive, AVideoFromAWatchedFolderGetsTheDateItsFileRecordsAtTheNextFullScan) {
  testing::TempDir tree;
  testing::LiveApp app;
  app.restart();
  app.device().start();
  auto db = app.db();
  // Gives an empty Json while the file has no row, no metadata or text that doesn't parse, so the
  // wait below can poll it before the import has finished.
  auto metaOf = [&](const std::string& path) {
    return db->call([&](sync::db::DbContext& context) -> Json {
      auto rows = context.select(
          "SELECT f.meta_json FROM source_items s JOIN files f ON f.id = s.file_id WHERE s.source_id = ?",
          {sync::db::DbValue(path)});
      if (rows.empty() || sync::db::isNull(rows.front().at(0))) return Json();
      return parseJson(sync::db::convertText(rows.front().at(0))).value_or(Json());
    });
  };

  // Imported before its date could be read: the library took the file's time.
  auto clip = tree / "Camera" / "clip.avi";
  fs::create_directories(clip.parent_path());
  std::ofstream(clip, std::ios::binary) << smallAvi(false);
  // Five years back, and kept in a variable because the same time must be set again after the file
  // is rewritten.
  const auto modified = fs::last_write_time(clip) - std::chrono::hours(24 * 365 * 5);
  fs::last_write_time(clip, modified);
  auto import = app.container().read(folder_import::importControllerProvider);
  auto added = await(import->addFolder(clip.parent_path().string(), folder_import::FolderContent::photos));
  ASSERT_TRUE(added);
  ASSERT_TRUE(spinUntil([&] { return metaOf(clip.string()).contains("captureSource"); }, 60'000));
  ASSERT_EQ(metaOf(clip.string())["captureSource"], "fileMtime");
  // A library from before the repair: the folder was never repaired. The file now says when it was made.
  db->call([&](sync::db::DbContext& context) {
    // The marker is kept per folder under the folder's id. With it gone, the next scan does the
    // repair again.
    context.execute("DELETE FROM kv WHERE key = ?", {sync::db::DbValue("aviDateRepair:" + *added)});
  });
  std::ofstream(clip, std::ios::binary | std::ios::trunc) << smallAvi(true);
  // Rewriting the clip gave it a new time. With the old time back and the size equal, just the
  // content differs, and the scan is expected to queue nothing.
  fs::last_write_time(clip, modified);

  auto scanned = await(import->scanFolder(*added, folder_import::ScanRequest{}));
  ASSERT_TRUE(scanned);
  // The new date reaches the stored metadata without another upload: one file repaired, none
  // queued.
  EXPECT_EQ(scanned->repaired, 1);
  EXPECT_EQ(scanned->queued, 0);
  auto meta = metaOf(clip.string());
  EXPECT_EQ(meta["captureSource"], "video");
  // The expected value comes from the reader's own parser, so the test doesn't fix how a date
  // without a time zone is turned into milliseconds.
  EXPECT_EQ(meta["captureMs"], *media::AviReader::parseDate("Sat Aug 13 10:20:30 2005"));
  auto folder = import->folders().byId(*added);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder_import::scanSummary(*folder, *scanned, false),
            "Camera: nothing new, 1 video date read from the file");

  // Once per folder.
  auto again = await(import->scanFolder(*added, folder_import::ScanRequest{}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->repaired, 0);
}

// A phone's live photo in a watched folder: the photo (its EXIF time) and a two-second clip recorded a
// second later, uploaded one by one by the running app, end up as one pair.
TEST(WatchedFoldersLive, APhotoAndItsClipFromAWatchedFolderBecomeOneLivePhotoOnceBothAreUploaded) {
  // Checked before the app starts, since GTEST_SKIP leaves the test at once.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  testing::TempDir tree;
  testing::LiveApp app;
  app.restart();
  app.device().start();

  auto phone = tree / "Phone";
  fs::create_directories(phone);
  const std::string clip = (phone / "IMG_0001.MOV").string();
  // The input is redirected from /dev/null so that ffmpeg can't wait on or swallow the terminal's
  // input. The clip's time is given in UTC, one second after the photo's.
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=duration=2:size=64x48:rate=5 -pix_fmt yuv420p "
                         "-metadata creation_time=2024-05-01T10:20:31Z -y '" +
                         clip + "' </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPG"));
  // The +00:00 entry ties 10:20:30 to UTC, so that it can be compared with the clip's 10:20:31Z
  // whatever the machine's time zone.
  Bytes tiff = media::testing::TiffBuilder()
                   .ascii("EXIF", 0x9003, "2024:05:01 10:20:30")
                   .ascii("EXIF", 0x9011, "+00:00")
                   .build();
  Bytes app1 = media::testing::exifSegment(tiff);
  // A JPEG starts with a two-byte marker, and the EXIF segment has to come after it, hence
  // position 2.
  jpeg.insert(2, QByteArray(reinterpret_cast<const char*>(app1.data()), qsizetype(app1.size())));
  std::ofstream(phone / "IMG_0001.JPG", std::ios::binary).write(jpeg.constData(), jpeg.size());

  auto import = app.container().read(folder_import::importControllerProvider);
  ASSERT_TRUE(await(import->addFolder(phone.string(), folder_import::FolderContent::photos)));
  auto db = app.db();
  // Returns the pair's id and role. A file without a row and a NULL column both come out as empty
  // strings, which the wait below reads as not paired yet.
  auto pairOf = [&](const fs::path& path) {
    return db->call([&](sync::db::DbContext& context) -> std::pair<std::string, std::string> {
      auto rows = context.select(
          "SELECT f.pair_id, f.pair_role FROM source_items s JOIN files f ON f.id = s.file_id "
          "WHERE s.source_kind = 'macos_file' AND s.source_id = ?",
          {sync::db::DbValue(path.string())});
      if (rows.empty()) return {};
      return {sync::db::optionalText(rows.front().at(0)).value_or(""),
              sync::db::optionalText(rows.front().at(1)).value_or("")};
    });
  };
  // Waits for an id on both files, since they are uploaded one at a time. Whether the two ids are
  // the same is checked afterwards.
  EXPECT_TRUE(spinUntil(
      [&] { return !pairOf(phone / "IMG_0001.JPG").first.empty() && !pairOf(clip).first.empty(); }, 60'000));
  auto still = pairOf(phone / "IMG_0001.JPG");
  auto video = pairOf(clip);
  EXPECT_EQ(still.first, video.first);
  // The photo carries no role of its own; the role "clip" on the video is what tells the two
  // halves apart.
  EXPECT_EQ(still.second, "");
  EXPECT_EQ(video.second, "clip");
}

}  // namespace
}  // namespace ombrel
