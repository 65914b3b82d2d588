// A burst merge of 8 frames of 12 MP with the merge itself left out: the job reads the originals from local
// files (as cached), decodes them on the blocking pool, and its worker writes the reference frame as the
// JPEG at quality 92 with the reference's EXIF into a drop-inbox slot; then the ".merge" file, the staging
// and the upload queue row on a keyed index. The peer, in the same run: TurboJPEG decoding the same 8 files
// to RGBA and encoding one 12-MP JPEG at quality 92 (goal at most 1.25 times). Also the job's peak resident
// memory over the process before it, against 9 times one frame's RGBA.
#include <turbojpeg.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core/async/image_pool.h"
#include "core/async/worker.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/bursts/merge/burst_merge_job.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "testing/src/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using sync::db::DbValue;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kFrames = 8;
constexpr int kQuality = 92;

// The picture depends on the seed alone, so the files are the same in each run. Seeds 777 to 784
// give wave shifts 0 to 6 and then 0 again, so the first and last frames share a wave but not
// their noise.
media::RasterImage photoLike(int width, int height, uint32_t seed) {
  media::RasterImage image = media::RasterImage::blank(width, height, 3);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // Takes the generator's high byte, whose bits repeat far less than the low ones, and maps it
      // to -12 to 12.
      const int noise = static_cast<int>((state >> 24) % 25) - 12;
      const double u = double(x) / width;
      const double wave = 40 * std::sin(u * 17 + seed % 7) * std::cos(v * 11);
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 3];
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      // Clamped as a double first, because casting a value outside 0 to 255 to a byte would be
      // undefined.
      p[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  }
  return image;
}

std::vector<unsigned char> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// Originals already on disk, as the originals cache holds them.
class CachedOriginals final : public MediaFetcher {
 public:
  // Thumbnails, MIME type and seekable access all answer with nothing; original() is the one call
  // here that delivers data.
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<fs::path> original(std::string id, Progress) override {
    // An id that main didn't register makes at() throw, so a wrong id fails the run instead of
    // yielding an empty path.
    fs::path path = files.at(id);
    co_return path;
  }
  // Holding and releasing need no bookkeeping: the files stay in main's temporary folder for the
  // whole run.
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }
  // Filled by main before the first turn; the peer reads its files through this map too.
  std::map<std::string, fs::path> files;
};

// The worker without the merge: the reference frame stands for the merged picture, encoded and written as
// the worker does.
QCoro::Task<std::optional<bursts::MergeDone>> writeReference(media::MergeTask task,
                                                             std::function<void(double)>, CancelToken) {
  // The task is moved into the lambda, which is mutable so that the frames can be moved out of it
  // again. The progress callback and the cancel token are left unnamed and go unused.
  co_return co_await onImageWorker("burst merge", [task = std::move(task)]() mutable {
    // The reference has to be taken out before the next line, which frees the other frames. The
    // encoder then runs with one frame's pixels in memory instead of eight.
    Bytes reference = std::move(task.frames[size_t(task.referenceIndex)]);
    std::vector<Bytes>().swap(task.frames);
    media::RasterImage image{int(task.width), int(task.height), 4, std::move(reference)};
    const Bytes jpeg = media::renderEditedJpeg(image, task.exif, kQuality);
    // The pixels are dropped once encoded, so only the JPEG is held during the write.
    image.pixels = {};
    bursts::writeFlushed(task.outputPath, jpeg);
    bursts::MergeDone done;
    done.width = task.width;
    done.height = task.height;
    // Reports all eight frames as used, although just the reference reaches the output.
    done.used = kFrames;
    done.bytes = int64_t(jpeg.size());
    return std::optional<bursts::MergeDone>(std::move(done));
  });
}

}  // namespace

// Sets up the files, index and job parts once, then runs three turns of job and peer. The parts
// point at objects owned here, so the index, the folders and the fetcher must outlive them; they
// are declared first and so are destroyed last.
int main(int argc, char** argv) {
  // QCoro::waitFor below runs an event loop, which needs an application object.
  QCoreApplication app(argc, argv);
  testing::TempDir originals;
  testing::TempDir support;
  sync::db::fixtures::TestIndex index;
  // The id has to match what parts.sharedAlbum returns further down.
  index.exec("INSERT INTO collections (id, created_hlc, kind) VALUES ('shared', 'c', 'album')");
  auto fetcher = std::make_shared<CachedOriginals>();
  std::vector<std::string> ids;
  for (int i = 0; i < kFrames; ++i) {
    // Starting at 10 keeps the ids the same length, f10 to f17, so sorting them as text keeps the
    // frame order.
    const std::string id = "f" + std::to_string(10 + i);
    const fs::path path = originals / (id + ".jpg");
    const Bytes jpeg = media::encodeJpeg(photoLike(kWidth, kHeight, 777u + uint32_t(i)), kQuality);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    fetcher->files[id] = path;
    // Each row carries its file's real dimensions and byte size. Capture times are 100 ms apart,
    // so the eight frames span 700 ms.
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, mime, width, height, size_bytes, capture_ms, "
        "tz_offset_min, capture_source, file_name) VALUES (?, 'h1', '{}', 'image', 'image/jpeg', ?, ?, ?, ?, "
        "60, 'exif', ?)",
        {DbValue(id), DbValue(int64_t(kWidth)), DbValue(int64_t(kHeight)), DbValue(int64_t(jpeg.size())),
         DbValue(int64_t(1'709'474'700'000) + i * 100), DbValue("IMG_" + id + ".JPG")});
    ids.push_back(id);
  }
  auto inbox = std::make_shared<DropInbox>(support.path());

  bursts::BurstMergeParts parts;
  // The empty deleter leaves ownership with the test index; without it the database would be
  // deleted twice.
  parts.db = std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {});
  parts.edits = std::make_shared<media::StoredPhotoEdits>();
  parts.fetcher = fetcher;
  parts.inbox = inbox;
  parts.sharedAlbum = [] { return std::string("shared"); };
  // Draining does nothing, so no upload work is started from here and added to the measured cost.
  parts.drainUploads = [] {};
  parts.toneSettings = [] { return bursts::MergeToneSettings{1.0, false}; };
  // A fixed time, later than the capture times above, keeps the turns alike.
  parts.nowMs = [] { return int64_t(1'800'000'000'000); };
  parts.worker = writeReference;

  const double stolenBefore = bench::stolenSeconds();
  // Each side twice, in turns, the first of each as a warm-up of the page cache and the pools.
  bench::Cost ours{}, peer{};
  double peakOver = 0, before = 0;
  std::string outcome;
  size_t peerBytes = 0;
  constexpr int kTurns = 3;
  for (int turn = 0; turn < kTurns; ++turn) {
    bench::resetPeak();
    before = bench::residentMb();
    // Each turn gets a new job, so no state carries over from the one before.
    auto job = std::make_shared<bursts::BurstMergeJob>(fetcher);
    const bench::Cost cost = bench::measure(bench::CpuOf::process, [&] {
      // waitFor blocks until the coroutine has finished, so the measured span covers the whole
      // job. The fourth frame is the reference, and the peer encodes the same one.
      auto result = QCoro::waitFor(bursts::runMergeJob(parts, job, ids, ids[3]));
      // An empty result means the job was stopped, and a result can also carry an error; either
      // ends the benchmark rather than giving a misleadingly low cost.
      if (!result || result->error) throw std::runtime_error(result ? result->text : "stopped");
      outcome = result->text;
    });
    // Read before the peer starts, so the peer's buffers don't count. The warm-up turn is included
    // here, although its cost is left out.
    peakOver = std::max(peakOver, bench::peakMb() - before);

    const bench::Cost peerCost = bench::measure(bench::CpuOf::process, [&] {
      tjhandle decoder = tjInitDecompress();
      // All decoded frames are kept until the encode is done: 8 x 48,000,000 bytes, or
      // 384,000,000.
      std::vector<std::unique_ptr<unsigned char[]>> frames;
      for (const auto& id : ids) {
        const auto bytes = readAll(fetcher->files[id]);
        int width = 0, height = 0, subsampling = 0, colours = 0;
        if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling,
                                &colours) != 0)
          throw std::runtime_error("peer header");
        frames.emplace_back(new unsigned char[size_t(width) * size_t(height) * 4]);
        if (tjDecompress2(decoder, bytes.data(), bytes.size(), frames.back().get(), width, 0, height,
                          TJPF_RGBA, 0) != 0)
          throw std::runtime_error("peer decode");
      }
      tjDestroy(decoder);
      tjhandle encoder = tjInitCompress();
      // A null buffer and a zero size make TurboJPEG allocate the output itself, which is why it
      // is released with tjFree.
      unsigned char* out = nullptr;
      unsigned long size = 0;
      if (tjCompress2(encoder, frames[3].get(), kWidth, 0, kHeight, TJPF_RGBA, &out, &size, TJSAMP_420,
                      kQuality, 0) != 0)
        throw std::runtime_error("peer encode");
      peerBytes = size;
      tjFree(out);
      tjDestroy(encoder);
    });
    // The first turn has run in full by now; only its costs are skipped, so the sums cover two
    // turns and are divided by kTurns - 1.
    if (turn == 0) continue;
    ours = ours + cost;
    peer = peer + peerCost;
  }
  // Lets work still on the pool finish before the folders and the index it might use are destroyed
  // at the end of main.
  blockingPool().waitForDone();

  // 4000 x 3000 x 4 bytes is about 45.8 MB in units of 1024 x 1024, which puts the limit of nine
  // frames at about 412 MB.
  const double frameMb = double(kWidth) * kHeight * 4 / (1024.0 * 1024.0);
  bench::RatioReport report;
  report.what = "a burst merge of 8 frames of 12 MP, the merge itself left out";
  report.ours =
      "bursts::runMergeJob over cached originals, its worker writing the reference frame as the JPEG "
      "(q92, EXIF) beside the .merge file, staged and queued: \"" +
      outcome + "\"";
  report.peer = "read the 8 files, tjDecompress2 each to RGBA at 1/1, tjCompress2 one at q92 4:2:0 (" +
                std::to_string(peerBytes / 1024) + " KiB)";
  report.goal = bench::atMost(1.25);
  report.ways = {{"", ours / (kTurns - 1), peer / (kTurns - 1)}};
  report.stolenBefore = stolenBefore;
  char note[240];
  // Going over the limit only adds "MISSED" to the note; the exit code stays 0.
  std::snprintf(note, sizeof note,
                "the job's peak resident memory %.1f MB over the process before it (%.1f MB); limit 9 x one "
                "frame's RGBA = %.1f MB%s",
                peakOver, before, 9 * frameMb, peakOver <= 9 * frameMb ? "" : " MISSED");
  report.notes.push_back(note);
  report.notes.push_back(
      "the worker makes no tone preview, so the job computes no automatic tone: both go with the merge");
  bench::printRatio(report);
  return 0;
}
