#pragma once

// The geometry of the face engine: fitting the detector input, decoding its grids, overlaps, how frontal
// a face is, the similarity fit onto the aligned template and the warp into the embedder input.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::people {

inline constexpr int kDetectorSide = 640;
inline constexpr int kEmbedderSide = 112;
inline constexpr size_t kDetectorInputFloats = 3 * kDetectorSide * kDetectorSide;
inline constexpr size_t kEmbedderInputFloats = 3 * kEmbedderSide * kEmbedderSide;
inline constexpr double kScoreThreshold = 0.8;
inline constexpr double kOverlapThreshold = 0.3;
// The most faces one picture keeps, best first. Each costs an embedding, and a model output of thousands
// of scattered candidates made the suppression quadratic: seconds for one picture.
inline constexpr size_t kMaxFaces = 200;
inline constexpr double kMinFacePixels = 40;
inline constexpr int kStrides[3] = {8, 16, 32};

// Five points as (x, y) pairs: the person's right eye, left eye, nose tip, right and left mouth corner.
using Landmarks = std::array<double, 10>;

// Target points of the landmarks in the 112 × 112 embedder input.
inline constexpr Landmarks kAlignTemplate = {38.2946, 51.6963, 73.5318, 51.5014, 56.0252,
                                             71.7366, 41.5493, 92.3655, 70.7299, 92.2041};

struct FaceBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// One detector hit: box and landmarks in pixels (of the detector input, or of the picture once mapped
// back), score in [0, 1].
struct DetectedFace {
  double x = 0, y = 0, w = 0, h = 0;
  Landmarks landmarks{};
  double score = 0;
  FaceBox box() const { return {x, y, w, h}; }
};

// How a picture goes into the detector input: scaled by `scale` (never enlarged) to width × height in
// its top-left corner, each input pixel the mean of samples × samples source pixels.
struct LetterboxPlan {
  double scale = 1;
  int width = 1;
  int height = 1;
  int samples = 1;
  bool operator==(const LetterboxPlan&) const = default;
};

// Throws FaceInputError unless `rgba` holds exactly width × height pixels of four bytes, both sides
// positive, and the picture is no larger than a decoded thumbnail may be.
void checkPicture(ByteView rgba, int width, int height);

LetterboxPlan letterboxPlan(int width, int height);

// Fills the 3 × 640 × 640 detector input: blue, green and red planes, values 0..255, zeros outside the
// scaled picture.
void fillDetectorInput(ByteView rgba, int width, int height, const LetterboxPlan& plan,
                       std::span<float> input);

// One stride's outputs: `cls` and `obj` one value per cell of the n × n grid (n = 640 / stride), `bbox`
// four and `kps` ten per cell.
struct StrideOutputs {
  std::span<const float> cls, obj, bbox, kps;
};

// Appends the stride's candidates whose score reaches 0.8, in detector-input pixels. A candidate with
// any value that is not finite is dropped. Throws FaceOutputError when an output holds another number
// of values than its grid needs.
void decodeStride(int stride, const StrideOutputs& outputs, std::vector<DetectedFace>& candidates);

// Intersection over union; 0 when the union is not positive.
double boxOverlap(const FaceBox& a, const FaceBox& b);

// Greedy suppression: highest score first, a candidate overlapping a kept one by more than 0.3 goes; at
// most kMaxFaces are kept.
std::vector<DetectedFace> suppressOverlaps(const std::vector<DetectedFace>& candidates);

// From detector-input pixels back to picture pixels.
DetectedFace mapToPicture(const DetectedFace& face, int width, int height, const LetterboxPlan& plan);

// 1 when the nose sits halfway between the eyes, falling to 0 as it reaches one eye's half-distance.
double frontalness(const Landmarks& landmarks);

// Whether a picture-pixel detection is large enough to embed (40 pixels on its shorter side).
bool largeEnough(const DetectedFace& face);
// score × size factor × (0.5 × frontalness + 0.5), the size factor reaching 1 at 112 pixels.
double faceQuality(const DetectedFace& face);

// Maps picture (x, y) to template (a·x − b·y + tx, b·x + a·y + ty).
struct Similarity {
  double a = 1, b = 0, tx = 0, ty = 0;
};

// Least-squares similarity without reflection from the landmarks onto the template.
Similarity fitSimilarity(const Landmarks& landmarks);

// Samples per side averaged for each embedder pixel: ceil(1 / scale) within 1..4.
int warpSamples(const Similarity& fit);

// Bilinear sample of one channel; edge pixels repeat outside the picture.
double sampleBilinear(ByteView rgba, int width, int height, double x, double y, int channel);

// Fills the 3 × 112 × 112 embedder input by inverse mapping: red, green and blue planes, 0..255.
void warpFace(ByteView rgba, int width, int height, const Similarity& fit, std::span<float> input);

}  // namespace ombrel::people
