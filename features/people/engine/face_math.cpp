/*
 * Turns a picture into detector input, detector grids into faces, and a face's landmarks into an
 * aligned embedder input. letterboxPlan decides the scaling, fillDetectorInput applies it and
 * mapToPicture undoes it, so both need the same plan. In between, decodeStride appends one grid's
 * candidates to the caller's list and suppressOverlaps thins that list by score. fitSimilarity
 * then gives the transform that warpFace runs backwards, so its landmarks must already be in
 * picture pixels. Nothing is stored between calls; both filling functions check the picture before
 * indexing into it.
 */
#include "features/people/engine/face_math.h"

#include <algorithm>
#include <cmath>

#include "features/library/thumbs/decode_thumb.h"
#include "features/people/engine/face_errors.h"

namespace ombrel::people {

namespace {

// Widens to size_t before multiplying, so the index is not limited to the range of int. There is
// no bounds check: sampleBilinear clamps x and y first. In a picture 2 pixels wide, x 1, y 1,
// channel 0 is byte (1 * 2 + 1) * 4 = 12.
inline uint8_t faceMathPixel(ByteView rgba, int width, int x, int y, int channel) {
  return rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 +
              static_cast<size_t>(channel)];
}

// Looks at the finished values, not the raw outputs, because exp can turn a finite raw width into
// an infinite one.
bool allFinite(const DetectedFace& face) {
  if (!std::isfinite(face.x) || !std::isfinite(face.y) || !std::isfinite(face.w) || !std::isfinite(face.h) ||
      !std::isfinite(face.score))
    return false;
  return std::all_of(face.landmarks.begin(), face.landmarks.end(), [](double v) { return std::isfinite(v); });
}

void checkOutputCount(const char* name, int stride, size_t have, size_t want) {
  if (have != want)
    throw FaceOutputError("detector output " + std::string(name) + std::to_string(stride) + " holds " +
                          std::to_string(have) + " values where " + std::to_string(want) + " were expected");
}

}  // namespace

// The signs are checked before the casts, since a negative side would turn into a huge unsigned
// number. The product is taken in 64 bits because 50000 x 50000 is 2500000000, more than a 32-bit
// int holds.
void checkPicture(ByteView rgba, int width, int height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0) throw FaceInputError("a picture of " + size + " pixels has none to look at");
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > library::kThumbDecodeMaxPixels)
    throw FaceInputError("a picture of " + size + " pixels is too large");
  if (rgba.size() != pixels * 4)
    throw FaceInputError("a picture of " + size + " pixels holds " + std::to_string(rgba.size()) +
                         " bytes, not " + std::to_string(pixels * 4));
}

// Divides by the longer side without checking it, so both sides must be positive.
LetterboxPlan letterboxPlan(int width, int height) {
  LetterboxPlan plan;
  plan.scale = std::min(1.0, static_cast<double>(kDetectorSide) / std::max(width, height));
  // A very thin picture can round to 0 here, and later code divides by plan.width and plan.height,
  // so each side is held to at least 1.
  plan.width = std::max(1, static_cast<int>(std::lround(width * plan.scale)));
  plan.height = std::max(1, static_cast<int>(std::lround(height * plan.scale)));
  // The width ratio alone decides: above 1.5 source columns per output column, 2 x 2 samples are
  // averaged.
  plan.samples = static_cast<double>(width) / plan.width > 1.5 ? 2 : 1;
  return plan;
}

void fillDetectorInput(ByteView rgba, int width, int height, const LetterboxPlan& plan,
                       std::span<float> input) {
  checkPicture(rgba, width, height);
  if (input.size() != kDetectorInputFloats) throw FaceInputError("the detector input is not 3 x 640 x 640");
  // Only the scaled picture is written below, so without this a reused buffer would keep the
  // previous picture around a smaller one.
  std::fill(input.begin(), input.end(), 0.0f);
  const int k = plan.samples;
  // The plan comes from the caller, so the loops are held to the 640 x 640 plane even if its sides
  // are larger.
  const int outW = std::min(plan.width, kDetectorSide), outH = std::min(plan.height, kDetectorSide);
  // The ratios use the rounded plan sides instead of plan.scale, the same way mapToPicture does,
  // so filling and mapping back agree.
  const double rowRatio = static_cast<double>(height) / plan.height;
  const double colRatio = static_cast<double>(width) / plan.width;
  // Source columns of every sample once; the rows are taken as each output row comes.
  std::vector<int> columns(static_cast<size_t>(outW) * static_cast<size_t>(k));
  // Samples sit at the centres of k equal parts of an output pixel. With a ratio of 6.25 and k =
  // 2, column 0 reads source columns floor(1.5625) = 1 and floor(4.6875) = 4. The min keeps the
  // index inside the picture.
  for (int j = 0; j < outW; ++j)
    for (int q = 0; q < k; ++q)
      columns[static_cast<size_t>(j * k + q)] =
          std::min(width - 1, static_cast<int>(std::floor((j + (q + 0.5) / k) * colRatio)));
  const size_t plane = static_cast<size_t>(kDetectorSide) * kDetectorSide;
  const float divisor = static_cast<float>(k * k);
  std::vector<int> rows(static_cast<size_t>(k));
  for (int i = 0; i < outH; ++i) {
    for (int r = 0; r < k; ++r)
      rows[static_cast<size_t>(r)] =
          std::min(height - 1, static_cast<int>(std::floor(rowRatio * (i + (r + 0.5) / k))));
    // The planes follow one another in blue, green, red order, the reverse of the picture's
    // channels, so one row offset serves all three.
    float* blue = &input[static_cast<size_t>(i) * kDetectorSide];
    float* green = blue + plane;
    float* red = green + plane;
    for (int j = 0; j < outW; ++j) {
      // Integer sums stay exact, at most 4 * 255 = 1020 with two samples per side, and are divided
      // once at the end.
      int sr = 0, sg = 0, sb = 0;
      for (int r = 0; r < k; ++r) {
        const uint8_t* row =
            &rgba[static_cast<size_t>(rows[static_cast<size_t>(r)]) * static_cast<size_t>(width) * 4];
        for (int q = 0; q < k; ++q) {
          const uint8_t* p = row + static_cast<size_t>(columns[static_cast<size_t>(j * k + q)]) * 4;
          sr += p[0];
          sg += p[1];
          sb += p[2];
        }
      }
      blue[j] = static_cast<float>(sb) / divisor;
      green[j] = static_cast<float>(sg) / divisor;
      red[j] = static_cast<float>(sr) / divisor;
    }
  }
}

// Each cell yields at most one face, placed relative to its own column j and row i. The counts are
// checked before any indexing, so a short output throws instead of being read past its end.
// Existing entries in candidates stay, which lets the strides share one list.
void decodeStride(int stride, const StrideOutputs& outputs, std::vector<DetectedFace>& candidates) {
  const int n = kDetectorSide / stride;
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  checkOutputCount("cls_", stride, outputs.cls.size(), cells);
  checkOutputCount("obj_", stride, outputs.obj.size(), cells);
  checkOutputCount("bbox_", stride, outputs.bbox.size(), 4 * cells);
  checkOutputCount("kps_", stride, outputs.kps.size(), 10 * cells);
  const double s = stride;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const size_t t = static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j);
      const double c = outputs.cls[t], o = outputs.obj[t];
      // NaN compares false with everything, so it must not reach the threshold test.
      if (!std::isfinite(c) || !std::isfinite(o)) continue;
      // Clamping stops an output above 1 from lifting a weak partner over the threshold and keeps
      // the root's argument from being negative.
      const double score = std::sqrt(std::clamp(c, 0.0, 1.0) * std::clamp(o, 0.0, 1.0));
      if (score < kScoreThreshold) continue;
      const float* box = &outputs.bbox[4 * t];
      DetectedFace face;
      // Offsets count in cells: at stride 8, offset 0.5 in column 3 puts the centre at (0.5 + 3) *
      // 8 = 28. Sizes are logarithms, so a raw 0 means exactly one stride.
      const double cx = (box[0] + j) * s, cy = (box[1] + i) * s;
      face.w = std::exp(static_cast<double>(box[2])) * s;
      face.h = std::exp(static_cast<double>(box[3])) * s;
      face.x = cx - face.w / 2;
      face.y = cy - face.h / 2;
      const float* kps = &outputs.kps[10 * t];
      for (size_t p = 0; p < 5; ++p) {
        face.landmarks[2 * p] = (kps[2 * p] + j) * s;
        face.landmarks[2 * p + 1] = (kps[2 * p + 1] + i) * s;
      }
      face.score = score;
      if (allFinite(face)) candidates.push_back(face);
    }
  }
}

double boxOverlap(const FaceBox& a, const FaceBox& b) {
  // Boxes that lie apart give negative lengths; without the clamp, two negatives would multiply
  // into a positive intersection.
  const double iw = std::max(0.0, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
  const double ih = std::max(0.0, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
  const double intersection = iw * ih;
  const double unionArea = a.w * a.h + b.w * b.h - intersection;
  // The negated comparison also sends a NaN union to 0, which a plain test for <= 0 would let
  // through.
  if (!(unionArea > 0)) return 0;
  return intersection / unionArea;
}

// Each candidate is compared only with kept boxes that rank before it, so a suppressed box
// suppresses nothing itself. Equal scores keep their input order, which makes the result
// repeatable.
std::vector<DetectedFace> suppressOverlaps(const std::vector<DetectedFace>& candidates) {
  std::vector<DetectedFace> sorted = candidates;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DetectedFace& a, const DetectedFace& b) { return a.score > b.score; });
  std::vector<DetectedFace> kept;
  for (const auto& candidate : sorted) {
    // Ends the whole scan, since what remains scores no higher. It also bounds the work to
    // kMaxFaces comparisons per candidate.
    if (kept.size() == kMaxFaces) break;
    bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const DetectedFace& k) {
      return boxOverlap(k.box(), candidate.box()) > kOverlapThreshold;
    });
    if (!suppressed) kept.push_back(candidate);
  }
  return kept;
}

// Each axis has its own ratio because rounding can make them differ: 900 x 700 becomes 640 x 498,
// giving 1.40625 and about 1.40562. No offset is needed, as the scaled picture starts in the
// corner.
DetectedFace mapToPicture(const DetectedFace& face, int width, int height, const LetterboxPlan& plan) {
  const double sx = static_cast<double>(width) / plan.width, sy = static_cast<double>(height) / plan.height;
  DetectedFace out = face;
  out.x *= sx;
  out.w *= sx;
  out.y *= sy;
  out.h *= sy;
  for (size_t p = 0; p < 5; ++p) {
    out.landmarks[2 * p] *= sx;
    out.landmarks[2 * p + 1] *= sy;
  }
  return out;
}

// Measures the nose's horizontal distance from the eyes' midpoint against the eye distance, so
// face size cancels out. Eyes that coincide return 0 instead of dividing by zero.
double frontalness(const Landmarks& l) {
  const double e = std::hypot(l[2] - l[0], l[3] - l[1]);
  if (e == 0 || !std::isfinite(e)) return 0;
  const double d = std::abs(l[4] - (l[0] + l[2]) / 2);
  return std::clamp(1 - 2 * d / e, 0.0, 1.0);
}

bool largeEnough(const DetectedFace& face) {
  return std::min(face.w, face.h) >= kMinFacePixels;
}

// A full profile halves the quality but does not erase it. Score 0.9, 56 x 80 pixels and
// frontalness 0.5 give 0.9 * 0.5 * 0.75 = 0.3375.
double faceQuality(const DetectedFace& face) {
  const double size = std::min(1.0, std::min(face.w, face.h) / kEmbedderSide);
  return face.score * size * (0.5 * frontalness(face.landmarks) + 0.5);
}

Similarity fitSimilarity(const Landmarks& l) {
  double mx = 0, my = 0, ux = 0, uy = 0;
  for (size_t p = 0; p < 5; ++p) {
    mx += l[2 * p];
    my += l[2 * p + 1];
    ux += kAlignTemplate[2 * p];
    uy += kAlignTemplate[2 * p + 1];
  }
  mx /= 5;
  my /= 5;
  ux /= 5;
  uy /= 5;
  // With both point sets centred, sa sums dot products and sb cross products; divided by the
  // landmarks' spread v they give the least-squares turn and scale directly.
  double v = 0, sa = 0, sb = 0;
  for (size_t p = 0; p < 5; ++p) {
    const double px = l[2 * p] - mx, py = l[2 * p + 1] - my;
    const double qx = kAlignTemplate[2 * p] - ux, qy = kAlignTemplate[2 * p + 1] - uy;
    v += px * px + py * py;
    sa += px * qx + py * qy;
    sb += px * qy - py * qx;
  }
  // All five points coincide, so there is no turn or scale to find and only the shift between the
  // centres remains.
  if (v == 0) return {1, 0, ux - mx, uy - my};
  const double a = sa / v, b = sb / v;
  // The shift comes last because it must carry the landmarks' centre onto the template's after the
  // turn and scale.
  return {a, b, ux - (a * mx - b * my), uy - (b * mx + a * my)};
}

int warpSamples(const Similarity& fit) {
  const double n = std::ceil(1 / std::sqrt(fit.a * fit.a + fit.b * fit.b));
  // A vanishing scale gives infinity (or NaN): as many samples as allowed.
  if (!(n <= 4)) return 4;
  return std::max(1, static_cast<int>(n));
}

double sampleBilinear(ByteView rgba, int width, int height, double x, double y, int channel) {
  // Outside [-1, side] every corner clamps to the same edge pixel, so the coordinate can be held there;
  // that also keeps a NaN or an infinity from reaching an integer conversion.
  if (!(x >= -1)) x = -1;
  if (x > width) x = width;
  if (!(y >= -1)) y = -1;
  if (y > height) y = height;
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const double fx = x - fx0, fy = y - fy0;
  const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
  // Both corners are clamped separately: half a pixel outside the picture they name the same edge
  // pixel, so the weights no longer matter.
  const int xa = std::clamp(x0, 0, width - 1), xb = std::clamp(x0 + 1, 0, width - 1);
  const int ya = std::clamp(y0, 0, height - 1), yb = std::clamp(y0 + 1, 0, height - 1);
  const double p00 = faceMathPixel(rgba, width, xa, ya, channel),
               p10 = faceMathPixel(rgba, width, xb, ya, channel);
  const double p01 = faceMathPixel(rgba, width, xa, yb, channel),
               p11 = faceMathPixel(rgba, width, xb, yb, channel);
  return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}

// Walks the output and looks up the source, so each embedder pixel gets a value and an enlarged
// face has no holes.
void warpFace(ByteView rgba, int width, int height, const Similarity& fit, std::span<float> input) {
  checkPicture(rgba, width, height);
  if (input.size() != kEmbedderInputFloats) throw FaceInputError("the embedder input is not 3 x 112 x 112");
  const double e = fit.a * fit.a + fit.b * fit.b;
  const int n = warpSamples(fit);
  const size_t plane = static_cast<size_t>(kEmbedderSide) * kEmbedderSide;
  for (int i = 0; i < kEmbedderSide; ++i) {
    for (int j = 0; j < kEmbedderSide; ++j) {
      double sums[3] = {0, 0, 0};
      for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) {
          // With n = 2 the samples for column j sit at j - 0.25 and j + 0.25, with n = 1 at j
          // itself.
          const double X = j - 0.5 + (q + 0.5) / n - fit.tx;
          const double Y = i - 0.5 + (r + 0.5) / n - fit.ty;
          // A turn-and-scale matrix is inverted by its transpose over e. If e is 0 the result is
          // not finite, and sampleBilinear holds it at the edge.
          const double x = (fit.a * X + fit.b * Y) / e;
          const double y = (fit.a * Y - fit.b * X) / e;
          for (int c = 0; c < 3; ++c)
            sums[c] += sampleBilinear(rgba, width, height, x, y, c);
        }
      }
      const size_t at = static_cast<size_t>(i) * kEmbedderSide + static_cast<size_t>(j);
      for (size_t c = 0; c < 3; ++c)
        input[c * plane + at] = static_cast<float>(sums[c] / (n * n));
    }
  }
}

}  // namespace ombrel::people
