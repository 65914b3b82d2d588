// One card import through the app's own wiring: the real import controller on a real library session and a
// card on a temporary tree.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/camera/cable/card_wiring.h"
#include "features/folder_import/control/import_controller.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_live_test {

namespace fs = std::filesystem;

// A real JPEG, small but decodable; another colour gives other bytes, so the test's photos differ
// in content.
std::string jpegOf(Qt::GlobalColor colour) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Imports the same card twice. The first run must queue its two visible photos as staged copies
// and remember them; the second must find them known and queue nothing. In between, the card's
// files are compared with what was written to them.
TEST(CardImportWired, ACardsNewPhotosQueueIntoOneAlbumAndTheCardStaysAsItWas) {
  testing::Device device;
  testing::await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  device.extraOverrides = folder_import::folderImportRootOverrides();
  device.restart();
  device.start();
  auto db = device.container().read(databaseProvider);
  // The uploads wait, so the queue shows what the import staged.
  db->putKv("uploadsPaused", "1");

  testing::TempDir dir;
  const fs::path root = dir / "EOS_DIGITAL";
  const fs::path folder = root / "DCIM" / "100CANON";
  fs::create_directories(folder);
  fs::create_directories(root / "DCIM" / ".thumbs");
  // Two of these are to be imported. The hidden file and the one in .thumbs are real JPEGs as
  // well, so only the leading dot of a name keeps them out.
  const std::map<std::string, std::string> card = {{"IMG_0001.JPG", jpegOf(Qt::red)},
                                                   {"IMG_0002.JPG", jpegOf(Qt::blue)},
                                                   {"notes.txt", "not a photo"},
                                                   {".hidden.jpg", jpegOf(Qt::green)}};
  for (const auto& [name, bytes] : card)
    std::ofstream(folder / name, std::ios::binary) << bytes;
  std::ofstream(root / "DCIM" / ".thumbs" / "t.jpg", std::ios::binary) << jpegOf(Qt::gray);
  // Taken before the first run, to show later that the import did not write to the file.
  const auto before = fs::last_write_time(folder / "IMG_0001.JPG");

  auto cards = device.container().read(cardImportProvider);
  const CardVolume volume = makeCardVolume(root.string(), "EOS", "1234-ABCD");
  int asked = 0;
  // Says yes and counts, so a needless question shows up as a count above 0 and not as a stopped
  // import.
  auto yes = [&](int64_t, int64_t) -> QCoro::Task<bool> {
    ++asked;
    co_return true;
  };
  // Waits for the whole run, so the state read next is its final one.
  testing::await(cards->importCard(volume, yes));
  ASSERT_EQ(cards->state().step, CardStep::done) << cards->state().message.value_or("");
  EXPECT_EQ(cards->state().added, 2);
  EXPECT_EQ(asked, 0) << "two small files need no question";

  // Reads the queue afresh at each call, as it is needed after both runs; the order by source_id
  // keeps the rows stable.
  auto queued = [&] {
    return db->call([](sync::db::DbContext& context) {
      return context.select("SELECT source_id, collection_id FROM upload_queue ORDER BY source_id", {});
    });
  };
  const auto rows = queued();
  ASSERT_EQ(rows.size(), 2u) << "the two photos, not the text, the hidden file or the hidden folder";
  EXPECT_EQ(sync::db::convertText(rows[0].at(1)), sync::db::convertText(rows[1].at(1)))
      << "both are filed into the card's one album";
  for (const auto& row : rows)
    EXPECT_FALSE(sync::db::convertText(row.at(0)).starts_with(root.string()))
        << "the queue holds staged copies, never the card's own files";
  // The second run depends on this value, stored under the card's uuid: without it both photos
  // would count as new.
  EXPECT_TRUE(sync::db::getKv(*db, cardKnownKey("1234-ABCD"))) << "the taken files are remembered";

  // The card itself is untouched, and a second import finds nothing new.
  for (const auto& [name, bytes] : card)
    EXPECT_EQ(bytesOf(folder / name), bytes) << name;
  // Equal bytes alone would not show a rewrite with the same content; the unchanged time does.
  EXPECT_EQ(fs::last_write_time(folder / "IMG_0001.JPG"), before);
  testing::await(cards->importCard(volume, yes));
  ASSERT_EQ(cards->state().step, CardStep::done) << cards->state().message.value_or("");
  // added counts the files of this run alone, so it is 0 here, not 2, while the queue still holds
  // the two rows of the first run.
  EXPECT_EQ(cards->state().added, 0);
  EXPECT_EQ(queued().size(), 2u);
}

}  // namespace ombrel::camera::card_live_test
