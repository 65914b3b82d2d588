// 1,000 grid thumbnails (320 px) with a stored tone, shown through the thumbnail control (decode, a tone
// job under the toned-preview limiter, the cache) against applyPhotoTone of the same pixels in a plain loop
// on as many threads as the limiter lets tone at once; then scrolling back over what the cache holds.

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "core_base/src/json.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_media/src/edit/tone_rendering.h"
#include "features/edit/pictures/photo_toner.h"
#include "features/edit/pictures/rgba_image.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/screens/thumb_loader.h"

namespace {

using namespace ombrel;

constexpr int kThumbs = 1000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kDistinct = 16;
constexpr const char* kEdit =
    R"({"v": 1, "tone": {"exposure": 0.3, "contrast": 0.2, "warmth": 0.15, "vibrance": 0.2}})";

// Photo-like pictures: gradients under noise, so the JPEGs are of a real thumbnail's size.
std::vector<library::ThumbSource::Picture> pictures() {
  std::vector<library::ThumbSource::Picture> out;
  QRandomGenerator random(7);
  for (int n = 0; n < kDistinct; ++n) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const int noise = int(random.bounded(40));
        row[x] = qRgb((x + n * 13 + noise) % 256, (y + noise) % 256, (x + y + n * 29) / 3 % 256);
      }
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    out.push_back(std::make_shared<const Bytes>(data.begin(), data.end()));
  }
  return out;
}

// Every thumbnail in memory, every file with the same stored tone.
class ToneSource final : public library::ThumbSource {
 public:
  explicit ToneSource(std::vector<Picture> pictures) : pictures_(std::move(pictures)) {}
  Picture memoryHit(std::string_view fileId, ThumbKind) override {
    return pictures_[std::stoul(std::string(fileId.substr(1))) % pictures_.size()];
  }
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  std::optional<media::PhotoEdit> edit(std::string_view) override { return edit_; }
  int originalLongSide(std::string_view) override { return 6000; }

 private:
  std::vector<Picture> pictures_;
  media::PhotoEdit edit_{*parseJson(kEdit)};
};

struct Shown {
  std::vector<std::unique_ptr<ThumbLoader>> cells;
  int immediate = 0;
  // The files in the order their pictures came: the cache keeps the last ones.
  std::vector<int> readyOrder;
};

// Makes a cell for each file, as a grid makes them, and waits (sleeping) until every one shows its picture.
Shown show(const std::vector<int>& files) {
  Shown shown;
  const int count = int(files.size());
  QEventLoop loop;
  for (int i : files) {
    auto cell = std::make_unique<ThumbLoader>();
    QObject::connect(cell.get(), &ThumbLoader::pictureReady, &loop, [&shown, &loop, count, i] {
      shown.readyOrder.push_back(i);
      if (int(shown.readyOrder.size()) == count) loop.quit();
    });
    cell->setPixelWidth(kWidth);
    cell->setFileId(QStringLiteral("f%1").arg(i));
    cell->componentComplete();
    if (cell->state() == ThumbLoader::Picture) ++shown.immediate;
    shown.cells.push_back(std::move(cell));
  }
  if (int(shown.readyOrder.size()) < count) loop.exec();
  for (const auto& cell : shown.cells)
    if (cell->state() != ThumbLoader::Picture) throw std::runtime_error("a thumbnail did not show");
  return shown;
}

// The peer: the same decoded pixels toned in a plain loop on `threads` threads.
bench::Cost plainTone(const std::vector<Bytes>& decoded, int threads) {
  const media::PhotoTone tone = media::PhotoEdit(*parseJson(kEdit)).tone();
  const bench::CostMeter meter;
  std::atomic<int> next = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = next++; i < kThumbs; i = next++) {
        const Bytes toned = media::applyPhotoTone(decoded[size_t(i) % decoded.size()], kWidth, kHeight, tone);
        if (toned.size() != size_t(kWidth) * kHeight * 4) std::abort();
      }
    });
  for (auto& worker : workers)
    worker.join();
  return meter.stop();
}

// The same with each thumbnail decoded first, as the control must: how much of ours is the decode.
bench::Cost decodeAndTone(const std::vector<library::ThumbSource::Picture>& thumbs, int threads) {
  const media::PhotoTone tone = media::PhotoEdit(*parseJson(kEdit)).tone();
  const bench::CostMeter meter;
  std::atomic<int> next = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = next++; i < kThumbs; i = next++) {
        const auto& bytes = thumbs[size_t(i) % thumbs.size()];
        const QImage image = ThumbLoader::decodeAt(
            QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
            ThumbLoader::decodeSide(kWidth), ThumbLoader::Cover);
        const Bytes toned = media::applyPhotoTone(edit::imageToRgba(image), kWidth, kHeight, tone);
        if (toned.size() != size_t(kWidth) * kHeight * 4) std::abort();
      }
    });
  for (auto& worker : workers)
    worker.join();
  return meter.stop();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const double stolenBefore = bench::stolenSeconds();
  const auto thumbs = pictures();
  auto source = std::make_shared<ToneSource>(thumbs);
  ThumbLoader::setSource(source);
  ThumbLoader::setToner(&edit::tonedImage);
  std::vector<Bytes> decoded;
  for (const auto& bytes : thumbs) {
    const QImage image = ThumbLoader::decodeAt(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
        ThumbLoader::decodeSide(kWidth), ThumbLoader::Cover);
    if (image.size() != QSize(kWidth, kHeight)) throw std::runtime_error("a thumbnail did not decode");
    decoded.push_back(edit::imageToRgba(image));
  }
  const int threads = edit::toneJobs().limit();

  constexpr int kTurns = 5;
  std::vector<bench::Way> passes;
  std::vector<bench::Way> backs;
  std::vector<bench::Way> withDecode;
  int cachedBack = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    DecodedThumbs::shared().clear();
    const bench::Cost peer = plainTone(decoded, threads);
    bench::CostMeter meter;
    std::vector<int> all(kThumbs);
    for (int i = 0; i < kThumbs; ++i)
      all[size_t(i)] = i;
    Shown first = show(all);
    const bench::Cost ours = meter.stop();
    if (first.immediate != 0) throw std::runtime_error("a first pass found its picture cached");
    first.cells.clear();
    // Scrolling back over the last screens shown, as far as the cache holds them. Pictures are kept on the
    // tone workers and shown on this thread, so the cache's last few need not be the last few shown.
    const auto held = DecodedThumbs::shared().fileIds();
    const std::set<std::string> heldIds(held.begin(), held.end());
    std::vector<int> kept;
    for (int i : first.readyOrder)
      if (heldIds.count("f" + std::to_string(i))) kept.push_back(i);
    cachedBack = int(kept.size());
    bench::CostMeter backMeter;
    Shown back = show(kept);
    const bench::Cost backCost = backMeter.stop();
    if (back.immediate != cachedBack) throw std::runtime_error("scrolling back missed the cache");
    passes.push_back({"turn " + std::to_string(turn + 1), ours, peer});
    withDecode.push_back({"turn " + std::to_string(turn + 1), ours, decodeAndTone(thumbs, threads)});
    // Against the first pass's share for as many thumbnails.
    backs.push_back({"turn " + std::to_string(turn + 1), backCost, ours / (double(kThumbs) / cachedBack)});
  }
  const auto median = [](std::vector<bench::Way> ways) {
    std::sort(ways.begin(), ways.end(), [](const bench::Way& a, const bench::Way& b) {
      return a.ours.wall / a.peer.wall < b.ours.wall / b.peer.wall;
    });
    bench::Way way = ways[ways.size() / 2];
    way.name = "median of " + std::to_string(ways.size()) + " turns";
    return way;
  };

  bench::RatioReport report;
  report.what = "1,000 toned grid thumbnails of 320 x 240";
  report.ours = "ThumbLoader cells from memory: decode, a tone job under toneJobs() (" +
                std::to_string(threads) + " at once) through edit::tonedImage, DecodedThumbs";
  report.peer = "media::applyPhotoTone of the same decoded pixels, a plain loop on " +
                std::to_string(threads) + " threads";
  report.goal = bench::atMost(1.2);
  report.ways.push_back(median(passes));
  for (const auto& way : passes)
    report.ways.push_back(way);
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);

  bench::RatioReport decodeReport = report;
  decodeReport.what = "the same 1,000 against a peer that decodes each thumbnail too";
  decodeReport.peer = "ThumbLoader::decodeAt, edit::imageToRgba and media::applyPhotoTone, a plain loop on " +
                      std::to_string(threads) + " threads";
  decodeReport.goal = {};
  decodeReport.ways = {median(withDecode)};
  bench::printRatio(decodeReport);

  bench::RatioReport backReport;
  backReport.what = "scrolling back over " + std::to_string(cachedBack) +
                    " toned thumbnails (the last shown, all the decoded-thumbs cache holds)";
  backReport.ours =
      "ThumbLoader cells for the " + std::to_string(cachedBack) + " files shown last, from DecodedThumbs";
  backReport.peer = "the first pass's share for as many thumbnails";
  backReport.goal = bench::atMost(0.05);
  backReport.ways.push_back(median(backs));
  for (const auto& way : backs)
    backReport.ways.push_back(way);
  backReport.stolenBefore = stolenBefore;
  bench::printRatio(backReport);
  ThumbLoader::setToner({});
  ThumbLoader::setSource(nullptr);
  return 0;
}
