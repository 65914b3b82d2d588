// Face crops: 400 crops from 1,600-pixel large thumbnails (decode, the 1.35x square drawn into 192 x 192,
// PNG) against libjpeg-turbo decoding the same bytes alone, in the same run. Sizes: the first plain
// number argument (or OMBREL_BENCH_FILES) is the number of crops, 400 by default.
#include <turbojpeg.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/grain_jpeg.h"
#include "bench/ratio_report.h"
#include "features/library/thumbs/decode_thumb.h"
#include "features/people/providers/face_crop.h"

using namespace ombrel;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int crops = bench::benchFiles(argc, argv, 400);
  std::vector<Bytes> thumbnails;
  for (int i = 0; i < 20; ++i)
    thumbnails.push_back(bench::grainJpeg(1600, 1200, i));
  std::vector<people::FaceListRow> faces;
  std::mt19937 random(11);
  for (int i = 0; i < crops; ++i) {
    people::FaceListRow face;
    face.id = "face" + std::to_string(i);
    face.w = 0.08 + static_cast<double>(random() % 20) / 100;
    face.h = face.w * 1.2;
    face.x = static_cast<double>(random() % 70) / 100;
    face.y = static_cast<double>(random() % 60) / 100;
    faces.push_back(face);
  }

  const double stolenBefore = bench::stolenSeconds();
  size_t decodedBytes = 0;
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;
    for (int i = 0; i < crops; ++i) {
      const Bytes& bytes = thumbnails[static_cast<size_t>(i) % thumbnails.size()];
      int width = 0, height = 0, subsampling = 0, colours = 0;
      tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                          &subsampling, &colours);
      pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), width, 0,
                    height, TJPF_RGBA, 0);
      decodedBytes += pixels.size();
    }
    tjDestroy(handle);
  });
  size_t pngBytes = 0;
  int made = 0;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    for (int i = 0; i < crops; ++i) {
      const Bytes& bytes = thumbnails[static_cast<size_t>(i) % thumbnails.size()];
      if (auto crop = people::cropFace(bytes, faces[static_cast<size_t>(i)])) {
        pngBytes += crop->size();
        ++made;
      }
    }
  });
  // A whole decode of each thumbnail, which a JPEG's crop no longer does: it decodes the rows down to the
  // square at the smallest fast scale that keeps the square at least the crop's size.
  const bench::Cost decodeOnly = bench::measure(bench::CpuOf::process, [&] {
    for (int i = 0; i < crops; ++i)
      (void)library::decodeThumb(thumbnails[static_cast<size_t>(i) % thumbnails.size()]);
  });
  if (made != crops) {
    std::fprintf(stderr, "%d of %d crops made\n", made, crops);
    return 1;
  }
  bench::RatioReport report;
  report.what = std::to_string(crops) + " face crops from 1,600 x 1,200 JPEG thumbnails";
  report.ours =
      "people::cropFace (the square's part decoded, 1.35x square smooth-scaled into 192 x 192, PNG through "
      "QImage)";
  report.peer = "tjDecompressHeader3 and tjDecompress2 to RGBA of the same bytes, one handle";
  report.goal = bench::atMost(1.4);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.peakMb = bench::peakMb();
  report.peakOf = "the whole run";
  char decodeLine[120];
  std::snprintf(decodeLine, sizeof decodeLine,
                "decodeThumb of the whole pictures, for comparison: %.3f s wall, %.3f CPU-s", decodeOnly.wall,
                decodeOnly.cpu);
  report.notes = {
      decodeLine, std::to_string(pngBytes / static_cast<size_t>(crops)) + " bytes of PNG a crop on average",
      std::to_string(decodedBytes / static_cast<size_t>(crops)) + " bytes decoded a picture by the peer"};
  bench::printRatio(report);
  return 0;
}
