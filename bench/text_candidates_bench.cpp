// The text scan's candidates in a library of 1,000,000 files whose newest 500,000 are read: the time to find
// one batch of 50, by the walk that goes on after the last batch and by the newest-first list from the
// start, against 5 % of the time 50 recognitions of large thumbnails take, measured in the same run.
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "host/text_recognition_channel.h"

namespace {

namespace fs = std::filesystem;
namespace bench = ombrel::bench;
using ombrel::Bytes;
using ombrel::sync::db::DbContext;
using ombrel::sync::db::DbValue;

// Times the query that finds the next files to scan for text, in an index whose newest half is
// already marked as read. The same query runs in two ways, once carrying the last page's cursor
// forward and once with no cursor at all, and after each page its files are marked as read outside
// the clock. The limit for both comes from the same run: real recognitions of as many drawn
// pictures as a batch has files, divided by twenty.
constexpr int kBatch = 50;
// Each way reads 20 batches of 50, so it uses up 1,000 unread files. A small file count on the
// command line has to leave enough of them for both ways.
constexpr int kBatchesMeasured = 20;

// Draws one picture the size of a large thumbnail. The index goes into the text, so the pictures
// of a batch are not identical.
Bytes signPicture(int index) {
  // Static, so the font file is registered once, on the first call. That call needs the
  // QGuiApplication to exist already.
  static const int family =
      QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(QColor(230, 228, 220));
  QPainter painter(&image);
  QFont font(QFontDatabase::applicationFontFamilies(family).value(0, QStringLiteral("DejaVu Sans")));
  font.setPixelSize(56);
  painter.setFont(font);
  painter.setPen(QColor(20, 20, 20));
  painter.drawText(120, 300, QStringLiteral("Harbour Street %1").arg(index));
  painter.drawText(120, 600, QStringLiteral("Open daily until nine"));
  // Painting is finished before the image is encoded.
  painter.end();
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return Bytes(encoded.begin(), encoded.end());
}

}  // namespace

int main(int argc, char** argv) {
  ombrel::startWithOneOpenMpThread(argv);
  // Must be set before the QGuiApplication is built, which reads it to choose its platform. With
  // "offscreen" no display is needed, yet fonts and text drawing work.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  // The process id keeps two runs at the same time out of each other's index.
  const fs::path dir = fs::temp_directory_path() / ("text_candidates_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    ombrel::sync::db::LibraryDb db(
        (dir / "index.sqlite").string(),
        ombrel::sync::db::indexOpenHook(ombrel::sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
    db.call([&](DbContext& context) {
      // One transaction for the whole library: a commit for each of a million rows would make the
      // setup far longer.
      context.transaction([&] {
        for (int i = 0; i < files; ++i) {
          const std::string id = "file-" + std::to_string(i);
          context.execute(
              "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
              "'image', ?)",
              {DbValue(id), DbValue(int64_t{1'600'000'000'000} + i)});
          // The newest half is read.
          if (i >= files / 2)
            context.execute("INSERT INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, '', 1)",
                            {DbValue(id)});
        }
      });
    });

    // Each batch's candidates are read as the scan reads them: the batch before them counts as done.
    auto markRead = [&](const std::vector<std::string>& ids) {
      db.call([&](DbContext& context) {
        context.transaction([&] {
          for (const auto& id : ids)
            context.execute(
                "INSERT OR IGNORE INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, '', 1)",
                {DbValue(id)});
        });
      });
    };
    bench::Cost resumed;
    // Empty for the first batch, so that one starts where the other way always starts. Its cost is
    // part of the mean.
    std::optional<ombrel::search::CandidateCursor> cursor;
    for (int b = 0; b < kBatchesMeasured; ++b) {
      ombrel::search::CandidatePage page;
      resumed = resumed + bench::measure(bench::CpuOf::process, [&] {
                  page = ombrel::search::textScanCandidatesAfter(db, {}, cursor, kBatch);
                });
      cursor = page.last;
      // Outside the measured call, so the writes are not charged to the query.
      markRead(page.ids);
    }
    bench::Cost fromStart;
    // Goes on with the index as the first loop left it. After 20 full batches the newest 501,000
    // files are read, so this way has slightly more to pass over.
    for (int b = 0; b < kBatchesMeasured; ++b) {
      ombrel::search::CandidatePage page;
      fromStart = fromStart + bench::measure(bench::CpuOf::process, [&] {
                    page = ombrel::search::textScanCandidatesAfter(db, {}, std::nullopt, kBatch);
                  });
      markRead(page.ids);
    }

    std::vector<Bytes> pictures;
    // As many pictures as a batch has files, drawn before the clock starts.
    for (int i = 0; i < kBatch; ++i)
      pictures.push_back(signPicture(i));
    ombrel::TextReader reader;
    bench::Cost recognitions = bench::measure(bench::CpuOf::thread, [&] {
      for (const auto& picture : pictures)
        (void)reader.read(picture);
    });
    // If the 50 recognitions take 10 s of time, finding their batch may take 0.5 s.
    const bench::Cost limit = recognitions / 20.0;  // 5 % of the batch's recognitions

    bench::RatioReport report;
    report.what =
        "candidates of one batch of 50 in " + bench::groupedCount(files) + " files, the newest half read";
    report.ours = "the walk after the last batch's (capture time, id), mean of " +
                  std::to_string(kBatchesMeasured) + " batches";
    report.peer = "5 % of 50 recognitions of 1600 px thumbnails on one reader";
    report.goal = bench::atMost(1.0);
    // The sums are divided by the number of batches, because the limit is for one batch. A ratio
    // of 1.0 means the query uses its whole share.
    report.ways.push_back({"", resumed / kBatchesMeasured, limit});
    report.ways.push_back({"newest-first list from the start", fromStart / kBatchesMeasured, limit});
    bench::printRatio(report);
  }
  // The index was closed at the end of the block above, so its files can go.
  fs::remove_all(dir);
  return 0;
}
