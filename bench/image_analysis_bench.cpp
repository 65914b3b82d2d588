// Enhance, Straighten and the burst merge against libvips and TurboJPEG on the same buffers, one thread on
// each side: the automatic tone of a 1280 x 960 preview with a 1024 x 1024 detail crop and three faces
// against decoding that preview's JPEG; the level angle of a 24 MP picture against shrinking it to 640
// pixels; merging 8 frames of 4032 x 3024 (averaging) and a 3-frame bracket (fusion) against warping the
// other frames with vips_affine and summing them with vips_sum. Prints our time over the peer's, by wall
// and by CPU, and the merge's peak memory beyond its frames.
#include <turbojpeg.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_media/src/auto_tone/auto_tone.h"
#include "core_media/src/burst/burst_merge.h"
#include "core_media/src/level/level_angle.h"

namespace {

using ombrel::Bytes;
namespace bench = ombrel::bench;
namespace media = ombrel::media;

// How many times bestOf runs each side before it keeps the fastest run.
constexpr int kRounds = 3;

// Photo-like RGBA: gradients, waves, a tilted horizon and sensor-like noise, moved by (shiftX, shiftY) and
// exposed `stops` brighter (in linear light).
Bytes analysisPhoto(int width, int height, double shiftX = 0, double shiftY = 0, double stops = 0,
                    uint32_t seed = 1) {
  Bytes rgba(size_t(width) * size_t(height) * 4);
  // A lookup table, so the power functions run 256 times and not once per pixel. Each level is
  // decoded from sRGB to linear light, multiplied by 2^stops, capped at 1 and encoded again. With
  // -2 stops, level 255 becomes 0.25 in linear light and comes back as 137; with +2 stops, 137 and
  // everything above it ends at 255. With 0 stops the table maps each level to itself.
  uint8_t exposed[256];
  for (int i = 0; i < 256; ++i) {
    const double e = i / 255.0;
    const double linear =
        std::min((e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4)) * std::pow(2.0, stops), 1.0);
    const double back = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    exposed[i] = uint8_t(std::lround(back * 255));
  }
  // Unsigned arithmetic wraps, so any seed gives a valid start. The same seed and size repeat the
  // same noise, while frames with different seeds get different noise over the same scene.
  uint32_t state = seed * 2654435761u + 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // Taken from the top byte, as the low bits of such a generator repeat after short periods.
      // The remainder is 0 to 16, so the noise runs from -8 to 8.
      const int noise = int((state >> 24) % 17) - 8;
      // Detail of a fixed size in pixels, whatever the picture's size.
      const double u = (x - shiftX) / 1024, v = (y - shiftY) / 1024;
      // The waves stay within -60 to 60. The first sine repeats about every 38 pixels across,
      // whatever the picture's width.
      const double wave = 40 * std::sin(u * 170) * std::cos(v * 110) + 20 * std::sin((u + v) * 60);
      // Below the horizon, red and blue lose 50 levels. Unshifted, the edge crosses 55% of the
      // height at x = 512 and drops 0.03 pixels per pixel to the right, a tilt of about 1.7
      // degrees.
      const double ground = v > 0.55 * height / 1024 + 0.03 * (u - 0.5) ? 50 : 0;
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // The clamp comes before the table lookup because the sum can leave 0 to 255, which would
      // read outside the table. Noise is added before exposure, so it is brightened or darkened
      // with the scene.
      p[0] = exposed[int(std::clamp(90 + 100 * u + wave - ground + noise, 0.0, 255.0))];
      p[1] = exposed[int(std::clamp(70 + 120 * v - wave / 2 + noise, 0.0, 255.0))];
      p[2] = exposed[int(std::clamp(180 - 100 * u * v + wave - ground + noise, 0.0, 255.0))];
      p[3] = 255;
    }
  return rgba;
}

// libvips calls return 0 on success. Otherwise the reason is in its error buffer, which goes into
// the exception's text; main has no handler for it.
void vipsCheck(int failed, const char* what) {
  if (failed) throw std::runtime_error(std::string(what) + ": " + vips_error_buffer());
}

// Runs the two sides in turn and keeps each side's round with the lowest wall time, together with
// that same round's CPU time. The 1e9 start values let the first round replace them. CPU is
// counted for the whole process, so work libvips does on its own threads is included. Whatever the
// callables store outside themselves is left from the last round, not from the fastest.
template <class Ours, class Peer>
bench::Way bestOf(Ours ours, Peer peer) {
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    const bench::Cost a = bench::measure(bench::CpuOf::process, ours);
    const bench::Cost b = bench::measure(bench::CpuOf::process, peer);
    if (a.wall < way.ours.wall) way.ours = a;
    if (b.wall < way.peer.wall) way.peer = b;
  }
  return way;
}

// The other frames moved back by their shifts with vips_affine, then all summed with vips_sum.
void peerWarpAndSum(const std::vector<Bytes>& frames, int width, int height,
                    const std::vector<double>& shifts) {
  std::vector<VipsImage*> images;
  for (size_t i = 0; i < frames.size(); ++i) {
    // libvips uses this buffer in place without copying it, so the frames must outlive the images
    // made here.
    VipsImage* in =
        vips_image_new_from_memory(frames[i].data(), frames[i].size(), width, height, 4, VIPS_FORMAT_UCHAR);
    // The first frame is the reference and joins the sum unwarped.
    if (i == 0) {
      images.push_back(in);
      continue;
    }
    VipsImage* moved = nullptr;
    VipsArrayInt* area = vips_array_int_newv(4, 0, 0, width, height);
    // The matrix is the identity, so the frame is only translated. Vertical shifts are taken as
    // half the horizontal ones, which is how main builds its frames: a shift of 2.1 is undone by
    // -2.1 across and -1.05 down. The fixed output area keeps every image at the same size and
    // origin for the sum.
    vipsCheck(
        vips_affine(in, &moved, 1, 0, 0, 1, "odx", -shifts[i], "ody", -shifts[i] / 2, "oarea", area, nullptr),
        "vips_affine");
    vips_area_unref(VIPS_AREA(area));
    // The warped image holds its own reference to its input, so ours can go before any pixel is
    // computed.
    g_object_unref(in);
    images.push_back(moved);
  }
  VipsImage* sum = nullptr;
  vipsCheck(vips_sum(images.data(), &sum, int(images.size()), nullptr), "vips_sum");
  size_t size = 0;
  // libvips evaluates lazily: the warps and the sum are computed by this write, so the timing
  // needs it even though the result is freed at once.
  g_free(vips_image_write_to_memory(sum, &size));
  g_object_unref(sum);
  for (VipsImage* image : images)
    g_object_unref(image);
}

}  // namespace

int main(int, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  // With no operation cache, a round can't reuse an earlier round's results, and finished images
  // aren't kept alive between rounds.
  vips_cache_set_max(0);
  // Read once and given to all three reports, so it marks the start of the program and not of each
  // comparison.
  const double stolen = bench::stolenSeconds();

  // Enhance on a preview.
  const Bytes preview = analysisPhoto(1280, 960);
  const Bytes detail = analysisPhoto(1024, 1024, 300, 200);
  const std::vector<media::FaceBox> faces{
      {0.2, 0.2, 0.1, 0.12}, {0.5, 0.3, 0.08, 0.1}, {0.7, 0.25, 0.06, 0.08}};
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  // With a null buffer and size 0, TurboJPEG allocates the output itself, hence the copy and
  // tjFree below. The pitch of 0 means rows without padding.
  tjCompress2(encoder, preview.data(), 1280, 0, 960, TJPF_RGBA, &jpeg, &jpegSize, TJSAMP_420, 85, 0);
  const Bytes previewJpeg(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  tjDestroy(encoder);
  // Allocated ahead of the timing, so the decoder isn't charged for it.
  Bytes decoded(size_t(1280) * 960 * 4);
  media::PhotoTone proposal;
  bench::RatioReport tone;
  tone.what = "automatic tone of a 1280 x 960 preview with a 1024 x 1024 detail crop and three faces";
  tone.ours = "autoTone(preview, detail, faces, ISO 1600)";
  tone.peer = "tjDecompress2 of the preview's quality-85 JPEG to RGBA";
  tone.goal = bench::atMost(0.5);
  tone.ways = {bestOf(
      [&] { proposal = media::autoTone(preview, 1280, 960, 1024, detail, 1024, faces, 1600); },
      [&] {
        // Creating and destroying the decoder is part of the peer's time.
        tjhandle d = tjInitDecompress();
        tjDecompress2(d, previewJpeg.data(), previewJpeg.size(), decoded.data(), 1280, 0, 960, TJPF_RGBA, 0);
        tjDestroy(d);
      })};
  tone.stolenBefore = stolen;
  tone.notes.push_back("proposed exposure " + std::to_string(proposal.exposure) + ", denoise " +
                       std::to_string(proposal.denoise));
  bench::printRatio(tone);

  // Straighten on 24 MP.
  const Bytes photo24 = analysisPhoto(6000, 4000);
  std::optional<double> angle;
  bench::RatioReport level;
  level.what = "level angle of a 24 MP picture, in memory, one thread";
  level.ours = "detectLevelAngle(6000 x 4000 RGBA)";
  level.peer = "vips_shrink of the same buffer to 640 x 427, written to memory";
  level.goal = bench::atMost(1.5);
  level.ways = {bestOf([&] { angle = media::detectLevelAngle(photo24, 6000, 4000); },
                       [&] {
                         VipsImage* in = vips_image_new_from_memory(photo24.data(), photo24.size(), 6000,
                                                                    4000, 4, VIPS_FORMAT_UCHAR);
                         VipsImage* out = nullptr;
                         // 6000 / 640 is a factor of 9.375 on both axes, and 4000 / 9.375 rounds
                         // to 427 rows.
                         vipsCheck(vips_shrink(in, &out, 6000 / 640.0, 6000 / 640.0, nullptr), "vips_shrink");
                         size_t size = 0;
                         g_free(vips_image_write_to_memory(out, &size));
                         g_object_unref(out);
                         g_object_unref(in);
                       })};
  level.stolenBefore = stolen;
  // The detector may return no angle, and the note then says so.
  level.notes.push_back(angle ? "angle " + std::to_string(*angle) : std::string("no angle"));
  bench::printRatio(level);

  // Burst merges of 12 MP frames.
  const int w = 4032, h = 3024;
  // One RGBA frame is about 46.5 MB, the unit for the memory figures below.
  const double frameMb = double(w) * h * 4 / 1048576.0;
  const auto mergeReport = [&](const char* what, const std::vector<Bytes>& frames,
                               const std::vector<std::optional<double>>& exposures,
                               const std::vector<double>& shifts) {
    // The task is filled before any round starts, so neither the timing nor the memory reading
    // includes setting it up.
    media::MergeTask task;
    task.frames = frames;
    task.width = w;
    task.height = h;
    task.exposures = exposures;
    media::BurstMergeResult result;
    double beyond = 0;
    bench::RatioReport merge;
    merge.what = what;
    merge.ours = "mergeBurst, one thread";
    merge.peer =
        "vips_affine of every other frame by its shift, vips_sum of all, written to memory "
        "(VIPS_CONCURRENCY=1)";
    merge.goal = bench::atMost(4);
    merge.ways = {bestOf(
        [&] {
          // The order matters: the memory already resident, the frames included, is read first,
          // then the peak is reset, so the difference is what the merge itself added.
          const double before = bench::residentMb();
          bench::resetPeak();
          result = media::mergeBurst(task, nullptr);
          beyond = bench::peakMb() - before;
        },
        [&] { peerWarpAndSum(frames, w, h, shifts); })};
    merge.stolenBefore = stolen;
    char note[240];
    // One frame is subtracted for the merged picture. For example, 93.0 MB is 2.00 frames, or 1.00
    // besides the picture. The 1.5 is just printed here; merge.goal is about the time ratio.
    std::snprintf(note, sizeof note,
                  "frames used %d, fused %s; peak beyond the frames %.1f MB = %.2f frames, %.2f besides the "
                  "merged picture itself (goal at most 1.5)",
                  result.framesUsed, result.fused ? "yes" : "no", beyond, beyond / frameMb,
                  beyond / frameMb - 1);
    merge.notes.push_back(note);
    bench::printRatio(merge);
  };
  {
    std::vector<Bytes> frames;
    std::vector<double> shifts;
    for (int i = 0; i < 8; ++i) {
      // Most shifts are fractions of a pixel, so aligning needs interpolation; the last frame is
      // moved by 4.9 across and 2.45 down.
      shifts.push_back(i * 0.7);
      frames.push_back(analysisPhoto(w, h, shifts.back(), shifts.back() / 2, 0, uint32_t(i + 1)));
    }
    mergeReport("burst merge of 8 frames of 4032 x 3024 (averaging)", frames, {}, shifts);
  }
  {
    // The stops here (0, -2, 2) must match the exposures passed below, and each vertical shift
    // must stay half the horizontal one, as peerWarpAndSum assumes.
    std::vector<Bytes> frames{analysisPhoto(w, h, 0, 0, 0, 1), analysisPhoto(w, h, 1, 0.5, -2, 2),
                              analysisPhoto(w, h, 2, 1, 2, 3)};
    mergeReport("burst merge of a 3-frame bracket of 4032 x 3024 (fusion)", frames, {0.0, -2.0, 2.0},
                {0, 1, 2});
  }
  vips_shutdown();
  return 0;
}
