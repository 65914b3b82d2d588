/*
 * Checks the face geometry function by function on small inputs whose results can be worked out by
 * hand. picture and planeAt write and read pixels, Grid holds one stride's detector outputs, and
 * faceAt builds landmarks from three positions. The tests follow the data: scaling plan, detector
 * input, decoding, suppression, mapping back, quality, similarity fit, sampling and warp, with the
 * error kinds last. Exact comparisons are used where the arithmetic has no rounding to allow for,
 * and tolerances where sines, roots or averages come in.
 */
#include "features/people/engine/face_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "features/people/engine/face_errors.h"

namespace ombrel::people {
namespace {

// The callback gets the column first and then the row. Alpha is set to 255, but the functions
// under test read only the first three channels.
Bytes picture(int width, int height, const std::function<std::array<uint8_t, 3>(int, int)>& colour) {
  Bytes rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto c = colour(x, y);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return rgba;
}

// Takes the row before the column, the other way round from picture's callback. In a 112 buffer,
// plane 1, row 10, column 20 is 1 * 12544 + 10 * 112 + 20 = 13684.
float planeAt(const std::vector<float>& input, int side, int plane, int row, int column) {
  return input[static_cast<size_t>(plane) * static_cast<size_t>(side * side) +
               static_cast<size_t>(row * side + column)];
}

TEST(FaceMath, LetterboxPlans) {
  struct Case {
    int w, h;
    LetterboxPlan plan;
  };
  // The cases cover no enlarging, a strong reduction, a side that would round to 0, an exact fit
  // and a mild reduction. For 1 x 5000 the width 0.128 is raised to 1, and the width ratio of 1
  // leaves one sample although the height shrinks almost eightfold. For 900 x 700 the height 497.8
  // rounds to 498, and a ratio of 1.41 stays under 1.5.
  const Case cases[] = {{400, 300, {1.0, 400, 300, 1}},
                        {4000, 3000, {0.16, 640, 480, 2}},
                        {1, 5000, {0.128, 1, 640, 1}},
                        {640, 640, {1.0, 640, 640, 1}},
                        {900, 700, {640.0 / 900, 640, 498, 1}}};
  for (const auto& c : cases) {
    auto plan = letterboxPlan(c.w, c.h);
    EXPECT_DOUBLE_EQ(plan.scale, c.plan.scale) << c.w << "x" << c.h;
    EXPECT_EQ(plan.width, c.plan.width) << c.w << "x" << c.h;
    EXPECT_EQ(plan.height, c.plan.height) << c.w << "x" << c.h;
    EXPECT_EQ(plan.samples, c.plan.samples) << c.w << "x" << c.h;
  }
}

// Each channel follows a different formula, so a swapped plane or swapped axes would show. At x =
// 300, y = 7 the bytes are red 44, green 7 and blue 307 - 256 = 51.
TEST(FaceMath, SmallPictureIsCopiedOneToOneAsBlueGreenRedPlanes) {
  auto rgba = picture(400, 300, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y % 256),
                                  static_cast<uint8_t>((x + y) % 256)};
  });
  // Starting from -1 proves that the zeros outside the picture are written by the function and
  // were not there before.
  std::vector<float> input(kDetectorInputFloats, -1.0f);
  fillDetectorInput(rgba, 400, 300, letterboxPlan(400, 300), input);
  for (auto [x, y] : {std::pair{0, 0}, {399, 299}, {123, 45}, {300, 7}}) {
    EXPECT_EQ(planeAt(input, 640, 0, y, x), static_cast<float>((x + y) % 256));  // blue
    EXPECT_EQ(planeAt(input, 640, 1, y, x), static_cast<float>(y % 256));        // green
    EXPECT_EQ(planeAt(input, 640, 2, y, x), static_cast<float>(x % 256));        // red
  }
  for (int plane = 0; plane < 3; ++plane) {
    // Column 400 and row 300 are the first ones past the picture, where an off-by-one in the loops
    // would show.
    EXPECT_EQ(planeAt(input, 640, plane, 10, 400), 0.0f);
    EXPECT_EQ(planeAt(input, 640, plane, 300, 10), 0.0f);
    EXPECT_EQ(planeAt(input, 640, plane, 639, 639), 0.0f);
  }
}

// The level changes by 7 per column and 13 per row, modulo 251, so a sample that slips by one
// pixel reads another value.
TEST(FaceMath, ReducedPictureAveragesTwoByTwoSamples) {
  // 1920 × 1440 is reduced by 3: samples sit at rows 3i and 3i + 2, columns 3j and 3j + 2.
  auto level = [](int x, int y) { return static_cast<uint8_t>((7 * x + 13 * y) % 251); };
  auto rgba = picture(1920, 1440, [&](int x, int y) { return std::array<uint8_t, 3>{level(x, y), 0, 0}; });
  auto plan = letterboxPlan(1920, 1440);
  ASSERT_EQ(plan, (LetterboxPlan{1.0 / 3, 640, 480, 2}));
  std::vector<float> input(kDetectorInputFloats);
  fillDetectorInput(rgba, 1920, 1440, plan, input);
  for (auto [i, j] : {std::pair{0, 0}, {5, 7}, {479, 639}, {200, 13}}) {
    const int r0 = 3 * i, r1 = 3 * i + 2, c0 = 3 * j, c1 = 3 * j + 2;
    const float mean =
        static_cast<float>(level(c0, r0) + level(c1, r0) + level(c0, r1) + level(c1, r1)) / 4.0f;
    // Exact equality holds because four bytes sum to at most 1020 and a quarter of that fits a
    // float without rounding.
    EXPECT_EQ(planeAt(input, 640, 2, i, j), mean) << i << "," << j;
    EXPECT_EQ(planeAt(input, 640, 0, i, j), 0.0f);
  }
  EXPECT_EQ(planeAt(input, 640, 2, 480, 0), 0.0f);
}

// Dividing the row by 20 keeps the value within a byte, as the last row gives 4999 / 20 = 249.
TEST(FaceMath, NarrowPictureFillsOneColumn) {
  auto rgba = picture(1, 5000, [](int, int y) {
    return std::array<uint8_t, 3>{0, 0, static_cast<uint8_t>(y / 20)};
  });
  std::vector<float> input(kDetectorInputFloats);
  // Output row 100 reads source row floor(785.16) = 785, and 785 / 20 = 39 in integers. Column 1
  // stays zero because the plan is one pixel wide.
  fillDetectorInput(rgba, 1, 5000, letterboxPlan(1, 5000), input);
  // Row i samples source row floor(7.8125 × (i + 0.5)).
  EXPECT_EQ(planeAt(input, 640, 0, 100, 0), static_cast<float>(static_cast<int>(7.8125 * 100.5) / 20));
  EXPECT_EQ(planeAt(input, 640, 0, 100, 1), 0.0f);
}

TEST(FaceMath, PictureOfTheWrongSizeIsRefused) {
  std::vector<float> input(kDetectorInputFloats);
  // Twelve bytes are three pixels: too few for 2 x 2, exactly right for 3 x 1. They would also
  // match -3 x -1, whose product is 3, so only the sign check can refuse that case.
  Bytes three(12);
  EXPECT_THROW(fillDetectorInput(three, 2, 2, letterboxPlan(2, 2), input), FaceInputError);
  EXPECT_THROW(checkPicture({}, 0, 0), FaceInputError);
  EXPECT_THROW(checkPicture(three, -3, -1), FaceInputError);
  EXPECT_THROW(checkPicture({}, 50000, 50000), FaceInputError);
  EXPECT_NO_THROW(checkPicture(three, 3, 1));
}

// Outputs of one stride with every cell empty, for tests to set cells in.
struct Grid {
  // Members are initialised in the order of their declaration, so n has to stay declared before
  // cls, and cls before the vectors sized from it.
  explicit Grid(int stride)
      : n(640 / stride),
        cls(static_cast<size_t>(n * n)),
        obj(cls.size()),
        bbox(4 * cls.size()),
        kps(10 * cls.size()) {}
  // Gives views into the vectors, so the grid must outlive them, and a resize calls for a fresh
  // set.
  StrideOutputs outputs() const { return {cls, obj, bbox, kps}; }
  size_t cell(int i, int j) const { return static_cast<size_t>(i * n + j); }
  int n;
  std::vector<float> cls, obj, bbox, kps;
};

TEST(FaceMath, StrideDecodingPlacesBoxAndLandmarksInTheirCell) {
  // Row 2 and column 3 differ on purpose, so exchanging the axes moves the result. The raw sizes
  // are 0, and exp(0) = 1 makes the box one stride wide and high.
  Grid grid(8);
  const size_t t = grid.cell(2, 3);
  grid.cls[t] = 1.0f;
  grid.obj[t] = 0.81f;
  grid.bbox[4 * t] = 0.5f;
  grid.bbox[4 * t + 1] = 0.25f;
  grid.bbox[4 * t + 2] = 0.0f;
  grid.bbox[4 * t + 3] = 0.0f;
  for (size_t p = 0; p < 10; ++p)
    grid.kps[10 * t + p] = 0.125f * static_cast<float>(p);
  std::vector<DetectedFace> out;
  decodeStride(8, grid.outputs(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].score, std::sqrt(static_cast<double>(0.81f)));
  // The centre is the cell plus its offset, (3.5, 2.25) cells; taking off half of 8 leaves the
  // corner at (24, 14).
  EXPECT_DOUBLE_EQ(out[0].x, 3.5 * 8 - 4);  // centre (28, 18), 8 × 8
  EXPECT_DOUBLE_EQ(out[0].y, 2.25 * 8 - 4);
  EXPECT_DOUBLE_EQ(out[0].w, 8);
  EXPECT_DOUBLE_EQ(out[0].h, 8);
  EXPECT_DOUBLE_EQ(out[0].landmarks[0], 3 * 8.0);
  EXPECT_DOUBLE_EQ(out[0].landmarks[1], (0.125 + 2) * 8);
  EXPECT_DOUBLE_EQ(out[0].landmarks[8], (1.0 + 3) * 8);
  EXPECT_DOUBLE_EQ(out[0].landmarks[9], (1.125 + 2) * 8);
}

TEST(FaceMath, ScoreThresholdAndClamping) {
  struct Case {
    float cls, obj;
    bool kept;
  };
  // The nearest float below 0.8f, to show that the limit itself is kept and the next smaller score
  // is not.
  const float justBelow = std::nextafter(0.8f, 0.0f);
  // A cls of 1.5 counts as 1: with 0.63 the score is about 0.794 and falls short, while unclamped
  // it would be 0.97 and pass. A cls of -1 counts as 0, which gives a score of 0.
  const Case cases[] = {{0.8f, 0.8f, true},     {justBelow, justBelow, false}, {1.5f, 0.63f, false},
                        {1.5f, 0.64001f, true}, {-1.0f, 1.0f, false},          {1.0f, 1.0f, true}};
  for (const auto& c : cases) {
    Grid grid(32);
    grid.cls[5] = c.cls;
    grid.obj[5] = c.obj;
    std::vector<DetectedFace> out;
    decodeStride(32, grid.outputs(), out);
    EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.cls << " " << c.obj;
    if (!out.empty()) EXPECT_LE(out[0].score, 1.0);
  }
}

TEST(FaceMath, CandidatesWithValuesThatAreNotFiniteAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Which output and which of its values in the cell goes wrong.
  struct Case {
    const char* what;
    int output;
    size_t value;
    float bad;
  };
  // The infinite cls must drop the cell and not be clamped to a perfect 1. A raw width of 1000 is
  // finite, but its exp is beyond the range of double, so only the check after decoding catches
  // it.
  const Case cases[] = {{"cls NaN", 0, 0, nan},
                        {"obj NaN", 1, 0, nan},
                        {"cls infinite", 0, 0, inf},
                        {"dx NaN", 2, 0, nan},
                        {"dw overflows exp", 2, 2, 1000.0f},
                        {"dh infinite", 2, 3, inf},
                        {"landmark NaN", 3, 7, nan},
                        {"landmark infinite", 3, 0, -inf}};
  for (const auto& c : cases) {
    Grid grid(16);
    // Two good cells are set and one of them is then damaged, so the test also shows that decoding
    // goes on to the later cells.
    for (size_t t : {grid.cell(1, 1), grid.cell(30, 30)}) {
      grid.cls[t] = 1.0f;
      grid.obj[t] = 1.0f;
    }
    const size_t t = grid.cell(1, 1);
    std::vector<float>* outputs[] = {&grid.cls, &grid.obj, &grid.bbox, &grid.kps};
    // A cell's values lie together, so its index is multiplied by the number of values per cell
    // before the position within it is added. Value 7 of a landmark cell is the y of the fourth
    // point.
    const size_t per[] = {1, 1, 4, 10};
    (*outputs[c.output])[per[c.output] * t + c.value] = c.bad;
    std::vector<DetectedFace> out;
    decodeStride(16, grid.outputs(), out);
    ASSERT_EQ(out.size(), 1u) << c.what;  // only the sound cell
    // The survivor is the cell at column 30: its centre is 480 and its width 16, so x is 472.
    EXPECT_DOUBLE_EQ(out[0].x, (30 + 0.0) * 16 - 8) << c.what;
  }
}

TEST(FaceMath, OutputsOfTheWrongSizeFailTheDecoding) {
  for (int output = 0; output < 4; ++output) {
    // One value too many has to fail as well as one too few, since either means that the output
    // does not fit the grid.
    for (int delta : {-1, 1}) {
      Grid grid(8);
      std::vector<float>* outputs[] = {&grid.cls, &grid.obj, &grid.bbox, &grid.kps};
      outputs[output]->resize(static_cast<size_t>(static_cast<int>(outputs[output]->size()) + delta));
      std::vector<DetectedFace> out;
      EXPECT_THROW(decodeStride(8, grid.outputs(), out), FaceOutputError) << output << " " << delta;
    }
  }
  Grid empty(32);
  empty.cls.clear();
  std::vector<DetectedFace> out;
  try {
    decodeStride(32, empty.outputs(), out);
    FAIL();
  } catch (const FaceOutputError& e) {
    // The message names stride and output together, and 400 is the 20 x 20 grid of stride 32.
    EXPECT_STREQ(e.what(), "detector output cls_32 holds 0 values where 400 were expected");
    EXPECT_EQ(errorKindOf(std::current_exception()), "FaceOutputError");
  }
}

TEST(FaceMath, OverlapAndSuppressionAtPointThree) {
  // The smaller box lies inside the larger, so the intersection is 30 and the union 100 + 30 - 30
  // = 100.
  EXPECT_DOUBLE_EQ(boxOverlap({0, 0, 10, 10}, {0, 0, 3, 10}), 0.3);
  EXPECT_DOUBLE_EQ(boxOverlap({0, 0, 10, 10}, {20, 20, 3, 10}), 0.0);
  // Two empty boxes have no union, and the result must be 0 instead of the NaN that 0 / 0 would
  // give.
  EXPECT_DOUBLE_EQ(boxOverlap({0, 0, 0, 0}, {0, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(boxOverlap({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0 / 150);
  auto face = [](double x, double w, double score) {
    DetectedFace f;
    f.x = x;
    f.w = w;
    f.h = 10;
    f.score = score;
    return f;
  };
  // The lower-scored big box comes first in the input; the kept list is by score.
  auto kept =
      suppressOverlaps({face(0, 10, 0.85), face(0, 3, 0.9), face(100, 3.5, 0.95), face(100, 10, 0.81)});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_DOUBLE_EQ(kept[0].score, 0.95);
  EXPECT_DOUBLE_EQ(kept[1].score, 0.9);
  EXPECT_DOUBLE_EQ(kept[2].score, 0.85);  // exactly 0.3 against the 0.9 box: kept; 0.35 is not
}

TEST(FaceMath, SuppressionKeepsTheBestFacesUpToTheLimit) {
  // A grid of boxes that overlap nothing, as a broken model output gives them: the best-scored are kept,
  // in score order, and no more than the limit.
  std::vector<DetectedFace> candidates;
  // Boxes 4 wide stand 8 apart, so none touch and only the limit can drop any. Multiplying by
  // 7919, which shares no factor with 3000, gives each box its own score in a shuffled order.
  for (int i = 0; i < 3000; ++i) {
    DetectedFace f;
    f.x = (i % 80) * 8;
    f.y = (i / 80) * 8;
    f.w = f.h = 4;
    f.score = 0.8 + 0.2 * ((i * 7919) % 3000) / 3000.0;
    candidates.push_back(f);
  }
  const auto kept = suppressOverlaps(candidates);
  ASSERT_EQ(kept.size(), kMaxFaces);
  for (size_t i = 1; i < kept.size(); ++i)
    EXPECT_GT(kept[i - 1].score, kept[i].score);
  // The shuffled numbers run from 0 to 2999, so the 200th best is 2800 and scores about 0.987.
  EXPECT_DOUBLE_EQ(kept.back().score, 0.8 + 0.2 * (3000 - kMaxFaces) / 3000.0);
  // Fewer candidates than the limit are all kept.
  candidates.resize(kMaxFaces - 1);
  EXPECT_EQ(suppressOverlaps(candidates).size(), kMaxFaces - 1);
}

TEST(FaceMath, MappingBackScalesByTheLetterbox) {
  DetectedFace f;
  f.x = 100;
  f.y = 80;
  f.w = 64;
  f.h = 32;
  for (size_t p = 0; p < 10; ++p)
    f.landmarks[p] = static_cast<double>(p);
  // Both axes are reduced by 6.25, so x 100 becomes 625 and the height 32 becomes 200.
  auto big = mapToPicture(f, 4000, 3000, letterboxPlan(4000, 3000));
  EXPECT_DOUBLE_EQ(big.x, 625);
  EXPECT_DOUBLE_EQ(big.y, 500);
  EXPECT_DOUBLE_EQ(big.w, 400);
  EXPECT_DOUBLE_EQ(big.h, 200);
  EXPECT_DOUBLE_EQ(big.landmarks[3], 3 * 6.25);
  auto same = mapToPicture(f, 400, 300, letterboxPlan(400, 300));
  EXPECT_DOUBLE_EQ(same.x, 100);
  EXPECT_DOUBLE_EQ(same.landmarks[9], 9);
}

// Both eyes are at y = 50, so their distance is simply the difference in x. The mouth points
// complete the array; frontalness does not read them.
Landmarks faceAt(double rightEyeX, double leftEyeX, double noseX) {
  return {rightEyeX, 50, leftEyeX, 50, noseX, 70, rightEyeX + 5, 90, leftEyeX - 5, 90};
}

TEST(FaceMath, FrontalnessSizeAndQuality) {
  EXPECT_DOUBLE_EQ(frontalness(faceAt(40, 80, 60)), 1.0);
  EXPECT_DOUBLE_EQ(frontalness(faceAt(40, 80, 40)), 0.0);
  // The nose is 10 from the midpoint at 60 and the eyes are 40 apart, so the result is 1 - 2 * 10
  // / 40 = 0.5.
  EXPECT_DOUBLE_EQ(frontalness(faceAt(40, 80, 50)), 0.5);
  EXPECT_DOUBLE_EQ(frontalness(faceAt(40, 40, 40)), 0.0);  // eyes coincide
  DetectedFace f;
  f.score = 0.9;
  f.landmarks = faceAt(40, 80, 60);
  struct Case {
    double w, h;
    bool large;
    double size;
  };
  // The shorter side decides, and exactly 40 is large enough. Above 112 the size factor stays at
  // 1, so 300 pixels score no better than 112.
  for (auto c : {Case{39.9, 100, false, 0}, Case{40, 50, true, 40.0 / 112}, Case{112, 200, true, 1},
                 Case{300, 300, true, 1}}) {
    f.w = c.w;
    f.h = c.h;
    EXPECT_EQ(largeEnough(f), c.large) << c.w;
    if (c.large) EXPECT_DOUBLE_EQ(faceQuality(f), 0.9 * c.size) << c.w;
  }
  // The box keeps 300 x 300 from the last case, so the size factor is 1 and only the turned head
  // lowers the quality, by half.
  f.landmarks = faceAt(40, 80, 40);
  EXPECT_DOUBLE_EQ(faceQuality(f), 0.9 * 0.5);
}

TEST(FaceMath, SimilarityFitOfTheTemplateAndOfAScaledTurnedCopy) {
  auto identity = fitSimilarity(kAlignTemplate);
  EXPECT_NEAR(identity.a, 1, 1e-12);
  EXPECT_NEAR(identity.b, 0, 1e-12);
  EXPECT_NEAR(identity.tx, 0, 1e-10);
  EXPECT_NEAR(identity.ty, 0, 1e-10);
  // The template scaled by 2.5, turned by 30 degrees and moved: the fit maps it back exactly.
  const double angle = M_PI / 6, scale = 2.5;
  Landmarks copy;
  for (size_t p = 0; p < 5; ++p) {
    const double x = kAlignTemplate[2 * p], y = kAlignTemplate[2 * p + 1];
    copy[2 * p] = scale * (std::cos(angle) * x - std::sin(angle) * y) + 300;
    copy[2 * p + 1] = scale * (std::sin(angle) * x + std::cos(angle) * y) - 40;
  }
  auto fit = fitSimilarity(copy);
  EXPECT_NEAR(std::hypot(fit.a, fit.b), 1 / scale, 1e-12);
  EXPECT_NEAR(std::atan2(fit.b, fit.a), -angle, 1e-12);
  for (size_t p = 0; p < 5; ++p) {
    EXPECT_NEAR(fit.a * copy[2 * p] - fit.b * copy[2 * p + 1] + fit.tx, kAlignTemplate[2 * p], 1e-9);
    EXPECT_NEAR(fit.b * copy[2 * p] + fit.a * copy[2 * p + 1] + fit.ty, kAlignTemplate[2 * p + 1], 1e-9);
  }
  // One embedder pixel covers 2.5 picture pixels, which rounds up to 3 samples per side.
  EXPECT_EQ(warpSamples(fit), 3);  // scale 0.4
  // All points in one place: identity scale, moved onto the template's centre.
  auto point = fitSimilarity({5, 6, 5, 6, 5, 6, 5, 6, 5, 6});
  EXPECT_DOUBLE_EQ(point.a, 1);
  EXPECT_DOUBLE_EQ(point.b, 0);
}

TEST(FaceMath, WarpSampleCounts) {
  struct Case {
    Similarity fit;
    int samples;
  };
  // A scale of 0.2 asks for 5 samples and is held to 4, and 0 gives infinity and ends there too.
  // Enlarging by 1.5 needs one; that case sets only b, so it fails if the scale is taken from a
  // alone.
  const Case cases[] = {{{0.37, 0, 0, 0}, 3},   {{0.2, 0, 0, 0}, 4}, {{1, 0, 0, 0}, 1},
                        {{0, 1.5, 0, 0}, 1},    {{0.5, 0, 0, 0}, 2}, {{0, 0, 0, 0}, 4},
                        {{0.01, 0.01, 0, 0}, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(warpSamples(c.fit), c.samples) << c.fit.a << " " << c.fit.b;
}

TEST(FaceMath, BilinearSamplingRepeatsTheEdges) {
  // 2 × 2: red 0, 100 in the top row, 200, 50 in the bottom one.
  Bytes rgba = {0, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 50, 0, 0, 0};
  struct Case {
    double x, y, value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The point (0.25, 1) mixes the bottom row as 0.75 * 200 + 0.25 * 50 = 162.5. The far and
  // infinite points must give the nearest corner or edge pixel, and NaN is treated as the left
  // edge.
  const Case cases[] = {{0, 0, 0},      {1, 0, 100},    {0.5, 0, 50},   {0.5, 0.5, 87.5}, {-3, -3, 0},
                        {5, -1, 100},   {-0.5, 1, 200}, {1.5, 1.5, 50}, {0.25, 1, 162.5}, {nan, 0, 0},
                        {inf, inf, 50}, {-inf, 7, 200}, {1e300, 0, 100}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(sampleBilinear(rgba, 2, 2, c.x, c.y, 0), c.value) << c.x << "," << c.y;
  EXPECT_DOUBLE_EQ(sampleBilinear(rgba, 2, 2, 0.5, 0.5, 1), 0);
}

TEST(FaceMath, WarpOfTheIdentityFitCopiesRedGreenBluePlanes) {
  auto rgba = picture(112, 112, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
  });
  std::vector<float> input(kEmbedderInputFloats);
  // The identity needs one sample per pixel, so the picture is copied unchanged. Red is in plane 0
  // here, whereas the detector input puts it in plane 2.
  warpFace(rgba, 112, 112, {1, 0, 0, 0}, input);
  // Output pixel (i, j) samples picture point (j - 0.5 + 0.5, i) = (j, i).
  EXPECT_EQ(planeAt(input, 112, 0, 10, 20), 20.0f);
  EXPECT_EQ(planeAt(input, 112, 1, 10, 20), 10.0f);
  EXPECT_EQ(planeAt(input, 112, 2, 10, 20), 9.0f);
  // Half scale: each output pixel averages 2 × 2 bilinear samples around (2j + 0.5, 2i + 0.5) - (0.5, 0.5).
  warpFace(rgba, 112, 112, {0.5, 0, 0, 0}, input);
  // Column 20 is sampled at 19.75 and 20.25, which the half scale maps to 39.5 and 40.5; the mean
  // is 40.
  EXPECT_FLOAT_EQ(planeAt(input, 112, 0, 10, 20), 40.0f);
  EXPECT_FLOAT_EQ(planeAt(input, 112, 1, 10, 20), 20.0f);
  // A fit of scale 0 reads edge pixels without failing.
  warpFace(rgba, 112, 112, {0, 0, 0, 0}, input);
  // With scale 0 the inverse divides 0 by 0, and the NaN coordinates have to end at an edge pixel
  // instead of in the output.
  EXPECT_TRUE(std::isfinite(planeAt(input, 112, 0, 5, 5)));
}

TEST(FaceMath, ErrorKinds) {
  // The error is taken by value with its own type, so make_exception_ptr stores the exact class
  // that errorKindOf has to recognise.
  auto kind = [](auto error) { return errorKindOf(std::make_exception_ptr(error)); };
  // The kind is a separate name and not always the class: a wrong input reports ArgumentError, and
  // a plain runtime_error gets the general Exception.
  EXPECT_EQ(kind(FaceInputError("x")), "ArgumentError");
  EXPECT_EQ(kind(FaceOutputError("x")), "FaceOutputError");
  EXPECT_EQ(kind(std::bad_alloc()), "OutOfMemoryError");
  EXPECT_EQ(kind(std::runtime_error("x")), "Exception");
}

}  // namespace
}  // namespace ombrel::people
