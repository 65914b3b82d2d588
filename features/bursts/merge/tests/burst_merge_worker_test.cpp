#include "features/bursts/merge/burst_merge_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core_media/src/image_decoder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::bursts::worker_test {

// A smooth scene with seeded noise, so that two frames line up and averaging them changes pixels.
Bytes noisyFrame(int width, int height, int seed) {
  Bytes rgba(size_t(width) * size_t(height) * 4);
  std::mt19937 random{uint32_t(seed)};
  std::normal_distribution<double> noise(0, 6);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double v = 128 + 60 * std::sin(x * 0.2) * std::cos(y * 0.15) + noise(random);
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = p[1] = p[2] = uint8_t(std::clamp(v, 0.0, 255.0));
      p[3] = 255;
    }
  return rgba;
}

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
  MergeDone done = mergeMain(taskOf(3, out.string()), [&](double p) { progress.push_back(p); }, {});

  EXPECT_EQ(done.width, 96);
  EXPECT_EQ(done.height, 64);
  EXPECT_EQ(done.used, 3);
  EXPECT_FALSE(done.fused);
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(done.bytes, int64_t(std::filesystem::file_size(out)));
  ASSERT_TRUE(done.tonePreview);
  EXPECT_EQ(media::sniffImageFormat(*done.tonePreview), media::ImageFormat::jpeg);
  for (double p : progress) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }

  std::ifstream in(out, std::ios::binary);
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
  const Case cases[] = {
      {"a full disk", "/dev/full", 0, "file", true},
      {"a folder that is not there", (dir / "gone" / "x.jpg").string(), 0, "file", false},
      {"a reference beyond the frames", (dir / "x.jpg").string(), 5, "MergeArgumentError", false},
  };
  for (const Case& c : cases) {
    media::MergeTask task = taskOf(2, c.path);
    task.referenceIndex = c.reference;
    try {
      mergeMain(std::move(task), {}, {});
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const MergeFailed& failure) {
      EXPECT_EQ(failure.reason(), c.reason) << c.name;
      EXPECT_EQ(failure.diskFull(), c.diskFull) << c.name;
    }
  }
}

}  // namespace ombrel::bursts::worker_test
