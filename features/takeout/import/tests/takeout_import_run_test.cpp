/*
 * Drives whole imports against a real import controller and library database, from an export on
 * disk to rows in the upload queue. The fixture wires the run's services to that controller and
 * records the activity texts and bar values on the way, so a test can check both the outcome and
 * what the user was shown. The three tests cover a zip that is unpacked, a folder export read in
 * place, and a stop that lands in the middle of unpacking.
 */
#include "features/takeout/import/takeout_import_run.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "core/session/tests/session_fixture.h"
#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/tests/zip_fixtures.h"
#include "core_media/src/edit/edited_exif.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/control/import_controller.h"
#include "features/upload/pipeline/upload_source.h"
#include "testing/src/temp_dir.h"

namespace ombrel::takeout::run_test {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;

const std::string kRoot = "Takeout/Google Photos/";
constexpr int64_t kTaken = 1'600'000'000'000;  // Google's time for every dated test file

// Without a time the JPEG carries no EXIF segment from here; with one, the segment is built at
// offset 0 so the time is not shifted by a zone.
std::string jpegBytes(std::optional<int64_t> exifMs) {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  Bytes jpeg(data.begin(), data.end());
  if (exifMs) {
    media::EditedExif exif;
    exif.captureMs = *exifMs;
    exif.tzOffsetMin = 0;
    jpeg = media::withExifSegment(jpeg, media::buildExif(exif));
  }
  return std::string(jpeg.begin(), jpeg.end());
}

std::string pngBytes(Qt::GlobalColor colour) {
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data.toStdString();
}

std::string sidecar(int64_t ms) {
  // The JSON holds seconds as a quoted string, so 1,600,000,000,000 ms is written as "1600000000".
  // Anything below a second is lost, which is why kTaken is a whole one.
  return R"({"photoTakenTime":{"timestamp":")" + std::to_string(ms / 1000) + R"("}})";
}

chats::zip_test::Piece piece(std::string name, std::string data) {
  chats::zip_test::Piece p{};
  p.name = std::move(name);
  p.data = std::move(data);
  return p;
}

// An archive that calls `onRead` as each entry is read: a stop can land while unpacking.
class WatchedArchive final : public chats::ExportArchive {
 public:
  WatchedArchive(std::shared_ptr<chats::ExportArchive> inner, std::function<void()> onRead)
      : inner_(std::move(inner)), onRead_(std::move(onRead)) {}
  const std::string& path() const override { return inner_->path(); }
  const std::string& name() const override { return inner_->name(); }
  const std::vector<std::string>& paths() const override { return inner_->paths(); }
  int64_t sizeOf(const std::string& p) const override { return inner_->sizeOf(p); }
  std::optional<std::string> localPath(const std::string& p) const override { return inner_->localPath(p); }
  // The callback fires before the bytes are passed on, so the entry being read still comes through
  // whole and the stop is seen at the next item. It runs on whichever thread reads, here the
  // unpacking worker.
  void openRead(const std::string& p, const chats::ChunkSink& sink) const override {
    onRead_();
    inner_->openRead(p, sink);
  }

 private:
  std::shared_ptr<chats::ExportArchive> inner_;
  std::function<void()> onRead_;
};

class TakeoutImportRun : public ::testing::Test {
 protected:
  TakeoutImportRun() {
    await(device_.session().create(testing::memoryHome(), testing::kPassphrase));
    // Set before restart(), so that the device started afterwards has the import controller these
    // tests read from its container.
    device_.extraOverrides = folder_import::folderImportRootOverrides();
    device_.restart();
    device_.start();
    // Set before any import, as queued() needs the rows to be still in the queue when a test
    // looks.
    db()->putKv("uploadsPaused", "1");
  }

  folder_import::ImportController& controller() {
    return *device_.container().read(folder_import::importControllerProvider);
  }
  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }

  TakeoutImportServices services() {
    TakeoutImportServices s;
    s.importSourced = [this](folder_import::SourcedRequest request) {
      return controller().importSourced(std::move(request));
    };
    s.shareDates = [](std::vector<std::string> paths) { return media::shareDates(paths); };
    s.activity = [this](std::optional<std::string> text) {
      // A cleared line is recorded as "-", which keeps it apart from an empty text and lets the
      // tests check that it was cleared last.
      activities_.push_back(text.value_or("-"));
      controller().setActivity("takeout", text);
    };
    s.progress = [this](double f) { bar_.push_back(f); };
    return s;
  }

  std::string writeZip(const std::string& name, const std::vector<chats::zip_test::Piece>& pieces) {
    std::string path = (tree_ / name).string();
    chats::zip_test::writeBytes(path, chats::zip_test::buildZip(pieces));
    return path;
  }

  std::vector<size_t> allFolders(const TakeoutLibrary& library) {
    std::vector<size_t> all;
    for (size_t i = 0; i < library.folders.size(); ++i)
      all.push_back(i);
    return all;
  }

  // The staged file of each queued upload by its name, with the album it is filed into.
  std::map<std::string, std::pair<std::string, std::string>> queued() {
    return db()->call([](DbContext& context) {
      std::map<std::string, std::pair<std::string, std::string>> out;
      // Keyed by bare file name, so two queued files of the same name would show up as one. The
      // files within each test need different names for the counts to hold.
      for (const auto& row : context.select("SELECT source_id, collection_id FROM upload_queue", {})) {
        std::string path = sync::db::convertText(row.at(0));
        out[fs::path(path).filename().string()] = {path, sync::db::convertText(row.at(1))};
      }
      return out;
    });
  }

  testing::Device device_;
  testing::TempDir tree_;
  // Initialised from tree_ and so declared after it. The folder is not created here, which lets a
  // test see whether the run made it.
  fs::path inbox_ = tree_ / "takeout_inbox";
  std::vector<std::string> activities_;
  std::vector<double> bar_;
};

TEST_F(TakeoutImportRun, UnpacksFilesAlbumsAndDatesOnlyWhatDisagrees) {
  // 200 characters of three bytes each: 600 bytes before the extension, far over the 255 a file
  // name may have.
  std::string japanese;
  for (int i = 0; i < 200; ++i)
    japanese += "写";
  const std::string zip = writeZip(
      "takeout-001.zip", {piece(kRoot + "Holidays/metadata.json", R"({"title":"Holidays"})"),
                          piece(kRoot + "Holidays/close.jpg", jpegBytes(kTaken + 1500)),
                          piece(kRoot + "Holidays/close.jpg.json", sidecar(kTaken)),
                          piece(kRoot + "Holidays/off.jpg", jpegBytes(kTaken + 3000)),
                          piece(kRoot + "Holidays/off.jpg.json", sidecar(kTaken)),
                          piece(kRoot + "Photos from 2020/plain.png", pngBytes(Qt::red)),
                          piece(kRoot + "Photos from 2020/plain.png.json", sidecar(kTaken)),
                          piece(kRoot + "Photos from 2020/" + japanese + ".png", pngBytes(Qt::blue))});
  auto library = std::make_shared<const TakeoutLibrary>(readTakeoutParts({zip}));
  auto result = await(
      importTakeout(services(), library, allFolders(*library), std::make_shared<TakeoutStop>(), inbox_));

  // Four pictures, not eight entries: the title file and the three sidecars guide the import but
  // are not imported themselves.
  EXPECT_EQ(result.queued, 4);
  ASSERT_EQ(result.collections.size(), 2u);
  auto files = queued();
  ASSERT_EQ(files.size(), 4u);
  const std::string holidays = result.collections.at("takeout:album:Holidays");
  const std::string root = result.collections.at("takeout:google-photos");
  // The album hangs below the root collection, while plain.png from the year folder is filed in
  // the root itself.
  EXPECT_EQ(sync::db::collectionById(*db(), holidays)->parentId(), root);
  EXPECT_EQ(files.at("close.jpg").second, holidays);
  EXPECT_EQ(files.at("plain.png").second, root);

  // One day after Google's time, so the capture read back lies in the past.
  const int64_t now = kTaken + 86'400'000;
  // 1.5 seconds apart is within the slack of 2 seconds, so nothing is written beside this file;
  // off.jpg, 3 seconds apart, gets Google's time.
  EXPECT_EQ(readStagedCapture(files.at("close.jpg").first, now), std::nullopt);
  auto off = readStagedCapture(files.at("off.jpg").first, now);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->ms, kTaken);
  // The corrected time keeps the label of the source it replaces.
  EXPECT_EQ(off->source, media::CaptureSource::exif);
  auto plain = readStagedCapture(files.at("plain.png").first, now);
  ASSERT_TRUE(plain);
  // A plain PNG has no strong time of its own, so the sidecar is named as the source.
  EXPECT_EQ(plain->source, media::CaptureSource::sidecar);
  // The long name was cut to fit, whole characters, and imported.
  bool longName = false;
  // The name is cut to 83 characters and ".png", 253 bytes. More than 200 bytes shows that the cut
  // went no further than needed.
  for (const auto& [name, where] : files)
    longName = longName || (name.ends_with(".png") && name.size() <= 255 && name.size() > 200);
  EXPECT_TRUE(longName);

  // The inbox was created along with the first slot; the run removes its own folder below it and
  // leaves the inbox.
  EXPECT_TRUE(fs::is_empty(inbox_) || !fs::exists(inbox_));  // the run folder is gone
  // The first text has no count yet, as it is set before the worker starts.
  EXPECT_EQ(activities_.front(), "Unpacking Google Photos");
  EXPECT_EQ(activities_.back(), "-");
  ASSERT_FALSE(bar_.empty());
  EXPECT_EQ(bar_.front(), 0.0);
  EXPECT_EQ(bar_.back(), 1.0);
}

TEST_F(TakeoutImportRun, AFolderExportIsCopiedAndStaysWhereItIs) {
  const fs::path export_ = tree_ / "Google Photos";
  fs::create_directories(export_ / "Photos from 2019");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // export is read.
  std::ofstream(export_ / "Photos from 2019" / "a.png", std::ios::binary) << pngBytes(Qt::cyan);
  auto library = std::make_shared<const TakeoutLibrary>(readTakeoutParts({export_.string()}));
  // No zip is involved, so nothing is unpacked and the import is told to copy, not move.
  auto result = await(importTakeout(services(), library, {0}, std::make_shared<TakeoutStop>(), inbox_));
  EXPECT_EQ(result.queued, 1);
  EXPECT_TRUE(fs::exists(export_ / "Photos from 2019" / "a.png"));
  EXPECT_EQ(activities_.front(), "Reading Google Photos");
  // Stricter than after a zip: reading in place must not even create the inbox.
  EXPECT_FALSE(fs::exists(inbox_));
}

TEST_F(TakeoutImportRun, AStopWhileUnpackingLeavesNothingBehind) {
  std::vector<chats::zip_test::Piece> pieces;
  for (int i = 0; i < 5; ++i)
    pieces.push_back(piece(kRoot + "Photos from 2020/" + std::to_string(i) + ".png", pngBytes(Qt::red)));
  // One switch shared by the archive's callback and the run, as the screen and the worker share it
  // in the app.
  auto stop = std::make_shared<TakeoutStop>();
  auto zip = chats::ZipArchive::open(writeZip("t.zip", pieces));
  // The wrapper is not a folder archive, so the plan unpacks it like any zip. Reading the first
  // picture sets the switch, and the loop throws before the next of the five.
  auto library = std::make_shared<const TakeoutLibrary>(
      libraryOf({std::make_shared<WatchedArchive>(zip, [stop] { stop->call(); })}));
  // Thrown on the worker, carried through the awaited task and rethrown here.
  EXPECT_THROW(await(importTakeout(services(), library, {0}, stop, inbox_)), TakeoutStopped);
  // The import was not yet handed to the controller, so no row can have been added.
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(!fs::exists(inbox_) || fs::is_empty(inbox_));
  EXPECT_EQ(activities_.back(), "-");
}

}  // namespace ombrel::takeout::run_test
