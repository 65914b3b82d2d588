/*
 * Checks the burst merge from its building blocks up to whole merges, on synthetic frames whose
 * shift, noise and exposure are known. burstFrame samples the continuous burstScene, so the tests
 * can compare a merge with a clean picture or with its reference frame. Frames of like exposure
 * are expected to be averaged and a bracket to be fused, with progress reported first for
 * alignment and then band by band. Some tests allow a tolerance, while others pin every output
 * byte through a digest or a separate Python computation. Those break on a change to the
 * generators here as well as on one to the merge.
 */
#include "core_media/src/burst/burst_merge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "core_media/src/burst/burst_check.h"
#include "core_media/src/burst/burst_frames.h"

namespace ombrel::media {
namespace {

using burst::MergeFrame;

// A seeded textured scene, continuous so that shifted copies are exact: value 0..1 at any position.
double burstScene(double x, double y) {
  // The three amplitudes add up to 0.38, so the value stays between 0.12 and 0.88 and an unexposed
  // frame does not clip.
  return 0.5 + 0.18 * std::sin(x * 0.21 + std::sin(y * 0.05) * 3) * std::cos(y * 0.17) +
         0.12 * std::sin((x + 2 * y) * 0.09) + 0.08 * std::cos(x * 0.043 - y * 0.061);
}

// The scene seen moved by (shiftX, shiftY), `stops` brighter, with seeded noise of `sigma` levels.
Bytes burstFrame(int width, int height, double shiftX = 0, double shiftY = 0, double sigma = 0, int seed = 1,
                 double stops = 0) {
  Bytes rgba(size_t(width) * size_t(height) * 4);
  std::mt19937 random(static_cast<uint32_t>(seed));
  // A normal distribution needs a deviation above zero, so 1 stands in when sigma is 0; no noise
  // is drawn in that case.
  std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
  const double gain = std::pow(2.0, stops);
  // Exposure acts on linear light.
  const auto exposed = [gain](double encoded) {
    // The sRGB curve is undone before the gain and applied again after it, so one stop doubles the
    // light and not the byte value.
    const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
    // Light above full scale is cut off as in an overexposed photo: at two stops the gain is 4, so
    // linear values above 0.25 all end at 1.
    const double v = std::min(linear * gain, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Subtracting the shift moves the content towards larger coordinates: with shiftX 3, what
      // was at column 10 appears at column 13.
      const double v = burstScene(x - shiftX, y - shiftY);
      uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const double tints[3] = {1.0, 0.92, 0.8};
      for (int c = 0; c < 3; ++c) {
        // Noise is added after encoding, so sigma counts 8-bit levels whatever the exposure. Each
        // channel draws its own value, in a fixed order that keeps a seed repeatable.
        const double level = exposed(v * tints[c]) * 255 + (sigma > 0 ? noise(random) : 0);
        p[c] = uint8_t(std::clamp(std::lround(level), 0L, 255L));
      }
      p[3] = 255;
    }
  return rgba;
}

std::vector<MergeFrame> burstFramesOf(const std::vector<Bytes>& buffers, int width, int height) {
  std::vector<MergeFrame> frames;
  for (const Bytes& b : buffers)
    frames.push_back({b, width, height, std::nullopt});
  return frames;
}

// Compares alpha too, and needs b to be at least as long as a.
int burstLargestDifference(ByteView a, ByteView b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// The root mean square difference over the colour channels, leaving alpha out. The picture must
// not be empty, and clean must be at least as long.
double burstDeviation(ByteView picture, ByteView clean) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < picture.size(); i += 4)
    for (size_t c = 0; c < 3; ++c, ++n)
      sum += (double(picture[i + c]) - clean[i + c]) * (double(picture[i + c]) - clean[i + c]);
  return std::sqrt(sum / double(n));
}

TEST(BurstMerge, AReferenceThatIsNotAWholeFrameIsRefused) {
  const Bytes frame = burstFrame(80, 80);
  const auto frames = burstFramesOf({frame, frame}, 80, 80);
  // With two frames the valid indexes are 0 and 1. The 64-bit minimum has 32 zero low bits, so
  // narrowing it to 32 bits before the check would turn it into the valid index 0.
  for (int64_t index : {int64_t(-1), int64_t(2), std::numeric_limits<int64_t>::min()}) {
    try {
      mergeFrames(frames, nullptr, index);
      ADD_FAILURE() << index;
    } catch (const MergeArgumentError& e) {
      EXPECT_EQ(e.name(), "reference");
      EXPECT_EQ(e.message(), "is not a whole frame");
      EXPECT_EQ(e.value(), index);
    }
  }
  std::vector<MergeFrame> odd = frames;
  odd[0].width = 0;
  EXPECT_THROW(mergeFrames(odd, nullptr, 0), MergeArgumentError);
  // 80 x 80 pixels need 25600 bytes, so a view of 100 does not cover the frame.
  odd[0] = {ByteView(frame).first(100), 80, 80, std::nullopt};
  EXPECT_THROW(mergeFrames(odd, nullptr, 0), MergeArgumentError) << "a short buffer";
  odd[0] = {ByteView(frame), 70000, 40000, std::nullopt};
  EXPECT_THROW(mergeFrames(odd, nullptr, 0), MergeArgumentError) << "above 2^31 pixels, whatever the buffer";

  MergeTask task;
  task.frames = {frame, frame};
  task.width = task.height = 80;
  task.referenceIndex = 5;
  EXPECT_THROW(mergeBurst(task, nullptr), MergeArgumentError);
}

TEST(BurstMerge, TooSmallOrAloneGivesTheReferenceAfterOneReport) {
  // 63 columns are too few to merge, however many rows there are. The single report of 1.0 lets a
  // caller's progress still reach its end.
  const Bytes a = burstFrame(63, 200), b = burstFrame(63, 200, 1);
  std::vector<double> reports;
  const auto result = mergeFrames(
      burstFramesOf({a, b}, 63, 200), [&](double p) { reports.push_back(p); }, 0);
  EXPECT_EQ(result.rgba, a);
  EXPECT_EQ(result.framesUsed, 1);
  EXPECT_FALSE(result.fused);
  EXPECT_EQ(reports, std::vector<double>{1.0});

  // Frames of another size are left out.
  const Bytes big = burstFrame(96, 96), other = burstFrame(80, 96);
  // With the narrower frame left out the reference is alone, so it comes back unchanged.
  std::vector<MergeFrame> frames{{big, 96, 96, std::nullopt}, {other, 80, 96, std::nullopt}};
  EXPECT_EQ(mergeFrames(frames, nullptr, 0).rgba, big);
}

TEST(BurstFrames, TablesPyramidsAndEv) {
  EXPECT_EQ(burst::linear16Table()[0], 0);
  EXPECT_EQ(burst::linear16Table()[255], 65535);
  EXPECT_EQ(burst::encodeTable()[0], 0);
  EXPECT_EQ(burst::encodeTable()[65535], 255);
  // Going to 16-bit linear light and back must restore each of the 256 byte values, or merging
  // would shift even untouched pixels.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(burst::encodeTable()[size_t(burst::linear16Table()[size_t(i)])], i) << "a byte comes back";

  const Bytes small = burstFrame(64, 64);
  const auto one = burst::planesOf(small.data(), 64, 64, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].width, 32);
  const Bytes large(size_t(4000) * 3000 * 4, 90);
  // The first plane is half the frame, the next half of that, and the last two a quarter of the
  // one before. Sizes round up: 750 / 4 = 187.5 gives 188, and 250 / 4 = 62.5 gives 63.
  const auto four = burst::planesOf(large.data(), 4000, 3000, 1);
  ASSERT_EQ(four.size(), 4u);
  const std::pair<int, int> sizes[] = {{2000, 1500}, {1000, 750}, {250, 188}, {63, 47}};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(std::make_pair(four[i].width, four[i].height), sizes[i]) << i;

  // The gain is 2 to the power of minus ev, so one stop brighter is halved and two stops darker is
  // multiplied by 4. A difference as small as 0.05 counts as none and gives exactly 1.
  EXPECT_EQ(burst::gainFor(0.05), 1);
  EXPECT_EQ(burst::gainFor(1), 0.5);
  EXPECT_EQ(burst::gainFor(-2), 4);
  // Very dark frames have too few usable blocks: ev 0.
  const Bytes dark(size_t(96) * 96 * 4, 0);
  EXPECT_EQ(burst::measureEv(burst::Scan::of(dark.data(), 96, 96), burst::Scan::of(dark.data(), 96, 96)), 0);
}

// A frame's analysis and pyramid, byte for byte as the numpy restatement beside the tests computes them.
TEST(BurstFrames, TablesScanAndPyramidMatchTheirRestatement) {
  namespace fs = std::filesystem;
  const int w = 4000, h = 3000;
  Bytes frame(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = frame.data() + (size_t(y) * w + size_t(x)) * 4;
      // The formulas wrap at 256, which gives hard edges and fine detail without a random
      // generator, so the input is the same on each run.
      p[0] = uint8_t((x * 7 + y * 13 + (x * y) % 251) & 255);
      p[1] = uint8_t((x / 3 + y * 5 + (x ^ y)) & 255);
      p[2] = uint8_t((x * x / 17 + y) & 255);
      p[3] = 255;
    }
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("ombrel_burst_restatement_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner scope closes the stream, and so flushes the frame to disk, before the script is
    // started to read it.
    std::ofstream out(dir / "frame.rgba", std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
  }
  const fs::path script = fs::path(OMBREL_SOURCE_DIR) / "core_media/tests/burst_restatement.py";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + (dir / "frame.rgba").string() +
                              "' 4000 3000 '" + (dir / "restated.bin").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "needs python3-numpy (scripts/setup)";
  std::ifstream in(dir / "restated.bin", std::ios::binary);
  const Bytes restated{std::istreambuf_iterator<char>(in), {}};
  fs::remove_all(dir);

  Bytes ours;
  // Adds the raw bytes of a table or plane as they lie in memory, so element width and byte order
  // are part of the comparison.
  const auto append = [&ours](const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    ours.insert(ours.end(), p, p + bytes);
  };
  // The order of the appends is the layout of the script's output: both tables, half-size lumas,
  // blocks, texture, then the planes. A change here needs the same change in burst_restatement.py.
  append(burst::linear16Table().data(), 256 * 4);
  append(burst::encodeTable().data(), 65536);
  const burst::Scan scan = burst::Scan::of(frame.data(), w, h);
  const std::vector<uint16_t> half = burst::halfLumas(frame.data(), w, h);
  append(half.data(), half.size() * 2);
  append(scan.blocks.data(), scan.blocks.size() * 4);
  append(scan.texture.data(), scan.texture.size() * 4);
  for (const burst::Plane& plane : burst::planesOf(frame.data(), w, h, 1))
    append(plane.pixels.data(), plane.pixels.size());
  ASSERT_EQ(ours.size(), restated.size());
  size_t first = 0;
  // Stops at the first difference, whose offset tells which of the appended parts is wrong. The
  // size check above keeps the index inside both buffers.
  while (first < ours.size() && ours[first] == restated[first])
    ++first;
  EXPECT_EQ(first, ours.size()) << "first difference at byte " << first;
}

TEST(BurstFrames, AlignmentFindsTheShift) {
  const Bytes ref = burstFrame(256, 192), same = burstFrame(256, 192), moved = burstFrame(256, 192, 3, 0);
  const auto refPyramid = burst::planesOf(ref.data(), 256, 192, 1);
  const auto still = burst::alignTiles(refPyramid, burst::planesOf(same.data(), 256, 192, 1), false);
  for (size_t i = 0; i < still.dx.size(); ++i) {
    EXPECT_NEAR(still.dx[i], 0, 0.1);
    EXPECT_NEAR(still.dy[i], 0, 0.1);
  }
  const auto field = burst::alignTiles(refPyramid, burst::planesOf(moved.data(), 256, 192, 1), false);
  std::vector<double> dxs;
  // Border tiles are left out, two columns of them on the right, where content moved by three
  // pixels has left the frame. Tiles without weight have no say in the median either.
  for (int row = 1; row + 1 < field.rows; ++row)
    for (int col = 1; col + 2 < field.cols; ++col) {
      const size_t at = size_t(row) * size_t(field.cols) + size_t(col);
      if (field.weight[at] > 0) dxs.push_back(field.dx[at]);
    }
  ASSERT_GT(dxs.size(), 20u);
  EXPECT_NEAR(burst::median(dxs), 3, 0.25);
  const auto [dx, dy] = burst::displacementAt(field, 128, 96);
  EXPECT_NEAR(dx, 3, 0.35);
  EXPECT_NEAR(dy, 0, 0.35);
}

TEST(BurstMerge, IdenticalFramesGiveTheReference) {
  const Bytes ref = burstFrame(160, 120, 0, 0, 2, 1);
  std::vector<double> reports;
  // The one other frame takes the whole alignment share of 0.3, and 120 rows fit in a single band,
  // so the next report is already 1.0.
  const auto result = mergeFrames(
      burstFramesOf({ref, ref}, 160, 120), [&](double p) { reports.push_back(p); }, 0);
  EXPECT_LE(burstLargestDifference(result.rgba, ref), 1) << "up to the 16-bit rounding";
  EXPECT_EQ(result.framesUsed, 2);
  EXPECT_FALSE(result.fused);
  EXPECT_EQ(reports, (std::vector<double>{0.3, 1.0}));
}

TEST(BurstMerge, AveragingLowersNoiseAndKeepsWhatMoved) {
  const int w = 192, h = 300;
  const Bytes clean = burstFrame(w, h);
  std::vector<Bytes> noisy;
  // Frame 0 stays in place as the reference; the others move right by 0.5, 1 and 1.5 pixels, and
  // frame 2 also up by one. Separate seeds make their noise independent, without which averaging
  // would not lower it.
  for (int i = 0; i < 4; ++i)
    noisy.push_back(burstFrame(w, h, i == 0 ? 0 : 0.5 * i, i == 2 ? -1 : 0, 8, 10 + i));
  std::vector<double> reports;
  const auto result = mergeFrames(
      burstFramesOf(noisy, w, h), [&](double p) { reports.push_back(p); }, 0);
  EXPECT_EQ(result.framesUsed, 4);
  EXPECT_NEAR(burstDeviation(noisy[0], clean), 8, 0.5);
  // Averaging four frames with independent noise of 8 levels can reach about 8 / 2 = 4 at best, so
  // 5 asks for nearly the full gain.
  EXPECT_LT(burstDeviation(result.rgba, clean), 5);
  // Three aligned frames share the first 0.3. The rest follows the rows done in bands of 128: 128,
  // 256 and then all 300.
  const std::vector<double> expected{0.1, 0.2, 0.3, 0.3 + 0.7 * 128 / 300, 0.3 + 0.7 * 256 / 300, 1.0};
  ASSERT_EQ(reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(reports[i], expected[i], 1e-12) << i;

  // A square that moved between frames is taken from the reference alone.
  Bytes moved = clean;
  // The square is painted into both copies, 30 columns further right in the moved one, so half of
  // it overlaps and half meets background.
  Bytes ref = clean;
  for (int y = 100; y < 160; ++y)
    for (int x = 60; x < 120; ++x) {
      uint8_t* p = ref.data() + (size_t(y) * w + size_t(x)) * 4;
      p[0] = 230, p[1] = 40, p[2] = 40;
      uint8_t* q = moved.data() + (size_t(y) * w + size_t(x + 30)) * 4;
      q[0] = 230, q[1] = 40, q[2] = 40;
    }
  const auto kept = mergeFrames(burstFramesOf({ref, moved}, w, h), nullptr, 0);
  EXPECT_EQ(kept.framesUsed, 2);
  // The window reaches four pixels beyond the square, so a ghost along its edges would show up as
  // well.
  int most = 0;
  for (int y = 96; y < 164; ++y)
    for (int x = 56; x < 124; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * w + size_t(x)) * 4 + size_t(c);
        most = std::max(most, std::abs(int(kept.rgba[i]) - int(ref[i])));
      }
  EXPECT_LE(most, 2);
}

TEST(BurstMerge, ABracketIsFused) {
  const int w = 96, h = 1000;
  const Bytes mid = burstFrame(w, h, 0, 0, 1, 1), dark = burstFrame(w, h, 1, 0, 1, 2, -2),
              bright = burstFrame(w, h, 0, 1, 1, 3, 2);
  std::vector<MergeFrame> frames{{dark, w, h, -2.0}, {mid, w, h, 0.0}, {bright, w, h, 2.0}};
  std::vector<double> reports;
  const auto fused = mergeFrames(
      frames, [&](double p) { reports.push_back(p); }, 1);
  EXPECT_TRUE(fused.fused);
  EXPECT_EQ(fused.framesUsed, 3);
  // Two reports come from aligning the two other frames and 16 from two passes over the eight
  // bands that 1000 rows make. The first pass adds 0.035 a band up to 0.58, the second 0.0525 a
  // band up to 1.0.
  ASSERT_EQ(reports.size(), 2u + 16u);
  EXPECT_NEAR(reports[1], 0.3, 1e-12);
  EXPECT_NEAR(reports[2], 0.335, 1e-12);
  EXPECT_NEAR(reports[9], 0.58, 1e-12);
  EXPECT_NEAR(reports[10], 0.6325, 1e-12);
  EXPECT_NEAR(reports.back(), 1.0, 1e-12);
  // The fused picture stays the scene: close to the middle exposure, alpha the reference's.
  EXPECT_LT(burstDeviation(fused.rgba, mid), 30);
  EXPECT_EQ(fused.rgba[3], 255);

  // Measured from the pixels when the metadata has no exposures.
  for (MergeFrame& f : frames)
    f.exposure = std::nullopt;
  EXPECT_TRUE(mergeFrames(frames, nullptr, 1).fused);
}

// The fused picture's bytes, pinned: its bands (each with rows carried over from the band before, in both
// passes) and, on a wide picture, its column tiles must give exactly the picture one band at a time gave.
TEST(BurstMerge, AFusedBracketKeepsEveryByte) {
  // 700 rows make several bands in a narrow picture, while 1500 columns bring in the column tiles.
  const struct {
    int w, h;
    uint64_t digest;
  } cases[] = {{200, 700, 0x2f4389cddacf6d3aull}, {1500, 170, 0x36743dbcdf33ac76ull}};
  for (const auto& c : cases) {
    const Bytes mid = burstFrame(c.w, c.h), dark = burstFrame(c.w, c.h, 1.5, 0.5, 0, 2, -2),
                bright = burstFrame(c.w, c.h, 0.5, 1, 0, 3, 2);
    const auto fused =
        mergeFrames({{dark, c.w, c.h, -2.0}, {mid, c.w, c.h, 0.0}, {bright, c.w, c.h, 2.0}}, nullptr, 1);
    ASSERT_TRUE(fused.fused);
    ASSERT_EQ(fused.framesUsed, 3);
    // Each byte is xored in before a multiplication that wraps at 2^64, so the order of the bytes
    // counts as well as their values. The pinned digests hold for this start value only.
    uint64_t digest = 1469598103934665603ull;
    for (uint8_t b : fused.rgba)
      digest = (digest ^ b) * 1099511628211ull;
    EXPECT_EQ(digest, c.digest) << c.w << " x " << c.h << ": " << std::hex << digest;
  }
}

// The averaged picture's bytes, pinned: a band merged in parts (their block weights and local noise reach
// across the parts' edges) must give exactly the picture one band at a time gave.
TEST(BurstMerge, AnAveragedBurstKeepsEveryByte) {
  // Neither side is a round number: 301 rows leave a last band of 45 after two of 128, and 257
  // columns end just past 256.
  const int w = 257, h = 301;
  std::vector<Bytes> noisy;
  for (int i = 0; i < 4; ++i)
    noisy.push_back(burstFrame(w, h, 0.5 * i, i == 2 ? -1 : 0, 8, 20 + i));
  const auto averaged = mergeFrames(burstFramesOf(noisy, w, h), nullptr, 0);
  ASSERT_FALSE(averaged.fused);
  ASSERT_EQ(averaged.framesUsed, 4);
  uint64_t digest = 1469598103934665603ull;
  for (uint8_t b : averaged.rgba)
    digest = (digest ^ b) * 1099511628211ull;
  // The digest also depends on the noisy input, so changing burstScene, burstFrame or the seeds
  // changes it without a change in the merge.
  EXPECT_EQ(digest, 0x5912720819b868fcull) << std::hex << digest;
}

TEST(BurstMerge, ExposuresThatAreNotFiniteAreUnknown) {
  const Bytes a = burstFrame(128, 96, 0, 0, 3, 1), b = burstFrame(128, 96, 1, 0, 3, 2);
  MergeTask task;
  task.frames = {a, b};
  task.width = 128;
  task.height = 96;
  task.exposures = {std::numeric_limits<double>::infinity(), 0.0};
  const auto infinite = mergeBurst(task, nullptr);
  task.exposures = {std::nullopt, std::nullopt};
  const auto unknown = mergeBurst(task, nullptr);
  EXPECT_EQ(infinite.rgba, unknown.rgba);
  EXPECT_EQ(infinite.framesUsed, unknown.framesUsed);
  // -1e300 is finite, but with the other exposure NaN the result must still equal the one with no
  // exposures known.
  task.exposures = {std::numeric_limits<double>::quiet_NaN(), -1e300};
  EXPECT_EQ(mergeBurst(task, nullptr).rgba, unknown.rgba);
}

TEST(BurstMerge, AStopEndsTheMergeWithNothing) {
  const Bytes a = burstFrame(128, 96), b = burstFrame(128, 96, 1);
  MergeTask task;
  task.frames = {a, b};
  task.width = 128;
  task.height = 96;
  CancelToken stop;
  // Cancelling before the call makes the outcome independent of timing: the merge has to notice
  // the token by itself and throw instead of returning a partial picture.
  stop.cancel();
  EXPECT_THROW(mergeBurst(task, nullptr, stop), Cancelled);
}

TEST(BurstMerge, ShrinkingForThePreview) {
  const Bytes big(size_t(4032) * 3024 * 4, 77);
  // The longer side is brought down to 1280: 4032 / 1280 = 3.15, and 3024 / 3.15 = 960. A uniform
  // picture must keep its exact value, which shows that the averaging weights add up.
  const auto shrunk = shrinkToFit(big, 4032, 3024);
  EXPECT_EQ(shrunk.width, 1280);
  EXPECT_EQ(shrunk.height, 960);
  EXPECT_EQ(shrunk.rgba, Bytes(size_t(1280) * 960 * 4, 77));
  const Bytes mid(size_t(1000) * 800 * 4, 5);
  // A picture already within the limit is not enlarged and keeps its bytes.
  const auto same = shrinkToFit(mid, 1000, 800);
  EXPECT_EQ(same.width, 1000);
  EXPECT_EQ(same.rgba, mid);
  // Two columns into one: the rounded mean of each channel, alpha included.
  Bytes pair(size_t(2560) * 1 * 4);
  for (size_t i = 0; i < pair.size(); i += 8) {
    pair[i] = 10, pair[i + 1] = 20, pair[i + 2] = 30, pair[i + 3] = 255;
    pair[i + 4] = 11, pair[i + 5] = 20, pair[i + 6] = 33, pair[i + 7] = 0;
  }
  // Halves round up: 10.5 gives 11, 31.5 gives 32 and alpha 127.5 gives 128. The height stays 1,
  // although half of one row would be less than a whole one.
  const auto halved = shrinkToFit(pair, 2560, 1);
  EXPECT_EQ(halved.width, 1280);
  EXPECT_EQ(halved.height, 1);
  EXPECT_EQ(halved.rgba[0], 11);
  EXPECT_EQ(halved.rgba[2], 32);
  EXPECT_EQ(halved.rgba[3], 128);

  BurstMergeResult result{Bytes(size_t(300) * 200 * 4, 128), 300, 200, 2, false};
  const auto preview = mergePreview(result);
  ASSERT_TRUE(preview);
  // FF D8 is the marker that starts a JPEG file.
  EXPECT_EQ((*preview)[0], 0xFF);
  EXPECT_EQ((*preview)[1], 0xD8);
  // Three bytes cannot hold 300 x 200 pixels; the failure comes back as an empty result and not as
  // an exception.
  EXPECT_FALSE(mergePreview(BurstMergeResult{Bytes(3), 300, 200, 2, false})) << "a failure is no preview";
}

}  // namespace
}  // namespace ombrel::media
