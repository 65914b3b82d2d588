/*
 * Cuts a generated clip and takes stills from it through the host's trim channel. SetUp makes the
 * clip with ffmpeg, and the fixture's registry joins the app's trimVideo to the TrimChannel.
 * Trimming is mostly tested through that app function, so its user-facing messages are covered
 * too, while frames are asked for with raw channel calls by framesFrom and unpacked by stripOf.
 * The last test leaves the host side out.
 */
#include "host/trim_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <QImage>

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
  // Without ffmpeg the tests of this fixture are skipped, not failed. The clip runs 4 seconds at
  // 10 frames a second, 160x120, with sound. "-g 5" puts a key frame at least every half second,
  // which gives a cut without re-encoding close places to start.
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
  // Returns the message of a failed trim, or an empty string when the trim succeeds. An exception
  // of another type passes through and fails the test.
  std::string failureOf(const std::string& name, library::TrimRange range) {
    try {
      testing::await(library::trimVideo(registry, clip, folder, name, range));
    } catch (const TrimFailed& failed) {
      return failed.message();
    }
    return "";
  }

  testing::TempDir temp;
  // The paths are built from temp, so temp has to be declared first. The same holds for registry
  // and channel.
  fs::path clip = temp / "clip.avi";
  fs::path folder = temp / "trimmed";
  ChannelRegistry registry;
  TrimChannel channel{registry};
};

TEST_F(TrimChannelTest, TheAppsTrimCutsThroughTheHostAndTellsWhyNot) {
  // Keeps 1.5 of the 4 seconds, hence a file that is smaller than the source but not empty.
  const fs::path written =
      testing::await(library::trimVideo(registry, clip, folder, "clip.avi", {1000, 2500}));
  EXPECT_EQ(written, folder / "clip.avi");
  EXPECT_GT(fs::file_size(written), 0u);
  EXPECT_LT(fs::file_size(written), fs::file_size(clip));
  // An .mp4 name for the .avi source gets its own explanation. A range starting at 60 seconds, far
  // past the end of the clip, gets the general message.
  EXPECT_EQ(failureOf("clip.mp4", {0, 1000}), "This video cannot be cut without encoding it again.");
  EXPECT_EQ(failureOf("late.avi", {60'000, 61'000}), "The video could not be trimmed.");
  // The failed trim leaves no file behind under the requested name.
  EXPECT_FALSE(fs::exists(folder / "late.avi"));
  EXPECT_EQ(testing::callHost(registry, "trim", "trim", ChannelMap{{"source", "relative.avi"}}).error()->code,
            "arguments");
  EXPECT_TRUE(testing::callHost(registry, "trim", "export", ChannelMap{}).isNotImplemented());
}

// Asks the host for frames with time to spare: a loaded machine decodes slowly under the sanitizers.
ChannelReply framesFrom(ChannelRegistry& registry, ChannelMap arguments) {
  std::optional<ChannelReply> reply;
  registry.send(ChannelSide::Host, channelName("trim"), MethodCall{"frames", std::move(arguments)},
                [&](const ChannelReply& answer) { reply = answer; });
  // When the wait runs out, an error reply is returned, so a missing answer fails the calling test
  // and does not hang it.
  if (!testing::spinUntil([&] { return reply.has_value(); }, 120'000))
    return ChannelReply::error("no answer");
  return *reply;
}

// The pictures of a "frames" answer; none when it is no list of images.
std::optional<std::vector<QImage>> stripOf(const ChannelReply& reply) {
  // Keeps two outcomes apart: nullopt for an error or a malformed answer, an empty vector for a
  // valid answer without pictures.
  const ChannelList* list = reply.isSuccess() ? reply.value().list() : nullptr;
  if (!list) return std::nullopt;
  std::vector<QImage> images;
  for (const auto& value : *list) {
    const Bytes* bytes = value.bytes();
    if (!bytes) return std::nullopt;
    // Bytes that are not a JPEG give a null image here, which the caller checks for.
    images.push_back(QImage::fromData(bytes->data(), static_cast<int>(bytes->size()), "JPEG"));
  }
  return images;
}

TEST_F(TrimChannelTest, FramesAreSmallStillsSpreadOverTheVideo) {
  struct Case {
    int64_t count;
    double height;
    size_t frames;
    QSize size;
  };
  // The stills keep the clip's 4:3 shape. A height of 30.5 is rounded up to 31, and 31 * 160 / 120
  // = 41.3 gives the width of 41. The last case asks for 64 stills, more than the clip has frames.
  for (const Case& c :
       {Case{10, 120, 10, {160, 120}}, Case{4, 60, 4, {80, 60}}, Case{64, 30.5, 40, {41, 31}}}) {
    auto strip = stripOf(
        framesFrom(registry, ChannelMap{{"path", clip.string()}, {"count", c.count}, {"height", c.height}}));
    ASSERT_TRUE(strip) << c.count;
    // A 4-second clip at 10 frames a second has 40 frames to give.
    EXPECT_GE(strip->size(), std::min<size_t>(c.frames, 40) - 1) << c.count;
    // Together with the check above, 10 requested stills may come back as 9 or 10, and 64 as 39 to
    // 64.
    EXPECT_LE(strip->size(), size_t(c.count));
    for (const auto& image : *strip) {
      ASSERT_FALSE(image.isNull());
      EXPECT_LE(image.height(), std::ceil(c.height));
      EXPECT_LE(image.width(), 4 * std::ceil(c.height));
      EXPECT_EQ(image.size(), c.size);
    }
  }
  auto tenths =
      stripOf(framesFrom(registry, ChannelMap{{"path", clip.string()}, {"count", 2}, {"height", 120.0}}));
  ASSERT_TRUE(tenths && tenths->size() == 2u);
  // QImage compares pixels, and the test picture changes as it plays, so equal stills would mean
  // the same moment was taken twice.
  EXPECT_NE(tenths->front(), tenths->back()) << "frames are taken at different times";
}

TEST_F(TrimChannelTest, FramesOfWhatDoesNotPlayAreNoneAndBadArgumentsAreRefused) {
  const fs::path broken = temp / "broken.mp4";
  std::ofstream(broken) << "this is no video at all";
  // A file of plain text, a missing file and a folder all answer with success and an empty list,
  // not with an error.
  for (const fs::path& path : {broken, temp / "missing.mp4", temp.path()}) {
    auto strip =
        stripOf(framesFrom(registry, ChannelMap{{"path", path.string()}, {"count", 10}, {"height", 120}}));
    ASSERT_TRUE(strip) << path;
    EXPECT_TRUE(strip->empty()) << path;
  }
  // Counts of 0 and 65 lie just outside the range, as 64 is accepted above. The others have a zero
  // height, a height given as text, no height, a relative path and no path.
  const std::vector<ChannelMap> refused{
      ChannelMap{{"path", clip.string()}, {"count", 0}, {"height", 120}},
      ChannelMap{{"path", clip.string()}, {"count", 65}, {"height", 120}},
      ChannelMap{{"path", clip.string()}, {"count", 10}, {"height", 0}},
      ChannelMap{{"path", clip.string()}, {"count", 10}, {"height", "120"}},
      ChannelMap{{"path", clip.string()}, {"count", 10}},
      ChannelMap{{"path", "clip.avi"}, {"count", 10}, {"height", 120}},
      ChannelMap{{"count", 10}, {"height", 120}},
  };
  for (const auto& arguments : refused) {
    const ChannelReply reply = framesFrom(registry, arguments);
    ASSERT_TRUE(reply.error()) << ChannelValue(arguments).debugString();
    EXPECT_EQ(reply.error()->code, "arguments");
  }
}

TEST(TrimWithoutHost, AMissingChannelNeedsARebuild) {
  // No TrimChannel is attached to this registry, so the call finds nobody to answer and the paths
  // are never opened.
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
