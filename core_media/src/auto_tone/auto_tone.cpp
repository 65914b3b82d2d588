/*
 * Works out automatic edit settings for a photo from its pixels, any face boxes and the ISO value.
 * Exposure is chosen first, and the measured tones are then put through its curve, so that the
 * later settings judge the photo as it will look after it. One overall need for correction finally
 * scales every setting except noise removal. Nothing is kept between calls.
 */
#include "core_media/src/auto_tone/auto_tone.h"

#include <algorithm>
#include <cmath>

#include "core_media/src/auto_tone/tone_measures.h"
#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace {

using tone::unitRamp;

// One unit of x is 1.5 stops, divided by a gamma of 2.2: x = 1 gives a gain of about 1.60, and x =
// 0 gives 1.
double exposureGainOf(double x) {
  return std::exp(x * 1.5 * M_LN2 / 2.2);
}

// Black and white stay in place for any gain, and only the tones between move. With a gain of 1.6,
// 0.5 becomes about 0.70.
double exposureCurve(double gain, double v) {
  return gain * v / ((gain - 1) * v * v + 1);
}

// The boxes a face row may carry, by the rule the tone's JSON reader keeps.
std::vector<FaceBox> usableFaces(const std::vector<FaceBox>& faces) {
  std::vector<FaceBox> kept;
  for (const FaceBox& box : faces) {
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h))
      continue;
    // Boxes are in fractions of the picture. The extra 0.001 keeps a box whose edge passes 1 only
    // by rounding.
    if (box.w > 0 && box.h > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= 1.001 &&
        box.y + box.h <= 1.001)
      kept.push_back(box);
  }
  return kept;
}

double hundredths(double v) {
  return roundedTo(v, 2);
}

}  // namespace

// The result when nothing can be measured, and also the base that autoTone fills in.
PhotoTone neutralAutoTone() {
  PhotoTone tone;
  tone.autoTone = true;
  tone.amount = 1;
  return tone;
}

double denoiseForIso(std::optional<int64_t> iso) {
  // Besides skipping low values, this keeps zero and negative ones away from the logarithm.
  if (!iso || *iso <= 400) return 0;
  // Each doubling above 400 adds 0.2: 800 gives 0.2, 1600 gives 0.4, and from 6400 on it stays at
  // 0.8.
  return std::clamp(0.2 * std::log2(double(*iso) / 400), 0.0, 0.8);
}

// The inverse of exposureCurve: the x that moves tone a to tone b. From 0.3 to 0.42 the gain is
// about 1.46 and x about 0.80. Clamping a avoids a division by zero at 0 and the logarithm of zero
// at 1.
double logitGain(double a, double b) {
  a = std::clamp(a, 0.02, 0.98);
  return 2.2 * std::log((1 - a * a) * b / (a * (1 - b * a))) / 1.0397207708399179;
}

double softKnee(double w, double v) {
  const double knee = v * (1 + 0.3 * w * v * v);
  // Above 0.9 the curve bends towards 1 without a jump. For w = 0.5 and v = 0.9 the knee of about
  // 1.009 becomes about 0.966.
  if (knee > 0.9) return 0.9 + 0.09999999999999998 * (1 - std::exp(-(knee - 0.9) / 0.09999999999999998));
  return knee;
}

PhotoTone autoTone(ByteView rgba, int width, int height, int detailHeight, std::optional<ByteView> detailRgba,
                   int detailWidth, const std::vector<FaceBox>& givenFaces, std::optional<int64_t> iso) {
  const auto measured = measureTone(rgba, width, height);
  if (!measured) return neutralAutoTone();
  const ToneMeasures& m = *measured;
  const std::vector<FaceBox> faces = usableFaces(givenFaces);

  // Very dark photos are treated as meant to be dark. With dark at 1, day is 0, which switches off
  // whites, contrast, warmth and tint, and cap halves the limit for face light.
  const double dark = unitRamp(m.deepShadowShare, 0.25, 0.55);
  const double day = 1 - dark;
  const double cap = 1 - 0.5 * dark;

  double x = 0;
  // Goes three quarters of the way to the target: a median of 0.3 gives about 0.60 if dark is 0.
  // The limit of 0.7 shrinks to 0.14 when dark is 1. Darkening also needs a raised floor, so a
  // bright photo with real blacks is left alone.
  if (m.maxMedian < 0.42)
    x = std::min(0.75 * logitGain(m.maxMedian, 0.42), 0.7 * (1 - 0.8 * dark));
  else if (m.maxMedian > 0.75 && m.darkFloor > 0.3)
    x = 0.375 * logitGain(m.maxMedian, 0.7);

  const auto face = measureFaceLight(rgba, width, height, faces);
  double f = 0;
  if (face && face->level < 0.62) {
    // Small faces count less, since the weight runs from 0.32 to 0.8 with their area. The whole
    // photo takes on at least 35% of the face's need.
    f = std::min(logitGain(face->level, 0.62) * ((0.6 * unitRamp(face->area, 0.005, 0.04) + 0.4) * 0.8), cap);
    x = std::max(x, 0.35 * f);
  }
  x = std::clamp(x, -0.3, 0.7);
  // The face gets only what exposure has not already given: f = 0.8 and x = 0.28 leave 0.52.
  const double faceLight = std::clamp(f - x, 0.0, 1.0);

  double sky = 0;
  if (x > 0) {
    tone::SkyGrid grid(width, height);
    // Only the grid is wanted, so the two other outputs are null. The grid must be filled here and
    // then measured before its results are read.
    tone::measureToneBases(rgba.data(), width, height, nullptr, nullptr, &grid);
    grid.measure();
    if (grid.found())
      sky = std::min(0.7 * x, 0.6) * unitRamp(grid.fraction(), 0.08, 0.2) *
            unitRamp(grid.meanLuma(), 0.45, 0.7);
  }

  const double gain = exposureGainOf(x);
  const double lo = exposureCurve(gain, m.brightP05);
  const double hi = exposureCurve(gain, m.brightP95);
  const double spread = hi - lo;
  const double floor = exposureCurve(gain, m.darkFloor);
  const double ceiling = exposureCurve(gain, m.brightCeiling);

  const double shadows = std::clamp((0.8 * m.shadowShare + 0.08) * (1 - 0.6 * dark), 0.0, 0.55);
  // A bright middle tone weakens the highlight reduction: 0.65 gives a weight of 0.5.
  const double highlightWeight = std::clamp((0.8 - m.brightP50) / 0.3, 0.2, 1.0);
  double highlights = 0;
  if (m.highlightShare > 0.01 || m.brightP99 > 0.93)
    highlights =
        std::clamp(-(0.8 * m.highlightShare + 0.1 + 0.6 * m.clippedShare) * highlightWeight, -0.5, 0.0);
  double blacks = 0;
  if (floor > 0.02 && floor < 0.3)
    blacks = -std::clamp((floor - 0.02) / std::pow(1 - floor, 4) / 0.12 * 0.8, 0.0, 0.6);
  double whites = 0;
  // Solves the first line of softKnee for a ceiling of 0.96, at 80% strength: 0.9 gives about
  // 0.22.
  if (ceiling > 0.2 && ceiling < 0.96)
    whites = std::clamp((0.96 / ceiling - 1) / (ceiling * ceiling) / 0.3 * 0.8, 0.0, 0.7) * day;

  // Contrast is judged on the range left after blacks and whites, so it only makes up for what
  // they did not achieve.
  const double loAfter = std::max(lo + 0.12 * blacks * std::pow(1 - lo, 4), 0.0);
  const double hiAfter = softKnee(whites, hi);
  const double shortfall = std::max(0.62 - (hiAfter - loAfter), 0.0);
  const double contrast = std::clamp(
      (0.9 * shortfall + 0.12 * std::clamp(std::abs(highlights) + shadows - 0.4, 0.0, 0.4)) * day, 0.0, 0.35);

  double clarity = 0.4 * std::max(0.6 - spread, 0.0) + 0.16;
  // Clarity is held back on skin, where it would stress texture.
  if (m.skinShare > 0.2 || face) clarity *= 0.6;
  clarity = std::clamp(clarity * cap, 0.0, 0.3);
  const double vibrance = std::clamp(0.42 - 0.75 * m.meanSaturation, 0.08, 0.35);

  const double spreadTrust = unitRamp(m.tintSpread, 0.1, 0.3);
  double cast = 0;
  // If even the low end of the warmth values is warm, the whole photo is taken to have a cast and
  // is cooled. The high end is used in the same way for a cold one.
  if (m.warmP06 > 0.05)
    cast = -(m.warmP06 - 0.05) / 0.18 * spreadTrust;
  else if (m.warmP94 < -0.02)
    cast = -(m.warmP94 + 0.02) / 0.18 * spreadTrust;
  double tint = 0;
  // Near-grey pixels show a cast directly but count only above 0.5% of the samples, with full
  // trust from 3%.
  if (m.greyWeight > 0.005 * double(m.samples)) {
    const double aR = std::log(m.greyR / m.greyG);
    const double aB = std::log(m.greyB / m.greyG);
    const double trust = std::min(m.greyWeight / (0.03 * double(m.samples)), 1.0);
    const double greyCast = (aB - aR) / 0.36 * trust;
    if (cast == 0)
      cast = greyCast;
    else if ((greyCast > 0) == (cast > 0) && greyCast != 0 && std::abs(greyCast) > std::abs(cast))
      cast = greyCast;
    tint = -((aR + aB) / 2 - 0.045 * greyCast) / 0.15000000000000002 * trust * 0.4;
  }
  double warmth = cast > 0 ? cast * 0.6 : cast * 0.7;
  // Strong colours may be the subject and not a cast, so cooling is cut by up to half. A cast of
  // -0.5 with a vivid share of 0.2 ends at -0.245 by day.
  if (cast < 0) warmth *= 1 - std::min(1.5 * m.vividShare, 0.5);
  warmth = std::clamp(warmth * day, -0.7, 0.35);
  tint = std::clamp(tint * day, -0.15, 0.15);

  // The largest signal decides, so one clear fault is enough. Low saturation counts only if some
  // colour is there, which leaves black-and-white photos alone.
  const double need = std::max({
      unitRamp(std::abs(x), 0.06, 0.2),
      unitRamp(f, 0.06, 0.2),
      unitRamp(0.8 * m.shadowShare * day, 0.14, 0.28),
      unitRamp(0.62 - spread, 0.1, 0.2) * day,
      unitRamp(floor - 0.02, 0.02, 0.06),
      unitRamp(0.88 - ceiling, 0.03, 0.1) * day,
      unitRamp(0.8 * m.highlightShare * highlightWeight, 0.15, 0.3),
      unitRamp(0.16 - m.meanSaturation, 0, 0.08) * unitRamp(m.meanSaturation, 0.01, 0.03),
      unitRamp(std::abs(warmth), 0.08, 0.16),
  });
  // Smooths the start and end: a need of 0.25 gives about 0.16, and 0.5 stays 0.5. At 0 the tone
  // settings all stay neutral.
  const double a = need * need * (3 - 2 * need);
  if (std::abs(warmth) < 0.02) warmth = 0;
  if (std::abs(tint) < 0.02) tint = 0;

  std::optional<double> noise;
  double low = 1.0, high = 5.0;
  // Dividing gives the whole rows the buffer really holds. One that is too short is ignored, so
  // measureDetail cannot run past its end.
  if (detailRgba && detailWidth > 0 && detailHeight > 0 &&
      detailRgba->size() / 4 / size_t(detailWidth) >= size_t(detailHeight)) {
    noise = measureDetail(*detailRgba, detailWidth, detailHeight);
    low = 0.7;
    high = 1.2;
  }
  // Also reached when the detail gave no result, so the limits must go back to those of the
  // coarser measure.
  if (!noise) {
    noise = measureNoise(rgba, width, height);
    low = 1.0;
    high = 5.0;
  }
  const double n = noise ? std::clamp((*noise - low) / (high - low), 0.0, 1.0) : 0;
  const double isoDenoise = denoiseForIso(iso);
  const double denoise = std::max(0.6 * n, isoDenoise);
  // More noise means less sharpening, as sharpening would bring the noise out.
  const double sharpenNeed = std::max(n, std::min(isoDenoise / 0.6, 1.0));

  PhotoTone t = neutralAutoTone();
  t.exposure = hundredths(x * a);
  t.blacks = hundredths(blacks * a);
  t.whites = hundredths(whites * a);
  t.contrast = hundredths(contrast * a);
  t.highlights = hundredths(highlights * a);
  t.shadows = hundredths(shadows * a);
  t.warmth = hundredths(warmth * a);
  t.tint = hundredths(tint * a);
  t.vibrance = hundredths(vibrance * a);
  t.clarity = hundredths(clarity * a);
  t.sky = hundredths(sky * a);
  t.sharpen = hundredths((0.25 - 0.1 * sharpenNeed) * a);
  // Not scaled by a, because a photo with good tones can still be noisy.
  t.denoise = hundredths(denoise);
  // Face boxes are stored only when there is face light to apply to them.
  if (faceLight > 0) {
    t.faceLight = hundredths(faceLight * a);
    t.faces = PhotoTone::limitFaces(faces);
  }
  return t;
}

}  // namespace ombrel::media
