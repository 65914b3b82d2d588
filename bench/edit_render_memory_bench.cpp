// The full render of a 64 Mi px photo (8192 x 8192, the most rendered at full size) from its file: the
// peak resident memory it adds over the process before it, against 3.5 times the picture's RGBA bytes.
// With a crop and 3 degrees of straightening; with every tone stage; with both detail filters; with all.
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/jpeg_encoder.h"

namespace {

using ombrel::media::PhotoEdit;
using ombrel::media::RasterImage;
namespace bench = ombrel::bench;

constexpr int kSide = 8192;
constexpr double kLimitTimesRgba = 3.5;

// Photo-like content (gradients, waves, sensor-like noise) as a JPEG file at quality 92.
void writePhoto(const std::filesystem::path& path) {
  RasterImage image = RasterImage::blank(kSide, kSide, 3);
  uint32_t state = 2024;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int((state >> 24) % 25) - 12;
      const double u = double(x) / kSide, v = double(y) / kSide;
      const double wave = 40 * std::sin(u * 17) * std::cos(v * 11);
      uint8_t* p = &image.pixels[(size_t(y) * kSide + size_t(x)) * 3];
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  const ombrel::Bytes jpeg = ombrel::media::encodeJpeg(image, 92);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
}

// Runs one render and prints its peak over the memory held just before it.
bool measureRender(const std::filesystem::path& path, const char* what, const PhotoEdit& edit) {
  // What the last case freed goes back to the system, so this one's baseline is the process without it.
  malloc_trim(0);
  const double baseline = bench::residentMb();
  const bool reset = bench::resetPeak();
  const ombrel::media::PhotoEditRender renderer;
  size_t jpegBytes = 0;
  const bench::Cost cost = bench::measure(
      bench::CpuOf::process, [&] { jpegBytes = renderer.renderFull(path, edit, std::nullopt, 0).size(); });
  // The kernel counts in KiB: these readings are MiB.
  const double overMiB = bench::peakMb() - baseline;
  const double rgbaMiB = double(kSide) * kSide * 4 / 1048576.0;
  const double limitMiB = kLimitTimesRgba * rgbaMiB;
  std::printf("== the full render of a %d x %d JPEG file: %s\n", kSide, kSide, what);
  std::printf(
      "   ours: PhotoEditRender::renderFull (decode, tone, detail, straighten, crop, encode at 92)\n");
  std::printf(
      "   limit: peak resident memory over the process before it at most %.1f x the RGBA bytes "
      "(%.0f MiB of %.0f MiB)\n",
      kLimitTimesRgba, limitMiB, rgbaMiB);
  std::printf("   %s: %.1f MiB over a baseline of %.1f MiB, %.2f x the RGBA bytes%s\n",
              overMiB <= limitMiB ? "met" : "MISSED", overMiB, baseline, overMiB / rgbaMiB,
              reset ? "" : " (peak counted from the start: clear_refs refused)");
  std::printf("   render: %.3f s wall, %.3f CPU-s; %zu JPEG bytes\n", cost.wall, cost.cpu, jpegBytes);
  std::printf("   %s\n", bench::loadNow().c_str());
  return jpegBytes > 0;
}

}  // namespace

int main() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("ombrel-render-memory-" + std::to_string(::getpid()) + ".jpg");
  writePhoto(path);
  const ombrel::media::EditCrop crop{0.05, 0.05, 0.95, 0.95};
  const ombrel::media::PhotoTone everything{.exposure = 0.3,
                                            .blacks = 0.2,
                                            .whites = 0.1,
                                            .contrast = 0.3,
                                            .highlights = -0.3,
                                            .shadows = 0.4,
                                            .warmth = 0.3,
                                            .tint = 0.1,
                                            .saturation = 0.2,
                                            .vibrance = 0.3,
                                            .clarity = 0.3,
                                            .faceLight = 0.5,
                                            .faces = {{0.4, 0.3, 0.2, 0.3}},
                                            .sky = 0.4,
                                            .denoise = 0.5,
                                            .sharpen = 0.5};
  bool ok = measureRender(path, "crop and 3 degrees", PhotoEdit(crop, 3, 0, {}));
  // Tone and detail apart, so a miss shows which of them holds the memory.
  ombrel::media::PhotoTone toneOnly = everything;
  toneOnly.denoise = toneOnly.sharpen = 0;
  ombrel::media::PhotoTone detailOnly;
  detailOnly.denoise = detailOnly.sharpen = 0.5;
  ok = measureRender(path, "crop, 3 degrees and every tone stage", PhotoEdit(crop, 3, 0, toneOnly)) && ok;
  ok = measureRender(path, "crop, 3 degrees, denoise and sharpen", PhotoEdit(crop, 3, 0, detailOnly)) && ok;
  ok = measureRender(path, "crop, 3 degrees, brightness, every tone stage, denoise and sharpen",
                     PhotoEdit(crop, 3, 0.1, everything)) &&
       ok;
  std::filesystem::remove(path);
  return ok ? 0 : 1;
}
