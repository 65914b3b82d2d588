// Printing 1,000 chat photos of 12 MP for the library match: chatPrint of each (the file read, the reduced
// decode, the near print and its flatness check) against reading the same file, TurboJPEG's 1/8 decode to
// RGBA and nearPrintOf of those pixels, in the same run (goal at most 1.2 times). Twenty distinct photos are
// printed fifty times each, from the page cache on both sides, the sides taking turns photo by photo.
#include <turbojpeg.h>
#include <unistd.h>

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
#include "core_media/src/jpeg_encoder.h"
#include "features/chats/matches/chat_matches.h"
#include "features/duplicates/prints/near_print.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kDistinct = 20;
constexpr int kPrints = 1000;

// A photo-like frame: gradients, waves and noise, so the decoder has real work and the print real detail.
media::RasterImage photoLike(int width, int height, uint32_t seed) {
  media::RasterImage image = media::RasterImage::blank(width, height, 3);
  // The sine depends on x alone and the cosine on y alone, so the sines are worked out once per
  // frame and each of the twelve million pixels needs only one product.
  std::vector<double> column(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    column[size_t(x)] = 40 * std::sin(double(x) / width * (11 + seed % 13));
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    const double row = std::cos(v * (7 + seed % 5));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte modulo 25, less 12, gives noise from -12 to 12: a top byte of 30 becomes 5 -
      // 12 = -7.
      const int noise = static_cast<int>((state >> 24) % 25) - 12;
      const double u = double(x) / width;
      const double wave = column[size_t(x)] * row;
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 3];
      // Near the right edge red can reach about 90 + 120 + 40 + 12 = 262. The clamp has to come
      // before the cast, since converting a double outside the range of uint8_t is undefined.
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  }
  return image;
}

// Sizes the buffer from the file system and fills it with a single read. A missing file makes
// file_size throw, so the peer never decodes an empty buffer in its place.
std::vector<unsigned char> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

}  // namespace

int main() {
  // The process id in the name keeps two runs at the same time out of each other's files.
  const fs::path folder =
      fs::temp_directory_path() / ("ombrel_chat_print_bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<chats::ChatMedia> photos;
  size_t fileBytes = 0;
  for (int i = 0; i < kDistinct; ++i) {
    chats::ChatMedia item;
    item.path =
        (folder / ("IMG-2024030" + std::to_string(i % 10) + "-WA" + std::to_string(1000 + i) + ".jpg"))
            .string();
    item.kind = chats::ChatMediaKind::photo;
    item.sentMs = 1'709'474'700'000 + int64_t(i) * 60'000;
    // Each seed is 31 above the last, which changes both wave factors as well as the noise. Seed
    // 4242 gives 11 + 4 = 15 across and 7 + 2 = 9 down; the next, 4273, gives 20 and 10.
    const Bytes jpeg = media::encodeJpeg(photoLike(kWidth, kHeight, 4242u + uint32_t(i) * 31), 85);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // either side opens the file.
    std::ofstream(item.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    fileBytes += jpeg.size();
    photos.push_back(std::move(item));
  }
  // One untimed pass of each side puts the files in the page cache and warms both decoders.
  for (const auto& item : photos)
    if (!chats::chatPrint(item)) std::printf("note: %s gave no print\n", item.path.c_str());

  // One handle serves every peer decode, so the peer's timed share holds no decoder setup. It must
  // outlive the last call of peerPrint.
  tjhandle decoder = tjInitDecompress();
  int peerWidth = 0, peerHeight = 0;
  // Sizes are left in peerWidth and peerHeight for the report. A failed decode throws and ends the
  // run, so a broken peer can't pass for a fast one.
  auto peerPrint = [&](const std::string& path) {
    const auto bytes = readAll(path);
    int width = 0, height = 0, subsampling = 0, colours = 0;
    if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colours) !=
        0)
      throw std::runtime_error("peer header");
    const tjscalingfactor eighth{1, 8};
    // TJSCALED rounds up; 4000 x 3000 at 1/8 is exactly 500 x 375, which makes an RGBA buffer of
    // 750,000 bytes.
    peerWidth = TJSCALED(width, eighth);
    peerHeight = TJSCALED(height, eighth);
    Bytes rgba(size_t(peerWidth) * size_t(peerHeight) * 4);
    // The pitch of 0 means rows packed without padding, which matches the size of the buffer.
    if (tjDecompress2(decoder, bytes.data(), bytes.size(), rgba.data(), peerWidth, 0, peerHeight, TJPF_RGBA,
                      0) != 0)
      throw std::runtime_error("peer decode");
    return duplicates::nearPrintOf(rgba, peerWidth, peerHeight);
  };
  for (const auto& item : photos)
    (void)peerPrint(item.path);

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours{}, peer{};
  int printed = 0;
  // Adding up the hashes of both sides gives the results a use, so the work can't be dropped as
  // dead code.
  int64_t sink = 0;
  for (int i = 0; i < kPrints; ++i) {
    // 1,000 turns modulo 20 photos come to fifty prints of each.
    const auto& item = photos[size_t(i % kDistinct)];
    auto mine = [&] {
      ours = ours + bench::measure(bench::CpuOf::process, [&] {
               const auto input = chats::chatPrint(item);
               if (input) {
                 ++printed;
                 sink += input->dhash;
               }
             });
    };
    auto theirs = [&] {
      peer = peer + bench::measure(bench::CpuOf::process, [&] { sink += peerPrint(item.path).dhash; });
    };
    // Ours goes first on even turns and second on odd ones, 500 times each, so neither side always
    // finds the file freshly read by the other.
    if (i % 2 == 0) {
      mine();
      theirs();
    } else {
      theirs();
      mine();
    }
  }
  tjDestroy(decoder);
  fs::remove_all(folder);

  bench::RatioReport report;
  report.what = "printing 1,000 chat photos of 12 MP (" + std::to_string(fileBytes / kDistinct / 1024) +
                " KiB each) for the library match";
  report.ours = "chats::chatPrint: file read, library::decodeThumb to 320 px, nearPrintOf, greyStdDev (" +
                std::to_string(printed) + " printed)";
  report.peer = "read the file, tjDecompress2 at 1/8 to RGBA (" + std::to_string(peerWidth) + " x " +
                std::to_string(peerHeight) + "), duplicates::nearPrintOf";
  report.goal = bench::atMost(1.2);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("twenty distinct photos, each printed fifty times by each side");
  if (sink == 0) report.notes.push_back("every print hashed to 0: the photos carry no detail");
  bench::printRatio(report);
  return 0;
}
