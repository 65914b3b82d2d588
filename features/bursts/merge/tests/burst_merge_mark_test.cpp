/*
 * Checks the sidecar that travels with a staged merged photo. One sample is written beside a
 * picture path, compared with the expected JSON text, then read back through that same picture
 * path and compared field by field. The other cases look at the JSON of a merge without its
 * optional values, and at the exception raised when the target folder does not exist.
 */
#include "features/bursts/merge/burst_merge_mark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "features/bursts/merge/burst_merge_worker.h"
#include "testing/src/temp_dir.h"

namespace ombrel::bursts::sidecar_test {

StagedMerge sampleMerge() {
  StagedMerge merge;
  merge.mark = BurstMergeMark{{"a", "b", "c"}, "b", 3, true}.toJson();
  merge.ms = 1'700'000'000'123;
  merge.tz = 120;
  merge.source = media::CaptureSource::exif;
  // Both coordinates are exact in binary, so their JSON text is short and plain equality holds
  // after the round trip.
  merge.lat = 48.5;
  merge.lon = -2.25;
  merge.tags = {"Trip", "Sea"};
  merge.albums = {"al1", "al2"};
  // The keys are not in alphabetical order, and the expected text below has them in this order, so
  // the JSON type has to keep insertion order.
  merge.patch = Json{{"quarterTurns", 1}, {"caption", "At sea"}};
  return merge;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MergeSidecar, IsWrittenInTheFilesOrderAndReadBackByTheStagedSource) {
  testing::TempDir slot;
  const auto staged = slot / "IMG_1-merged.jpg";
  writeMergeSidecar(sampleMerge(), staged.string());

  // The sidecar is named ".merge" in the picture's folder, without the picture's own name in it,
  // so a folder has room for one.
  EXPECT_EQ(readText(slot / ".merge"),
            R"({"v":1,"mark":{"v":1,"frames":["a","b","c"],"ref":"b","used":3,"fused":true},)"
            R"("ms":1700000000123,"tz":120,"source":"exif","lat":48.5,"lon":-2.25,"tags":["Trip","Sea"],)"
            R"("albums":["al1","al2"],"patch":{"quarterTurns":1,"caption":"At sea"}})");

  auto back = readStagedMerge(staged.string());
  ASSERT_TRUE(back);
  const StagedMerge expected = sampleMerge();
  EXPECT_EQ(back->mark, expected.mark);
  EXPECT_EQ(back->ms, expected.ms);
  EXPECT_EQ(back->tz, expected.tz);
  EXPECT_EQ(back->source, expected.source);
  EXPECT_EQ(back->lat, expected.lat);
  EXPECT_EQ(back->lon, expected.lon);
  EXPECT_EQ(back->tags, expected.tags);
  EXPECT_EQ(back->albums, expected.albums);
  EXPECT_EQ(back->patch, expected.patch);
}

TEST(MergeSidecar, LeavesOutWhatIsAbsent) {
  StagedMerge bare;
  bare.mark = BurstMergeMark{{"a", "b"}, "a", 2, false}.toJson();
  bare.ms = 5;
  bare.source = media::CaptureSource::exif;
  // An unset zone, unset coordinates and a false fused flag drop their keys, while empty lists and
  // an empty patch are still written.
  EXPECT_EQ(compactJson(mergeSidecarJson(bare)),
            R"({"v":1,"mark":{"v":1,"frames":["a","b"],"ref":"a","used":2},"ms":5,"source":"exif",)"
            R"("tags":[],"albums":[],"patch":{}})");
}

TEST(MergeSidecar, AFolderThatIsGoneFailsAsAFileError) {
  testing::TempDir dir;
  try {
    writeMergeSidecar(sampleMerge(), (dir / "gone" / "x.jpg").string());
    ADD_FAILURE() << "no failure";
  } catch (const MergeFailed& failure) {
    EXPECT_EQ(failure.reason(), "file");
    EXPECT_FALSE(failure.diskFull());
  }
}

}  // namespace ombrel::bursts::sidecar_test
