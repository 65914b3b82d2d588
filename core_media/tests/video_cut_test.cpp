/*
 * Cuts short clips with cutVideo and judges the results by reading the written files back through
 * libavformat. The fixture makes the source clips with the ffmpeg program in a temporary directory
 * and skips the tests where that program is not installed. Failing cuts are checked twice, by the
 * type of the exception and by what is on the disk afterwards.
 */
#include "core_media/src/video_cut.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

namespace fs = std::filesystem;

struct ClipFacts {
  unsigned streams = 0;
  double seconds = 0;
};

// What a probe of the written file finds: its streams and its length.
ClipFacts probeClip(const fs::path& path) {
  AVFormatContext* context = nullptr;
  ClipFacts facts;
  // A failed open leaves no context to close, so the zero facts can be returned straight away.
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return facts;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    facts.streams = context->nb_streams;
    // The duration counts in units of AV_TIME_BASE, a million to the second, so 2,000,000 gives
    // 2.0. An unknown duration is negative and becomes 0.
    facts.seconds = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0;
  }
  avformat_close_input(&context);
  return facts;
}

class VideoCutTest : public ::testing::Test {
 protected:
  // A six-second clip with pictures and sound, a key frame every half second.
  fs::path clip(const std::string& name, const std::string& audio) {
    const fs::path path = dir / name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
        "sine=frequency=440:sample_rate=22050 -t 6 -c:v mpeg4 -g 5 -c:a " +
        audio + " '" + path.string() + "'";
    // A failed command gives an empty path, which the tests must check before they cut.
    if (std::system(command.c_str()) != 0) return {};
    return path;
  }
  void SetUp() override {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  }
  ombrel::testing::TempDir dir;
};

TEST_F(VideoCutTest, AStretchIsCopiedIntoTheTargetsContainerWithItsStreams) {
  struct Case {
    std::string source;
    std::string audio;
    std::string target;
  } cases[] = {
      {"a.mp4", "aac", "cut.mp4"},       {"b.mov", "aac", "cut.mov"},          {"c.m4v", "aac", "cut.m4v"},
      {"d.avi", "pcm_s16le", "cut.avi"}, {"e.mov", "aac", "cut-from-mov.mp4"},
  };
  for (const auto& c : cases) {
    const fs::path source = clip(c.source, c.audio);
    ASSERT_FALSE(source.empty()) << c.source;
    const fs::path target = dir / c.target;
    // Picture 20 of the source starts at 2000 ms and is a key frame, being a multiple of 5. The
    // length bounds below still leave room around the two seconds asked for.
    cutVideo(source, target, 2000, 4000);
    const ClipFacts facts = probeClip(target);
    EXPECT_EQ(facts.streams, 2u) << c.target;
    EXPECT_GE(facts.seconds, 1.9) << c.target;
    EXPECT_LE(facts.seconds, 2.7) << c.target;
    EXPECT_LT(fs::file_size(target), fs::file_size(source)) << c.target;
  }
}

TEST_F(VideoCutTest, StreamsThatDoNotFitAndBadInputLeaveNothingBehind) {
  const fs::path avi = clip("pcm.avi", "pcm_s16le");
  ASSERT_FALSE(avi.empty());
  EXPECT_THROW(cutVideo(avi, dir / "pcm.mp4", 1000, 2000), CutUnsupported);
  EXPECT_FALSE(fs::exists(dir / "pcm.mp4"));
  EXPECT_THROW(cutVideo(avi, dir / "pcm.unknownext", 1000, 2000), CutUnsupported);

  std::ofstream(dir / "broken.mp4") << "not a video at all";
  EXPECT_THROW(cutVideo(dir / "broken.mp4", dir / "out.mp4", 0, 1000), CutFailed);
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  // The start, 60 seconds, lies far beyond the six seconds of the clip.
  EXPECT_THROW(cutVideo(avi, dir / "late.avi", 60'000, 61'000), CutFailed) << "past the end";
  EXPECT_FALSE(fs::exists(dir / "late.avi"));
  EXPECT_THROW(cutVideo(avi, dir / "empty.avi", 2000, 2000), std::invalid_argument);
  // An existing file is never overwritten.
  std::ofstream(dir / "taken.avi") << "mine";
  EXPECT_THROW(cutVideo(avi, dir / "taken.avi", 0, 1000), CutFailed);
  // The exception alone would not show that the file kept its content, so it is read back.
  std::ifstream in(dir / "taken.avi");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
}

}  // namespace
}  // namespace ombrel::media
