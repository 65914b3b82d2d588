/*
 * Sends a staged photo with a merge sidecar through the upload pipeline and reads the stored
 * metadata back. The mark, capture time, zone, latitude and tags must be those of the sidecar.
 */
#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/bursts/merge/burst_merge_mark.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::bursts::merged_upload_test {

// The upload of a staged merged photo lays the .merge file over what the JPEG says.
TEST(MergedUpload, TheStoredMetadataCarriesTheMarkAndTheReferencesFacts) {
  testing::PipelineRig rig;
  const auto photo = rig.inbox / "slot-merge" / "IMG_1-merged.jpg";
  testing::writeFile(photo, testing::testJpeg(320, 240, 7));
  StagedMerge merge;
  merge.mark = BurstMergeMark{{"a", "b", "c"}, "b", 3, false}.toJson();
  merge.ms = 1'650'000'000'000;
  // A negative offset, so that a lost sign would show.
  merge.tz = -120;
  merge.source = media::CaptureSource::exif;
  merge.lat = 45.5;
  merge.lon = 6.25;
  merge.tags = {"Alps"};
  // The sidecar has to lie beside the photo before the row is uploaded, as the pipeline finds it
  // from there.
  writeMergeSidecar(merge, photo.string());

  auto result = rig.pipeline()->uploadRow(rig.queue(photo, "staged_file", true));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  // The id is needed to look up the stored metadata, so the test stops here without one.
  ASSERT_TRUE(result.fileId);
  const Json meta = rig.storedMetadata(*result.fileId);
  EXPECT_EQ(meta["ext"]["burstMerge"], merge.mark);
  EXPECT_EQ(meta["captureMs"], merge.ms);
  EXPECT_EQ(meta["tzOffsetMin"], -120);
  EXPECT_EQ(meta["lat"], 45.5);
  EXPECT_EQ(meta["tags"], Json::array({"Alps"}));
  // The reader takes metadata as text, hence the dump, and has to find the mark where the upload
  // put it.
  EXPECT_EQ(burstMergeMarkOfMeta(meta.dump())->ref, "b");
}

}  // namespace ombrel::bursts::merged_upload_test
