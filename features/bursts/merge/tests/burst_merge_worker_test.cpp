/*
 * Exercises the merge worker with generated pictures in temporary folders. The first half hands
 * raw RGBA frames to the merge and checks the JPEG written, the reported facts, cancelling and the
 * mapping of failures to one exception type. The second half writes JPEGs and decodes them as
 * merge frames, checking when pixels come back, when only the size does and when nothing does.
 */
#include "features/bursts/merge/burst_merge_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/image_decoder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::bursts::worker_test {

// A smooth scene with seeded noise, so that two frames line up and averaging them changes pixels.
Bytes noisyFrame(int width, int height, int seed) {
  // The width and height are widened before multiplying, so the byte count is not computed in int.
  Bytes rgba(size_t(width) * size_t(height) * 4);
  // A fixed seed gives the same frame on each run with a given standard library, while another
  // seed gives the same scene under other noise.
  std::mt19937 random{uint32_t(seed)};
  std::normal_distribution<double> noise(0, 6);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The wave alone stays between 68 and 188. With a deviation of 6, the noise would have to
      // exceed eleven deviations to reach 0 or 255, so the clamp is a guard for the cast and
      // hardly shapes the picture.
      const double v = 128 + 60 * std::sin(x * 0.2) * std::cos(y * 0.15) + noise(random);
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = p[1] = p[2] = uint8_t(std::clamp(v, 0.0, 255.0));
      p[3] = 255;
    }
  return rgba;
}

// Builds a task whose frames share one scene but use seeds 1, 2, 3 and so on. The exposure list
// gets one empty entry per frame, so the two lists keep the same length.
media::MergeTask taskOf(int frames, const std::string& outputPath, int width = 96, int height = 64) {
  media::MergeTask task;
  for (int i = 0; i < frames; ++i)
    task.frames.push_back(noisyFrame(width, height, i + 1));
  task.width = width;
  task.height = height;
  task.exposures.assign(size_t(frames), std::nullopt);
  task.referenceIndex = 0;
  task.exif = media::EditedExif{.captureMs = 1'700'000'000'000, .cameraMake = "Make"};
  task.outputPath = outputPath;
  return task;
}

TEST(MergeMain, WritesTheMergedJpegAndAnswersItsFacts) {
  testing::TempDir dir;
  const auto out = dir / "frame-merged.jpg";
  std::vector<double> progress;
  // The progress callback only records. Its values are checked after the merge has returned.
  MergeDone done = mergeMain(taskOf(3, out.string()), [&](double p) { progress.push_back(p); }, {});

  EXPECT_EQ(done.width, 96);
  EXPECT_EQ(done.height, 64);
  EXPECT_EQ(done.used, 3);
  EXPECT_FALSE(done.fused);
  ASSERT_TRUE(std::filesystem::exists(out));
  // The reported byte count has to match the file on disk, which also shows that the file was
  // complete when the call returned.
  EXPECT_EQ(done.bytes, int64_t(std::filesystem::file_size(out)));
  ASSERT_TRUE(done.tonePreview);
  EXPECT_EQ(media::sniffImageFormat(*done.tonePreview), media::ImageFormat::jpeg);
  // Bounds whatever was reported. How many reports come, and in what order, is left open.
  for (double p : progress) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }

  std::ifstream in(out, std::ios::binary);
  // The file is read back and its header probed, so the size is checked in the JPEG itself and not
  // just in the returned facts.
  const Bytes jpeg{std::istreambuf_iterator<char>(in), {}};
  auto size = media::probeImageDimensions(media::ImageFormat::jpeg, jpeg);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 96);
  EXPECT_EQ(size->height, 64);
}

TEST(MergeMain, AStopBeforeTheWriteLeavesNoFile) {
  testing::TempDir dir;
  const auto out = dir / "stopped.jpg";
  CancelToken stop;
  // Cancelled before the call, so the outcome does not depend on timing.
  stop.cancel();
  EXPECT_THROW(mergeMain(taskOf(2, out.string()), {}, stop), Cancelled);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(MergeMain, FailuresComeBackAsMergeFailed) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    int64_t reference;
    std::string reason;
    bool diskFull;
  };
  // On Linux, writes to /dev/full fail with "no space left", which gives a full disk without
  // filling one. The last case asks for reference 5 among two frames, where only 0 and 1 are
  // valid, and expects the reason to name the error's type instead of "file".
  const Case cases[] = {
      {"a full disk", "/dev/full", 0, "file", true},
      {"a folder that is not there", (dir / "gone" / "x.jpg").string(), 0, "file", false},
      {"a reference beyond the frames", (dir / "x.jpg").string(), 5, "MergeArgumentError", false},
  };
  for (const Case& c : cases) {
    // Each case needs a task of its own, because the call below moves it away.
    media::MergeTask task = taskOf(2, c.path);
    task.referenceIndex = c.reference;
    try {
      mergeMain(std::move(task), {}, {});
      // Reached only if nothing was thrown. Without it a merge that wrongly succeeds would pass
      // the case unnoticed.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const MergeFailed& failure) {
      EXPECT_EQ(failure.reason(), c.reason) << c.name;
      EXPECT_EQ(failure.diskFull(), c.diskFull) << c.name;
    }
  }
}

std::filesystem::path writeJpeg(const testing::TempDir& dir, const std::string& name, int width, int height,
                                bool flat = false) {
  // The flat variant sets each byte to 100, which spares the per-pixel noise for pictures of many
  // megapixels and gives a known value to look for after decoding.
  const Bytes rgba = flat ? Bytes(size_t(width) * size_t(height) * 4, 100) : noisyFrame(width, height, 3);
  const Bytes jpeg = media::renderEditedJpeg(media::RasterImage{width, height, 4, rgba});
  const auto path = dir / name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller opens the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  return path;
}

TEST(DecodeMergeFrame, DecodesAtTheAskedSizeOrTellsTheSizeItFound) {
  testing::TempDir dir;
  const auto wide = writeJpeg(dir, "wide.jpg", 96, 64);
  const auto tall = writeJpeg(dir, "tall.jpg", 64, 96);

  auto own = decodeMergeFrame(wide, std::nullopt, std::nullopt);
  ASSERT_TRUE(own && own->data);
  EXPECT_EQ(own->decoded, (MergeSize{96, 64}));
  EXPECT_EQ(own->original, (MergeSize{96, 64}));
  // Four bytes per pixel without row padding: 96 * 64 * 4 = 24,576.
  EXPECT_EQ(own->data->size(), size_t(96 * 64 * 4));

  // Asking for the size the picture has anyway must still return pixels.
  auto same = decodeMergeFrame(wide, MergeSize{96, 64}, MergeSize{96, 64});
  ASSERT_TRUE(same && same->data);

  // Another original size: only the size comes back, nothing is decoded.
  auto other = decodeMergeFrame(tall, MergeSize{96, 64}, MergeSize{96, 64});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->data);
  EXPECT_EQ(other->original, (MergeSize{64, 96}));

  // The asked size is not what the picture decodes to.
  auto asked = decodeMergeFrame(wide, MergeSize{48, 48}, std::nullopt);
  // A mismatch in size is an answer without pixels, not an empty result. The 96 by 64 picture does
  // not come out as 48 by 48, and it is not stretched to fit.
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->data);
}

TEST(DecodeMergeFrame, APictureAboveTheLimitIsReduced) {
  testing::TempDir dir;
  // 4096 * 3000 is 12,288,000 pixels, less than one per cent above the 12,192,768 named below, so
  // a small reduction is enough.
  const auto big = writeJpeg(dir, "big.jpg", 4096, 3000, true);
  auto pixels = decodeMergeFrame(big, std::nullopt, std::nullopt);
  ASSERT_TRUE(pixels && pixels->data);
  EXPECT_EQ(pixels->original, (MergeSize{4096, 3000}));
  EXPECT_LE(pixels->decoded.width * pixels->decoded.height, kMergeMostPixels);
  // The lower bound leaves room for rounding the sides but rules out a coarse step: half scale
  // would give 2048 * 1500, about 3 million pixels.
  EXPECT_GT(pixels->decoded.width * pixels->decoded.height, kMergeMostPixels * 99 / 100);
  EXPECT_EQ(pixels->data->size(), size_t(pixels->decoded.width * pixels->decoded.height * 4));

  // 48 MP: each side at 0.504, the 12,192,768 pixels exactly, from its half scale just below.
  const auto huge = writeJpeg(dir, "huge.jpg", 8000, 6000, true);
  auto reduced = decodeMergeFrame(huge, std::nullopt, std::nullopt);
  ASSERT_TRUE(reduced && reduced->data);
  EXPECT_EQ(reduced->original, (MergeSize{8000, 6000}));
  // 8000 * 0.504 = 4032 and 6000 * 0.504 = 3024, so both sides come out whole and the shape is
  // kept.
  EXPECT_EQ(reduced->decoded, (MergeSize{4032, 3024}));
  EXPECT_EQ(reduced->data->size(), size_t(4032 * 3024 * 4));
  // Samples the first channel at column 2000 of row 1500, which is pixel 6,050,000 and byte
  // 24,200,000. The source is flat, so the spot is arbitrary, and the tolerance of 1 allows for
  // rounding in the JPEG and the resize.
  EXPECT_NEAR((*reduced->data)[(size_t(1500) * 4032 + 2000) * 4], 100, 1);
  // Another frame asked for at that size decodes to it as well.
  auto other = decodeMergeFrame(huge, reduced->decoded, reduced->original);
  ASSERT_TRUE(other && other->data);
  EXPECT_EQ(other->decoded, (MergeSize{4032, 3024}));
}

TEST(DecodeMergeFrame, WhatDoesNotDecodeGivesNothing) {
  testing::TempDir dir;
  // Begins with the bytes that open a JPEG, so the start looks right and the failure has to come
  // from what follows.
  std::ofstream(dir / "broken.jpg", std::ios::binary) << "\xFF\xD8\xFF not a picture";
  EXPECT_FALSE(decodeMergeFrame(dir / "broken.jpg", std::nullopt, std::nullopt));
  EXPECT_FALSE(decodeMergeFrame(dir / "missing.jpg", std::nullopt, std::nullopt));
  // A folder exists as a path but is no picture, and has to give an empty result like the missing
  // file, not an exception.
  EXPECT_FALSE(decodeMergeFrame(dir.path(), std::nullopt, std::nullopt));
  // A cut file: the header holds, the pixels do not.
  const auto whole = writeJpeg(dir, "whole.jpg", 96, 64);
  std::filesystem::resize_file(whole, 200);
  auto cut = decodeMergeFrame(whole, std::nullopt, std::nullopt);
  // Accepts no result, a size without pixels, or a buffer of full length, since decoders differ on
  // cut data. A buffer of any other length fails, as later code could read past its end.
  EXPECT_TRUE(!cut || !cut->data || cut->data->size() == size_t(96 * 64 * 4));
}

}  // namespace ombrel::bursts::worker_test
