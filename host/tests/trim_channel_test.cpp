#include "host/trim_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/tests/core_test_support.h"
#include "features/library/actions/video_trim.h"
#include "host/tests/channel_call.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using library::TrimFailed;

class TrimChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
        "sine=sample_rate=22050 "
        "-t 4 -c:v mpeg4 -g 5 -c:a pcm_s16le '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::create_directories(folder);
  }
  std::string failureOf(const std::string& name, library::TrimRange range) {
    try {
      testing::await(library::trimVideo(registry, clip, folder, name, range));
    } catch (const TrimFailed& failed) {
      return failed.message();
    }
    return "";
  }

  testing::TempDir temp;
  fs::path clip = temp / "clip.avi";
  fs::path folder = temp / "trimmed";
  ChannelRegistry registry;
  TrimChannel channel{registry};
};

TEST_F(TrimChannelTest, TheAppsTrimCutsThroughTheHostAndTellsWhyNot) {
  const fs::path written =
      testing::await(library::trimVideo(registry, clip, folder, "clip.avi", {1000, 2500}));
  EXPECT_EQ(written, folder / "clip.avi");
  EXPECT_GT(fs::file_size(written), 0u);
  EXPECT_LT(fs::file_size(written), fs::file_size(clip));
  EXPECT_EQ(failureOf("clip.mp4", {0, 1000}), "This video cannot be cut without encoding it again.");
  EXPECT_EQ(failureOf("late.avi", {60'000, 61'000}), "The video could not be trimmed.");
  EXPECT_FALSE(fs::exists(folder / "late.avi"));
  EXPECT_EQ(testing::callHost(registry, "trim", "trim", ChannelMap{{"source", "relative.avi"}}).error()->code,
            "bad_arguments");
  EXPECT_TRUE(testing::callHost(registry, "trim", "frames", ChannelMap{}).isNotImplemented());
}

TEST(TrimWithoutHost, AMissingChannelNeedsARebuild) {
  ChannelRegistry registry;
  try {
    testing::await(library::trimVideo(registry, "/a.mp4", "/tmp", "a.mp4", {0, 1000}));
    FAIL() << "no host";
  } catch (const TrimFailed& failed) {
    EXPECT_EQ(failed.message(), "Needs a full rebuild");
  }
}

}  // namespace
}  // namespace ombrel
