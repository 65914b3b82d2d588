/*
 * Runs the fixture library and the burst channel against small manifests written to a temporary
 * folder. FixtureRig supplies the folder, a fake clock and a count of the copies left behind, and
 * its open() lays out the files before building the library. The tests cover the Live flag and
 * size, stalled downloads, clips of the wrong type, hidden burst frames and the chunking of burst
 * requests.
 */
#include "features/apple_photos/library/fixture_photo_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::apple_photos::fixture_test {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A JPEG's and a QuickTime file's first bytes are all the type check reads.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
// The literal is split because 'f' is a hex digit and would otherwise join the \x14 escape. The
// explicit length of 12 keeps the leading zero bytes, at which a plain C string would end.
const std::string kMov = std::string(
                             "\0\0\0\x14"
                             "ftypqt  ",
                             12) +
                         std::string(60, 'm');

struct FixtureRig {
  testing::TempDir dir;
  testing::FakeClock clock;
  // Built from `dir`, so it must stay declared after it.
  fs::path temp = dir.path() / "tmp";

  // The library keeps a reference to `clock`, so the rig has to outlive what this returns.
  FixturePhotoLibrary open(const std::string& manifest) {
    fs::create_directories(temp);
    writeBytes(dir.path() / "lib/manifest.json", manifest);
    writeBytes(dir.path() / "lib/p1.jpg", kJpeg);
    writeBytes(dir.path() / "lib/p1.mov", kMov);
    writeBytes(dir.path() / "lib/still.mov", kJpeg);
    return FixturePhotoLibrary(dir.path() / "lib", temp, clock);
  }
  size_t copiesLeft() const {
    size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp))
      n += entry.is_regular_file();
    return n;
  }
};

TEST(FixturePhotoLibrary, LiveFlagsFollowTheSystemVersionAndOrientationSwapsTheSize) {
  const std::string items =
      R"("items": [{"id": "p1", "live": true, "width": 4000, "height": 3000, "orientation": 90}])";
  // 13.6 lies below the limit of macOS 14 and 14.0 on it, so the same Live entry changes its flag
  // between the two runs.
  for (const auto& [os, live] : std::vector<std::pair<std::string, bool>>{{"13.6", false}, {"14.0", true}}) {
    FixtureRig rig;
    auto library = rig.open(R"({"os": ")" + os + R"(", )" + items + "}");
    auto asset = library.page(std::nullopt, 0).at(0);
    EXPECT_EQ(asset.isLive, live) << os;
    EXPECT_EQ(asset.width, 3000);
    EXPECT_EQ(asset.height, 4000);
  }
}

TEST(FixturePhotoLibrary, ADownloadReportingEachMinuteForAnHourDoesNotStallButFiveSilentMinutesDo) {
  FixtureRig rig;
  std::string gaps = "60000";
  for (int i = 1; i < 60; ++i)
    gaps += ",60000";
  // p1 gets 60 gaps of 60000 ms, an hour in all, yet each gap is below the 300000 ms stall limit
  // that a report renews. p2 reports once and then goes silent.
  auto library = rig.open(R"({"items": [
      {"id": "p1", "file": "p1.jpg", "icloud": ["main"], "progressGapsMs": [)" +
                          gaps + R"(]},
      {"id": "p2", "file": "p1.jpg", "icloud": ["main"], "progressGapsMs": [60000], "stalls": true}]})");
  std::vector<double> reports;
  const int64_t start = rig.clock.nowMs();
  auto fetched = library.fetch("p1", PhotoPart::main, [&](double f) { reports.push_back(f); });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(reports.size(), 60u);
  EXPECT_EQ(rig.clock.nowMs() - start, 3'600'000);
  fetched->release();
  EXPECT_THROW(library.fetch("p2", PhotoPart::main, [](double) {}), PhotoFetchFailed);
  EXPECT_EQ(library.cancelledReads, std::vector<std::string>{"p2"});
  EXPECT_EQ(rig.copiesLeft(), 0u);
}

TEST(FixturePhotoLibrary, AClipThatIsAStillFailsAndLeavesNoCopy) {
  FixtureRig rig;
  auto library = rig.open(R"({"items": [{"id": "p1", "live": true, "file": "p1.jpg", "clip": "still.mov"},
                                        {"id": "p2", "live": true, "file": "p1.jpg", "clip": "p1.mov"}]})");
  EXPECT_THROW(library.fetch("p1", PhotoPart::liveClip, nullptr), PhotoFetchFailed);
  EXPECT_EQ(rig.copiesLeft(), 0u);
  auto clip = library.fetch("p2", PhotoPart::liveClip, nullptr);
  ASSERT_TRUE(clip);
  EXPECT_EQ(rig.copiesLeft(), 1u);
  clip->release();
  EXPECT_EQ(rig.copiesLeft(), 0u);
}

TEST(FixturePhotoLibrary, HiddenBurstFramesAreFoundThroughTheChannelAndNothingWithoutAHandler) {
  FixtureRig rig;
  // The manifest marks b1 as live, but parseBurstDescription reads no Live flag, so b1 must come
  // back as a still.
  auto library = rig.open(R"({"items": [{"id": "b0", "live": true}],
      "bursts": {"b0": [{"id": "b1", "createdMs": 5, "live": true}, {"id": "b2", "createdMs": 6}]}})");
  auto frames = library.bursts().frames({"b0", "x"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames["b0"].size(), 2u);
  auto hidden = library.asset("b1");
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->isLive);
  EXPECT_TRUE(library.isLocal("b1", PhotoPart::main));
  EXPECT_FALSE(library.isLocal("b1", PhotoPart::liveClip));

  // From here the host has no handler, so b1 can no longer be found, though the manifest still
  // names it.
  library.setBurstChannel([](const std::string&, const Json&) -> Json { throw BurstHandlerMissing(); });
  EXPECT_TRUE(library.bursts().frames({"b0"}).empty());
  EXPECT_FALSE(library.asset("b1"));
  EXPECT_FALSE(library.isLocal("b1", PhotoPart::main));
}

TEST(PhotoBursts, FramesAreAskedInChunksOf500AndAnErrorKeepsWhatCameBefore) {
  std::vector<size_t> asked;
  PhotoBursts bursts([&](const std::string&, const Json& arguments) -> Json {
    asked.push_back(arguments.at("ids").size());
    // The third call, for the last 300 ids, fails; the two results before it must survive.
    if (asked.size() == 3) throw BurstChannelError("failed", "host gone");
    Json reply = Json::object();
    reply[arguments.at("ids").at(0).get<std::string>()] = Json::parse(R"([{"id": "f", "createdMs": 1}])");
    return reply;
  });
  std::vector<std::string> ids;
  for (int i = 0; i < 1300; ++i)
    ids.push_back("id" + std::to_string(i));
  auto frames = bursts.frames(ids);
  EXPECT_EQ(asked, (std::vector<size_t>{500, 500, 300}));
  EXPECT_EQ(frames.size(), 2u);
}

}  // namespace ombrel::apple_photos::fixture_test
