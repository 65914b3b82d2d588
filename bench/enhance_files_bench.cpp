// Enhance on a selection of 100 photos (enhanceFiles over a real keyed index and the metadata writer, each
// photo's automatic tone from its 1600 px thumbnail in the disk cache and the detail crop of its cached
// 24 MP original) against TurboJPEG decoding the same thumbnails and originals, in the same run.

#include <turbojpeg.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core/providers/core_providers.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/edit/tone/enhance.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/originals/original_cache.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_wiring.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

constexpr int kPhotos = 100;
// Photo i uses picture i % 4, so each picture stands for 25 photos and only four 24 MP originals
// have to be made and encoded.
constexpr int kDistinct = 4;
// The long side; makePhotos takes two thirds of it for the short one, which integer division makes
// 1066.
constexpr int kThumbLong = 1600;
constexpr int kOriginalWidth = 6000;
constexpr int kOriginalHeight = 4000;

// A photo-like picture: a lit sky over a field under sensor noise, so that the JPEGs have a camera's size.
QImage scene(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  // A fixed seed for each picture, so every run encodes the same pixels and its JPEGs cost the
  // same to decode. The seed also shifts the sky's blue: 220, 212, 204 and 196 for pictures 0 to
  // 3.
  QRandomGenerator random(quint32(seed + 1));
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool sky = y < height * 55 / 100;
    for (int x = 0; x < width; ++x) {
      const int noise = int(random.bounded(24)) - 12;
      // The product is taken before the division, since y / height alone would be 0 in integers.
      // In row 1100 of 4000 the sky's red is 90 + 66000 / 4000 = 106 before noise.
      const int r = sky ? 90 + 60 * y / height : 170 - 40 * y / height + 20 * x / width;
      const int g = sky ? 140 + 50 * y / height : 140 - 30 * y / height;
      const int b = sky ? 220 - seed * 8 : 60 + 30 * x / width;
      row[x] =
          qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255), std::clamp(b + noise, 0, 255));
    }
  }
  return image;
}

Bytes jpegOf(const QImage& image, int quality) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // The buffer has no file name to tell the format from, so it is named here. A failure throws up
  // to main, which prints it and exits with 1.
  if (!image.save(&buffer, "JPEG", quality)) throw std::runtime_error("no JPEG");
  return Bytes(data.begin(), data.end());
}

// Thumbnails come from the disk cache; nothing is fetched.
class NoFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  // Not a coroutine, as it has no co_return: it throws at the call itself, not when the task is
  // awaited. A run that asked for an original could therefore not pass off a download as part of
  // the timing.
  QCoro::Task<fs::path> original(std::string, Progress) override {
    throw std::runtime_error("enhance never downloads an original");
  }
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }
};

// The same index in both vectors means the same picture. The thumbnails are kept in memory to be
// put into each turn's cache, the originals on disk to be linked.
struct Photos {
  fs::path folder;
  std::vector<Bytes> thumbs;      // the distinct thumbnails
  std::vector<fs::path> sources;  // the distinct originals
};

Photos makePhotos(const fs::path& folder) {
  Photos photos{folder, {}, {}};
  fs::create_directories(folder / "sources");
  for (int n = 0; n < kDistinct; ++n) {
    // About 96 MB of pixels at four bytes each, freed at the end of each pass, so only one
    // full-size picture is held at a time.
    const QImage original = scene(kOriginalWidth, kOriginalHeight, n);
    photos.thumbs.push_back(jpegOf(
        original.scaled(kThumbLong, kThumbLong * 2 / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        85));
    const fs::path path = folder / "sources" / ("o" + std::to_string(n) + ".jpg");
    const Bytes bytes = jpegOf(original, 92);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anything links to it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    photos.sources.push_back(path);
  }
  return photos;
}

// This one name ties together a photo's index entry, its cached thumbnail and original, and the
// peer's two files.
std::string idOf(int i) {
  return "p" + std::to_string(i);
}

// One batch over a fresh index, caches filled as a device that has shown and opened these photos has them.
bench::Cost enhanceRun(const Photos& photos, int& written) {
  // A new rig for each turn, so no photo still carries the edit of an earlier turn, which would be
  // counted as written. It is declared first and so destroyed last, after the locals that use its
  // database and writer.
  testing::ActionsRig rig;
  rig.addAlbum("home");
  std::vector<std::string> ids;
  for (int i = 0; i < kPhotos; ++i) {
    ids.push_back(idOf(i));
    rig.addFile(ids.back(), "home", R"({"v":1,"mime":"image/jpeg","iso":800})");
  }
  const fs::path cacheDir = photos.folder / "cache";
  // Clears the previous turn's cache. Its links would otherwise still be there, and
  // create_hard_link throws when the name exists. Only names are removed: the originals' bytes
  // stay under "sources".
  fs::remove_all(cacheDir);
  auto thumbs = std::make_shared<library::ThumbCache>(cacheDir, library::kDefaultCacheLimitBytes);
  auto originals = std::make_shared<library::OriginalCache>(cacheDir);
  originals->ensureFolder();
  for (int i = 0; i < kPhotos; ++i) {
    // Thumbnail and original take the same index, so that they show the same picture: photo 5 gets
    // thumbnail 1 and original 1.
    thumbs->put(idOf(i), ThumbKind::large, photos.thumbs[size_t(i % kDistinct)]);
    // Links: the cache holds a hundred files of four pictures' bytes.
    const fs::path cached = originals->pathFor(idOf(i), "jpg");
    // A hard link cannot cross file systems, which holds here because the cache and the sources
    // lie under the same folder.
    fs::create_hard_link(photos.sources[size_t(i % kDistinct)], cached);
    originals->add(idOf(i), cached);
  }
  thumbs->settle();
  // From the disk, as a run that starts after the memory map has moved on.
  thumbs->clearMemory();
  // The rig owns the database, so this pointer's deleter does nothing; a normal one would free it
  // twice. No copy may be used after the rig is gone.
  std::shared_ptr<sync::db::LibraryDb> db(rig.index.db.get(), [](sync::db::LibraryDb*) {});
  ProviderContainer container{{thumbCacheProvider.overrideWithValue(thumbs),
                               mediaFetcherProvider.overrideWithValue(std::make_shared<NoFetcher>()),
                               originalCacheProvider.overrideWithValue(originals),
                               databaseProvider.overrideWithValue(db)}};
  DatabaseTimelineRepository::Options options;
  options.db = db;
  options.editCodec = std::make_shared<media::StoredPhotoEdits>();
  edit::IndexEditParts parts;
  parts.repository = std::make_shared<DatabaseTimelineRepository>(std::move(options));
  parts.writer = rig.metadata;
  parts.db = db;
  // The tone callback keeps a plain pointer to the container, so the container has to outlive the
  // batch. waitFor below returns only when the batch is done.
  ProviderContainer* at = &container;
  parts.tone = [at](std::string fileId, std::optional<int64_t> iso) {
    return edit::thumbnailToneOf(*at, std::move(fileId), iso);
  };
  auto library = std::make_shared<edit::IndexEditLibrary>(std::move(parts));

  // Timing starts here: filling the index, the caches and the links above is left out.
  const bench::CostMeter meter;
  // Runs the event loop until the coroutine ends, which is why main creates a QCoreApplication
  // although the bench has no window.
  QCoro::waitFor(edit::enhanceFiles(library, ids, 1.0));
  // Stopped before the edits are counted and the uploads waited for, so neither is in the cost.
  const bench::Cost cost = meter.stop();
  written = 0;
  // A photo counts only with an "edit" that is present and not null. main compares the count with
  // kPhotos.
  for (const auto& id : ids)
    if (rig.meta(id).contains("edit") && !rig.meta(id)["edit"].is_null()) ++written;
  // The uploads use the rig, so they are waited for before it is destroyed on return.
  rig.metadata->waitForUploads();
  return cost;
}

// A file that cannot be opened gives an empty vector and no error here; turboRun then throws "no
// header" when it tries to decode it.
std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The peer: each photo's thumbnail and original read and decoded whole to RGBA by TurboJPEG, one after
// another.
bench::Cost turboRun(const Photos& photos) {
  const bench::CostMeter meter;
  tjhandle handle = tjInitDecompress();
  // Shared by all 200 decodes. The vector keeps its capacity when it shrinks from an original's
  // 96,000,000 bytes to a thumbnail's 6,822,400, so later photos need no new allocation.
  std::vector<uint8_t> pixels;
  const auto decode = [&](const uint8_t* data, size_t size) {
    int width = 0, height = 0, subsampling = 0, colours = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colours) != 0)
      throw std::runtime_error("no header");
    pixels.resize(size_t(width) * size_t(height) * 4);
    // The 0 after the width is the pitch: rows are packed tightly, width x 4 bytes each, which is
    // the size the buffer was given.
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), pixels.data(), width, 0, height,
                      TJPF_RGBA, 0) != 0)
      throw std::runtime_error("no decode");
  };
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path thumb = photos.folder / "thumbs" / (idOf(i) + ".jpg");
    // Reading is inside the timed part, as our side also reads its thumbnails and originals from
    // files.
    const auto thumbBytes = readAll(thumb);
    decode(thumbBytes.data(), thumbBytes.size());
    const auto originalBytes = readAll(photos.folder / "links" / (idOf(i) + ".jpg"));
    decode(originalBytes.data(), originalBytes.size());
  }
  tjDestroy(handle);
  return meter.stop();
}

// The peer's files: the same thumbnail and original bytes under each photo's own name.
void linkPeerFiles(const Photos& photos) {
  // Called once, after makePhotos has created "sources" and before the first turn. A second call
  // would throw, since the links would already exist.
  fs::create_directories(photos.folder / "thumbs");
  fs::create_directories(photos.folder / "links");
  for (int n = 0; n < kDistinct; ++n) {
    const fs::path thumb = photos.folder / "sources" / ("t" + std::to_string(n) + ".jpg");
    std::ofstream(thumb, std::ios::binary)
        .write(reinterpret_cast<const char*>(photos.thumbs[size_t(n)].data()),
               std::streamsize(photos.thumbs[size_t(n)].size()));
  }
  for (int i = 0; i < kPhotos; ++i) {
    fs::create_hard_link(photos.folder / "sources" / ("t" + std::to_string(i % kDistinct) + ".jpg"),
                         photos.folder / "thumbs" / (idOf(i) + ".jpg"));
    fs::create_hard_link(photos.sources[size_t(i % kDistinct)], photos.folder / "links" / (idOf(i) + ".jpg"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double stolenBefore = bench::stolenSeconds();
  // The process id keeps two benches running at once out of each other's files.
  const fs::path folder = fs::temp_directory_path() / ("ombrel-enhance-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  int status = 0;
  try {
    const Photos photos = makePhotos(folder);
    linkPeerFiles(photos);
    // An odd number, so the median is a turn that really ran: sorted[1] of three.
    constexpr int kTurns = 3;
    std::vector<bench::Way> ways;
    int written = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
      // Alternating sides, each on files the page cache holds already.
      const bench::Cost peer = turboRun(photos);
      const bench::Cost ours = enhanceRun(photos, written);
      // A run that skipped photos would look faster than it is, so it ends the bench and reports
      // no ratio.
      if (written != kPhotos)
        throw std::runtime_error("only " + std::to_string(written) + " photos enhanced");
      ways.push_back({"turn " + std::to_string(turn + 1), ours, peer});
    }
    std::vector<bench::Way> sorted = ways;
    // Ordered by the ratio of the two sides, not by time. Ratios of 1.2, 0.9 and 1.1 become 0.9,
    // 1.1, 1.2, and the turn with 1.1 is reported with both of its own costs.
    std::sort(sorted.begin(), sorted.end(), [](const bench::Way& a, const bench::Way& b) {
      return a.ours.wall / a.peer.wall < b.ours.wall / b.peer.wall;
    });
    bench::Way median = sorted[sorted.size() / 2];
    // Renames the copy only; the turns below the median are still listed under their own names, in
    // the order they ran.
    median.name = "median of " + std::to_string(kTurns) + " turns";

    bench::RatioReport report;
    report.what = "Enhance on 100 photos (1600 px thumbnails in the disk cache, 24 MP cached originals)";
    report.ours =
        "edit::enhanceFiles over a keyed index and the metadata writer: thumbnailToneOf (ThumbCache read, "
        "decodeForEnhance, detailCropOf one original at a time, autoToneOf), three photos at once";
    report.peer =
        "read each thumbnail and original, tjDecompressHeader3 and tjDecompress2 to RGBA at full "
        "size, one after another";
    report.goal = bench::atMost(1.3);
    report.ways.push_back(median);
    for (const auto& way : ways)
      report.ways.push_back(way);
    report.stolenBefore = stolenBefore;
    bench::printRatio(report);
  } catch (const std::exception& error) {
    // The error is kept as a status and not returned at once, so that the folder is removed after
    // a failure too.
    std::fprintf(stderr, "enhance_files_bench: %s\n", error.what());
    status = 1;
  }
  fs::remove_all(folder);
  return status;
}
