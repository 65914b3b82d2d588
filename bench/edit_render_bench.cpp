// Edit rendering against libvips in memory on the same pictures, one thread on each side: a full render of
// a 24 MP JPEG with a crop and 3 degrees of straightening, tone drawing of a 12 MP picture with every stage
// on, and its sharpening and noise reduction. Prints our time over the peer's, by wall and by CPU.
#include <turbojpeg.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>

#include "bench/ratio_report.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/edit/photo_detail.h"
#include "core_media/src/edit/tone_rendering.h"
#include "core_media/src/jpeg_encoder.h"

namespace {

using ombrel::Bytes;
using ombrel::media::RasterImage;
namespace bench = ombrel::bench;

// Rounds for each side of a comparison; bestOf keeps the fastest by wall time.
constexpr int kRounds = 3;

// Photo-like content: gradients, waves and sensor-like noise.
RasterImage syntheticPhoto(int width, int height, int channels) {
  RasterImage image = RasterImage::blank(width, height, channels);
  // The fixed seed makes the picture identical on every run, so times and JPEG sizes can be
  // compared between runs.
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps modulo 2^32, which is well defined. The noise comes from the
      // top byte because the low bits of such a generator repeat after short periods: a top byte
      // of 200 gives 200 % 25 - 12 = -12, and the range is -12 to 12.
      state = state * 1664525u + 1013904223u;
      const int noise = int((state >> 24) % 25) - 12;
      const double u = double(x) / width, v = double(y) / height;
      const double wave = 40 * std::sin(u * 17) * std::cos(v * 11);
      // Widened to size_t before multiplying, so the index cannot overflow an int on a large
      // picture.
      uint8_t* p = &image.pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
      // Clamped before the cast, since converting an out-of-range double to uint8_t is undefined.
      // The red terms are bounded only by 90 + 120 + 40 + 12 = 262. One noise value serves all
      // three channels, so the grain changes brightness more than colour.
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
      if (channels == 4) p[3] = 255;
    }
  return image;
}

// Takes the status of a vips call, where 0 is success, and turns anything else into an exception
// carrying vips's own error text.
void check(int failed, const char* what) {
  if (failed) throw std::runtime_error(std::string(what) + ": " + vips_error_buffer());
}

// TurboJPEG decode, vips_affine turning by 3 degrees, the same crop, TurboJPEG encode at 92 and 4:2:0.
Bytes peerRender(const Bytes& jpeg, const ombrel::media::PhotoEdit& edit) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, sub = 0, space = 0;
  tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &sub, &space);
  Bytes rgb(size_t(width) * size_t(height) * 3);
  // A pitch of 0 means tightly packed rows of width * 3 bytes, which is the layout rgb was sized
  // for and the one vips is told to expect below.
  tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
  tjDestroy(decoder);

  // vips wraps this buffer without copying it, so rgb must stay alive and unchanged until the
  // pixels have been written out.
  VipsImage* in = vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  const double a = edit.angleRadians();
  VipsImage* turned = nullptr;
  // The output grows to the bounding box of the turned picture: 6000 x 4000 at 3 degrees becomes
  // about 6201 x 4309. That is why the crop below is placed from the turned size and not from
  // width and height.
  check(vips_affine(in, &turned, std::cos(a), -std::sin(a), std::sin(a), std::cos(a), nullptr),
        "vips_affine");
  const ombrel::media::PixelRect rect = edit.outputRect({double(width), double(height)});
  const int cw = int(std::round(rect.width()));
  const int ch = int(std::round(rect.height()));
  // The rectangle is measured from the picture's centre, so half the turned size moves it to a
  // top-left origin. With a turned width of 6201 and a rect.left of -2700, the crop starts at
  // 3100.5 - 2700 = 400.5, rounded to 401.
  const int left = int(std::round(turned->Xsize / 2.0 + rect.left));
  const int top = int(std::round(turned->Ysize / 2.0 + rect.top));
  VipsImage* cropped = nullptr;
  check(vips_extract_area(turned, &cropped, left, top, cw, ch, nullptr), "vips_extract_area");
  size_t size = 0;
  // The vips calls above mostly describe a pipeline; asking for the pixels is what runs it.
  // Without this step the turning would not be timed.
  auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(cropped, &size));
  if (!pixels) check(1, "vips_image_write_to_memory");
  tjhandle encoder = tjInitCompress();
  // Starting from null lets TurboJPEG allocate the output itself, so it is released with tjFree
  // after being copied into encoded. The pixels came from vips and go back through g_free.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  tjCompress2(encoder, pixels, cw, 0, ch, TJPF_RGB, &out, &outSize, TJSAMP_420, 92, 0);
  Bytes encoded(out, out + outSize);
  tjFree(out);
  tjDestroy(encoder);
  g_free(pixels);
  g_object_unref(cropped);
  g_object_unref(turned);
  g_object_unref(in);
  return encoded;
}

// A colour matrix (warmth), a table (exposure and contrast curves) and a linear step (saturation) in vips.
Bytes peerTone(const RasterImage& rgba) {
  VipsImage* in = vips_image_new_from_memory(rgba.pixels.data(), rgba.pixels.size(), rgba.width, rgba.height,
                                             4, VIPS_FORMAT_UCHAR);
  VipsImage* rgb = nullptr;
  // Drops alpha, leaving the three bands that the 3 x 3 matrix needs.
  check(vips_extract_band(in, &rgb, 0, "n", 3, nullptr), "vips_extract_band");
  // Rows are output channels: red is multiplied by 1.1, green is kept and blue is multiplied by
  // 0.9.
  const double warm[9] = {1.1, 0, 0, 0, 1, 0, 0, 0, 0.9};
  VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, warm, 9);
  VipsImage* recombined = nullptr;
  check(vips_recomb(rgb, &recombined, matrix, nullptr), "vips_recomb");
  VipsImage* clipped = nullptr;
  // The matrix step yields floats that can pass 255: red 240 becomes 264 and is clipped to 255
  // here. This keeps each value a valid index into the 256-entry table.
  check(vips_cast_uchar(recombined, &clipped, nullptr), "vips_cast_uchar");
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = uint8_t(std::clamp(255 * std::pow(i / 255.0, 0.8), 0.0, 255.0));
  // A lookup table in vips is an image, here 256 x 1. Having one band, it applies to all three
  // channels. It wraps the local array, which must therefore outlive the write below.
  VipsImage* lut = vips_image_new_from_memory(table, 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
  VipsImage* mapped = nullptr;
  check(vips_maplut(clipped, &mapped, lut, nullptr), "vips_maplut");
  double gains[3] = {1.2, 1.2, 1.2};
  double offsets[3] = {-10, -10, -10};
  VipsImage* linear = nullptr;
  // Computes 1.2 * value - 10 and clips to 8 bits: 100 becomes 110, 0 would be -10 and becomes 0,
  // and 255 would be 296 and becomes 255.
  check(vips_linear(mapped, &linear, gains, offsets, 3, "uchar", TRUE, nullptr), "vips_linear");
  size_t size = 0;
  auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(linear, &size));
  Bytes out(pixels, pixels + size);
  g_free(pixels);
  for (VipsImage* image : {linear, mapped, lut, clipped, recombined, matrix, rgb, in})
    g_object_unref(image);
  return out;
}

// Sharpening in vips: vips_sharpen on the RGB bands (it works in LAB, as its own default).
void peerSharpen(const RasterImage& rgba) {
  VipsImage* in = vips_image_new_from_memory(rgba.pixels.data(), rgba.pixels.size(), rgba.width, rgba.height,
                                             4, VIPS_FORMAT_UCHAR);
  VipsImage* rgb = nullptr;
  check(vips_extract_band(in, &rgb, 0, "n", 3, nullptr), "vips_extract_band");
  VipsImage* srgb = nullptr;
  // Changes only the colour-space tag, not the pixels; vips_sharpen relies on the tag when it
  // converts to LAB.
  check(vips_copy(rgb, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), "vips_copy");
  VipsImage* sharp = nullptr;
  check(vips_sharpen(srgb, &sharp, "sigma", 1.2, nullptr), "vips_sharpen");
  size_t size = 0;
  // The result is thrown away, but it has to be produced, because vips does the sharpening only
  // when pixels are asked for.
  g_free(vips_image_write_to_memory(sharp, &size));
  for (VipsImage* image : {sharp, srgb, rgb, in})
    g_object_unref(image);
}

// As many separable 5-tap passes as the luma denoise has wavelet levels, on a one-band float plane.
void peerConvsep(const RasterImage& rgba, int passes) {
  VipsImage* in = vips_image_new_from_memory(rgba.pixels.data(), rgba.pixels.size(), rgba.width, rgba.height,
                                             4, VIPS_FORMAT_UCHAR);
  VipsImage* band = nullptr;
  // Band 1 is green; with no count given, a single band is taken.
  check(vips_extract_band(in, &band, 1, nullptr), "vips_extract_band");
  VipsImage* plane = nullptr;
  check(vips_cast_float(band, &plane, nullptr), "vips_cast_float");
  const double taps[5] = {1, 4, 6, 4, 1};
  VipsImage* mask = vips_image_new_matrix_from_array(5, 1, taps, 5);
  // The taps add up to 16, so dividing by 16 keeps the brightness: a flat area of 100 gives 1600 /
  // 16 = 100. Without the scale, values would grow with each convolution.
  vips_image_set_double(mask, "scale", 16);
  for (int i = 0; i < passes; ++i) {
    VipsImage* out = nullptr;
    check(vips_convsep(plane, &out, mask, "precision", VIPS_PRECISION_FLOAT, nullptr), "vips_convsep");
    size_t size = 0;
    g_free(vips_image_write_to_memory(out, &size));
    // Drops only this function's reference; out holds its own on its input. plane then owns the
    // newest image, which the loop after this one releases.
    g_object_unref(plane);
    plane = out;
  }
  for (VipsImage* image : {plane, mask, band, in})
    g_object_unref(image);
}

// The better of kRounds, each side in turn, so neither side always runs on a warmer machine.
template <class Ours, class Peer>
bench::Way bestOf(Ours ours, Peer peer) {
  // Starts from costs larger than a real run would give, so the first round replaces them.
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    const bench::Cost a = bench::measure(bench::CpuOf::process, ours);
    const bench::Cost b = bench::measure(bench::CpuOf::process, peer);
    // The whole cost is taken from the round with the best wall time, so the CPU figure belongs to
    // that same round and is not a minimum of its own. The two sides may have their best in
    // different rounds.
    if (a.wall < way.ours.wall) way.ours = a;
    if (b.wall < way.peer.wall) way.peer = b;
  }
  return way;
}

}  // namespace

int main(int, char** argv) {
  // Must come before any other vips call; a non-zero result means the library could not start.
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  // With no operation cache, vips does not keep finished operations between rounds, so results are
  // not reused and cached images do not hold on to buffers the peer functions have freed.
  vips_cache_set_max(0);
  // Read once, before the pictures are made, and shared by all four reports, so the later ones
  // also span the comparisons before them.
  const double stolen = bench::stolenSeconds();

  const RasterImage photo24 = syntheticPhoto(6000, 4000, 3);
  const Bytes jpeg24 = ombrel::media::encodeJpeg(photo24, 92);
  const ombrel::media::PhotoEdit straightened({0.05, 0.05, 0.95, 0.95}, 3, 0, {});
  size_t oursBytes = 0, peerBytes = 0;
  bench::RatioReport render;
  render.what = "full render of a 24 MP JPEG, crop and 3 degrees, in memory, one thread";
  render.ours = "decodeForRendering, renderEditPixels, renderEditedJpeg at 92 (4:2:0)";
  render.peer = "tjDecompress2 RGB, vips_affine(3 degrees), vips_extract_area, tjCompress2 at 92 (4:2:0)";
  render.goal = bench::atMost(1.2);
  // bestOf runs both sides here, while the list is being built. The two byte counts are therefore
  // set before the note below reads them, and they hold the last round's sizes.
  render.ways = {bestOf(
      [&] {
        // Decoding is inside the timed part, as it is in peerRender. Each round decodes afresh, so
        // the pixels can be moved into the render instead of copied.
        auto decoded = ombrel::media::decodeForRendering(jpeg24);
        oursBytes = ombrel::media::renderEditedJpeg(
                        ombrel::media::renderEditPixels(std::move(decoded->rgba), straightened, 0, 1))
                        .size();
      },
      [&] { peerBytes = peerRender(jpeg24, straightened).size(); })};
  render.stolenBefore = stolen;
  render.notes.push_back("JPEG bytes: ours " + std::to_string(oursBytes) + ", peer " +
                         std::to_string(peerBytes));
  bench::printRatio(render);

  const RasterImage photo12 = syntheticPhoto(4000, 3000, 4);
  // Every slider listed is non-zero, and a face rectangle goes with faceLight; the report's claim
  // of "every stage" rests on this.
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
                                            .sky = 0.4};
  bench::RatioReport tone;
  tone.what = "tone drawing of a 12 MP picture, every stage, in memory, one thread";
  tone.ours = "applyPhotoTone with every slider, face light and sky set";
  tone.peer = "vips_recomb + vips_cast_uchar + vips_maplut + vips_linear (uchar)";
  tone.goal = bench::atMost(1.5);
  // photo12 is const and the results are discarded, so each round, and the two comparisons after
  // this one, start from the same pixels.
  tone.ways = {bestOf([&] { ombrel::media::applyPhotoTone(photo12.pixels, 4000, 3000, everything); },
                      [&] { peerTone(photo12); })};
  tone.stolenBefore = stolen;
  bench::printRatio(tone);

  bench::RatioReport sharpen;
  sharpen.what = "sharpening of a 12 MP picture at scale 1, in memory, one thread";
  sharpen.ours = "applyPhotoDetail(denoise 0, scale 1, sharpen 1)";
  sharpen.peer = "vips_sharpen(sigma 1.2) on the RGB bands";
  sharpen.goal = bench::atMost(1.5);
  // The last three arguments are denoise, scale and sharpen; the noise comparison below swaps the
  // first and last to 1, 1, 0.
  sharpen.ways = {bestOf([&] { ombrel::media::applyPhotoDetail(photo12.pixels, 4000, 3000, 0, 1, 1); },
                         [&] { peerSharpen(photo12); })};
  sharpen.stolenBefore = stolen;
  bench::printRatio(sharpen);

  bench::RatioReport denoise;
  denoise.what = "noise reduction of a 12 MP picture at scale 1, in memory, one thread";
  denoise.ours = "applyPhotoDetail(denoise 1, scale 1, sharpen 0): 4 luma levels and the colour grid";
  denoise.peer = "4 passes of vips_convsep with the 1 4 6 4 1 kernel on a float plane";
  denoise.goal = bench::atMost(2.0);
  denoise.ways = {bestOf([&] { ombrel::media::applyPhotoDetail(photo12.pixels, 4000, 3000, 1, 1, 0); },
                         [&] { peerConvsep(photo12, 4); })};
  denoise.stolenBefore = stolen;
  bench::printRatio(denoise);
  // Comes after the last comparison, since no vips call may follow it.
  vips_shutdown();
  return 0;
}
