// Burst originals of 48 MP from local files: a merge frame decoded to its reduced size (about 12 MP)
// against TurboJPEG's scaled decode of the same file to the largest scale within that size (goal at most
// 1.1 times), and the burst pane's decode at actual pixels within 8,192 px against TurboJPEG decoding the
// same file at the same scale (goal at most 1.15 times), in the same run; then the resident memory with both
// panes' originals held.
#include <turbojpeg.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/thumbnailer.h"
#include "features/bursts/merge/burst_merge_worker.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

// Two synthetic JPEGs are written to a temporary folder, and each decoder is timed on them in
// alternation with its TurboJPEG counterpart. The reduced merge decode comes first, followed by a
// memory reading for one frame a side; the full-size pane decode follows, with a memory reading
// while two images are held. The peer's scale or pixel format is taken from what our side aims for
// or returns, so both do comparable work. At 8000 x 6000 a frame stays below the pane's limit on
// both sides.
constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kPaneLimit = 8192;
// An odd count over two alternating files: frame 1 is decoded three times and frame 2 twice, the
// same for both sides.
constexpr int kRounds = 5;

// Gradients, a slow wave and per-pixel noise, all derived from the seed, so each run encodes the
// same picture. A flat image would compress to almost nothing and make decoding unrealistically
// cheap.
media::RasterImage photoLike(int width, int height, uint32_t seed) {
  media::RasterImage image = media::RasterImage::blank(width, height, 3);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat quickly. Its value
      // modulo 25 is 0 to 24, so the noise runs from -12 to 12.
      const int noise = static_cast<int>((state >> 24) % 25) - 12;
      const double u = double(x) / width;
      // The seed also shifts the wave: 12345 % 7 is 4 and 12346 % 7 is 5, so the two frames differ
      // in more than noise.
      const double wave = 40 * std::sin(u * 17 + seed % 7) * std::cos(v * 11);
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 3];
      // The clamp has to come before the cast, as converting an out-of-range double to a byte is
      // undefined. At the right edge 90 + 120 + 40 + 12 would be 262 and is held at 255.
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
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

// The peer: read the file, its header, and one tjDecompress2 at the given scale into `format`.
struct PeerDecode {
  int width = 0;
  int height = 0;
  // Size of the decoded pixel buffer, not of the JPEG.
  size_t bytes = 0;
};
// The header is read first because the output size depends on the stored one. The pixels are
// dropped on return and just their dimensions are kept, so a caller's memory peak covers the
// file's bytes and the picture together.
PeerDecode turboDecode(const fs::path& path, tjscalingfactor scale, int format) {
  const auto bytes = readAll(path);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colours) != 0)
    throw std::runtime_error("peer header");
  // TJSCALED rounds up, so the buffer has room for a partial last column or row; 8000 x 6000 at
  // 3/8 gives 3000 x 2250.
  const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
  // Left unfilled, as a decoder's own buffer is.
  const size_t size = size_t(w) * size_t(h) * size_t(tjPixelSize[format]);
  std::unique_ptr<unsigned char[]> pixels(new unsigned char[size]);
  // A pitch of 0 means tightly packed rows, which is what the buffer size above assumes.
  if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels.get(), w, 0, h, format, 0) != 0)
    throw std::runtime_error("peer decode");
  tjDestroy(handle);
  return {w, h, size};
}

// The largest of TurboJPEG's scales whose picture holds at most `most` pixels.
tjscalingfactor largestScaleWithin(int width, int height, int64_t most) {
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  // 1/8 stays the answer if no scale fits the limit.
  tjscalingfactor best{1, 8};
  int64_t bestPixels = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t pixels = int64_t(TJSCALED(width, factors[i])) * TJSCALED(height, factors[i]);
    // The whole list is searched, so its order doesn't matter. With a limit of 12,000,000, an 8000
    // x 6000 picture fits at 1/2 (4000 x 3000) but not at 5/8 (5000 x 3750 = 18,750,000).
    if (pixels <= most && pixels > bestPixels) {
      best = factors[i];
      bestPixels = pixels;
    }
  }
  return best;
}

// The pane's decode, as its originals run it on the blocking pool: the orientation, then the fitted
// decode, handed to a QImage without a copy.
QImage paneDecode(const fs::path& path) {
  // 1 is EXIF's value for a picture stored upright, so it serves when the metadata can't be read.
  int orientation = 1;
  try {
    orientation = media::readExifOrientation(path);
  } catch (const std::exception&) {
    // Unreadable metadata leaves the pixels as stored.
  }
  auto raster = media::decodeToFit(path, kPaneLimit, orientation);
  if (!raster) throw std::runtime_error("pane decode");
  // The pixels move to the heap because the QImage only points at them; its cleanup function
  // deletes them once the last image sharing them is gone.
  auto* pixels = new Bytes(std::move(raster->pixels));
  const QImage::Format format = raster->channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  // The row length is passed explicitly because QImage otherwise expects rows aligned to 4 bytes,
  // while these are packed: an RGB row 4001 pixels wide takes 12,003 bytes.
  return QImage(
      pixels->data(), raster->width, raster->height, qsizetype(raster->width) * raster->channels, format,
      [](void* owned) { delete static_cast<Bytes*>(owned); }, pixels);
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / "ombrel_burst_decode_bench";
  fs::create_directories(folder);
  const fs::path frames[2] = {folder / "frame1.jpg", folder / "frame2.jpg"};
  for (int i = 0; i < 2; ++i) {
    const Bytes jpeg = media::encodeJpeg(photoLike(kWidth, kHeight, 12345u + uint32_t(i)), 92);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything is timed.
    std::ofstream(frames[i], std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  }
  const double stolenBefore = bench::stolenSeconds();

  // The merge's reduced decode.
  const tjscalingfactor reduced = largestScaleWithin(kWidth, kHeight, bursts::kMergeMostPixels);
  bench::Cost ours{}, peer{};
  bursts::MergeSize oursSize;
  PeerDecode peerSize;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path& path = frames[round % 2];
    ours = ours + bench::measure(bench::CpuOf::process, [&] {
             auto pixels = bursts::decodeMergeFrame(path, std::nullopt, std::nullopt);
             // A failed decode ends the run instead of counting as a very fast one.
             if (!pixels || !pixels->data) throw std::runtime_error("merge frame not decoded");
             oursSize = pixels->decoded;
           });
    peer = peer +
           bench::measure(bench::CpuOf::process, [&] { peerSize = turboDecode(path, reduced, TJPF_RGBA); });
  }
  // Each side's own peak: one frame decoded alone, from the memory held before it.
  bench::resetPeak();
  // The baseline is taken just before the decode and the peak after the block has freed its
  // pixels. The high-water mark survives the release, while the peer's baseline below no longer
  // includes our frame.
  const double beforeOurs = bench::residentMb();
  {
    auto pixels = bursts::decodeMergeFrame(frames[0], std::nullopt, std::nullopt);
    if (!pixels || !pixels->data) throw std::runtime_error("merge frame not decoded");
  }
  const double oursPeak = bench::peakMb();
  bench::resetPeak();
  const double beforePeer = bench::residentMb();
  turboDecode(frames[0], reduced, TJPF_RGBA);
  const double peerPeak = bench::peakMb();
  {
    bench::RatioReport report;
    report.what = "a 48 MP merge frame decoded to its reduced size";
    report.ours = "bursts::decodeMergeFrame(path, none, none) -> " + std::to_string(oursSize.width) + " x " +
                  std::to_string(oursSize.height) + " RGBA";
    report.peer = "read the file, tjDecompressHeader3, tjDecompress2 to RGBA at " +
                  std::to_string(reduced.num) + "/" + std::to_string(reduced.denom) + " -> " +
                  std::to_string(peerSize.width) + " x " + std::to_string(peerSize.height);
    report.goal = bench::atMost(1.10);
    report.ways = {{"", ours / kRounds, peer / kRounds}};
    report.stolenBefore = stolenBefore;
    char note[200];
    std::snprintf(
        note, sizeof note,
        "one frame alone: ours peaks %.1f MB over the %.1f MB held before it, the peer %.1f MB over %.1f MB",
        oursPeak - beforeOurs, beforeOurs, peerPeak - beforePeer, beforePeer);
    report.notes.push_back(note);
    report.peakMb = oursPeak;
    report.peakOf = "the process, ours decoding one frame";
    // Integer form of "wider by at most 1 %": against a peer width of 4000, up to 4040 gets the
    // first note and 4041 the second. An equal or smaller width gets neither.
    if (oursSize.width > peerSize.width && oursSize.width * 100 <= peerSize.width * 101)
      report.notes.push_back(
          "the reduced size is just above the largest TurboJPEG scale within it (by under 1 % a side): ours "
          "decodes at that scale too and area-enlarges its rows as they are decoded");
    else if (oursSize.width > peerSize.width)
      report.notes.push_back(
          "the reduced size is above the largest TurboJPEG scale within it: ours decodes at a "
          "larger scale and area-resizes its rows as they are decoded");
    bench::printRatio(report);
  }

  // The pane at actual pixels.
  ours = {};
  peer = {};
  QImage shown;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path& path = frames[round % 2];
    ours = ours + bench::measure(bench::CpuOf::process, [&] { shown = paneDecode(path); });
    // The peer must write the same number of bytes per pixel as the pane did, so the pane's decode
    // has to run first in each round.
    const int format = shown.format() == QImage::Format_RGBA8888 ? TJPF_RGBA : TJPF_RGB;
    // Lets go of our picture, 144,000,000 bytes as RGB, so that it isn't held while the peer
    // decodes.
    shown = {};
    peer = peer + bench::measure(bench::CpuOf::process, [&] {
             peerSize = turboDecode(path, {1, 1}, format);
           });
  }
  // Both panes zoomed: each holds its original.
  bench::resetPeak();
  const double before = bench::residentMb();
  // Both images live until main returns, so the second decode runs with the first still held and
  // the peak includes the two together.
  QImage left = paneDecode(frames[0]);
  QImage right = paneDecode(frames[1]);
  const double held = bench::peakMb();
  {
    bench::RatioReport report;
    report.what = "the burst pane's 48 MP original at actual pixels (limit 8,192 px)";
    report.ours = "readExifOrientation + media::decodeToFit(path, 8192, orientation) into a QImage -> " +
                  std::to_string(left.width()) + " x " + std::to_string(left.height());
    report.peer = "read the file, tjDecompressHeader3, tjDecompress2 at 1/1 to the same pixel format -> " +
                  std::to_string(peerSize.width) + " x " + std::to_string(peerSize.height);
    report.goal = bench::atMost(1.15);
    report.ways = {{"", ours / kRounds, peer / kRounds}};
    report.stolenBefore = stolenBefore;
    char note[200];
    std::snprintf(note, sizeof note,
                  "resident %.1f MB before both panes' originals, peak %.1f MB with both held", before, held);
    report.notes.push_back(note);
    report.peakMb = held;
    report.peakOf = "the process, both panes zoomed";
    bench::printRatio(report);
  }
  fs::remove_all(folder);
  return 0;
}
