#include "features/people/scan/face_ids.h"

#include <gtest/gtest.h>

namespace ombrel::people {
namespace {

TEST(FaceIds, IdsEncodeTheBoxInThousandths) {
  EXPECT_EQ(faceIdFor("f", {0.1234, 0.0005, 0.5, 1.0}), "f/123,1,500,1000");
  auto box = boxOfFaceId("f/123,1,500,1000");
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->x, 0.123);
  EXPECT_DOUBLE_EQ(box->h, 1.0);
  for (const char* bad : {"f", "f/1,2,3", "f/1,2,3,4,5", "f/1,2,,4", "f/a,2,3,4", "f/1,2,3,4x"})
    EXPECT_FALSE(boxOfFaceId(bad)) << bad;
}

TEST(FaceIds, ARescannedFaceKeepsAnAssignedIdOnlyAboveHalfOverlap) {
  // A 0.4-wide square shifted so that it overlaps the old one by 0.6, then by exactly 0.5.
  FaceBox old{0.0, 0.0, 0.4, 0.4};
  std::string oldId = faceIdFor("f", old);
  // IoU of two equal squares sharing a strip of width s: s / (0.8 - s).
  FaceBox sixTenths{0.4 - 0.3, 0.0, 0.4, 0.4};   // s = 0.3: 0.3 / 0.5 = 0.6
  FaceBox half{0.4 - 0.8 / 3.0, 0.0, 0.4, 0.4};  // s = 0.8/3: exactly 0.5
  EXPECT_EQ(chooseFaceId("f", sixTenths, {"f/bad", oldId}), oldId);
  EXPECT_EQ(chooseFaceId("f", half, {oldId}), faceIdFor("f", half));
  // The largest overlap wins; the first on a tie.
  std::string closer = faceIdFor("f", {0.05, 0.0, 0.4, 0.4});
  EXPECT_EQ(chooseFaceId("f", sixTenths, {oldId, closer}), closer);
  EXPECT_EQ(chooseFaceId("f", old, {oldId, oldId + ""}), oldId);
}

}  // namespace
}  // namespace ombrel::people
