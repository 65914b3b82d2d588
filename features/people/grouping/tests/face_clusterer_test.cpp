/*
 * Exercises FaceClusterer as pictures arrive one after another: faces are seeded or clustered, and
 * the ids, the count and the next id are checked. Vectors are built on chosen axes so that each
 * similarity can be read off the test. A clusterer keeps its state between calls, so the order of
 * the calls inside a test is part of what it checks.
 */
#include "features/people/grouping/face_clusterer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "features/people/engine/face_errors.h"

namespace ombrel::people {
namespace {

std::vector<float> clusterAxis(int a, int dims = 8) {
  std::vector<float> v(static_cast<size_t>(dims), 0.0f);
  v[static_cast<size_t>(a)] = 1;
  return v;
}

// Unit vector whose dot product with clusterAxis(0) is `along`. The axis must not be 0, as the
// last write would then replace `along`. Two such vectors on different axes also have a
// similarity, the product of their `along` values.
std::vector<float> clusterTowards(double along, int axis, int dims = 8) {
  auto v = clusterAxis(0, dims);
  v[0] = static_cast<float>(along);
  v[static_cast<size_t>(axis)] = static_cast<float>(std::sqrt(1 - along * along));
  return v;
}

using Ids = std::vector<std::optional<int64_t>>;

// The next id follows the largest magnitude, so the negative seed -12 counts as 12 and gives 13.
// After a reset, numbering starts at 1 again.
TEST(FaceClusterer, SeedsRaiseTheNextIdPastTheirMagnitudes) {
  FaceClusterer clusterer;
  clusterer.seed({3, -12}, {clusterAxis(1), clusterAxis(2)});
  EXPECT_EQ(clusterer.nextId(), 13);
  EXPECT_EQ(clusterer.count(), 2);
  clusterer.reset();
  EXPECT_EQ(clusterer.nextId(), 1);
  EXPECT_EQ(clusterer.count(), 0);
  EXPECT_EQ(clusterer.cluster({clusterAxis(3)}, {0.9}), (Ids{1}));
}

TEST(FaceClusterer, APictureWithoutFacesPlacesNothing) {
  FaceClusterer clusterer;
  EXPECT_TRUE(clusterer.cluster({}, {}).empty());
  EXPECT_EQ(clusterer.match(clusterAxis(1), {}, 1), 0);
  EXPECT_EQ(clusterer.nextId(), 1);
}

TEST(FaceClusterer, FacesOfOnePictureNeverShareAnId) {
  FaceClusterer clusterer;
  EXPECT_EQ(clusterer.cluster({clusterAxis(1), clusterAxis(1), clusterAxis(1)}, {0.9, 0.9, 0.2}),
            (Ids{1, 2, std::nullopt}));
  // The next picture's faces match clusters 1 and 2 equally: a tie is no clear match.
  EXPECT_EQ(clusterer.cluster({clusterAxis(1), clusterAxis(1)}, {0.9, 0.9}), (Ids{3, 4}));
  // Two faces of one picture that both match cluster 5 clearly: the second may not take it too.
  FaceClusterer seeded;
  // Two seeds under id 5, so that the cluster has the two members a low-quality face asks for.
  seeded.seed({5, 5}, {clusterAxis(2), clusterAxis(2)});
  // The first face takes 5. The weak second one is kept out by that, not by the cluster's size,
  // and gets no id; the good third one opens 6, the next after the seeds.
  EXPECT_EQ(seeded.cluster({clusterAxis(2), clusterAxis(2), clusterAxis(2)}, {0.9, 0.2, 0.9}),
            (Ids{5, std::nullopt, 6}));
}

TEST(FaceClusterer, WeakEvidenceOpensANewCluster) {
  // Cluster 7's faces at 0.9, 0.3 and 0.2 to the new face: (0.9 + 0.3) / 3 = 0.4.
  FaceClusterer clusterer;
  clusterer.seed({7, 7, 7}, {clusterTowards(0.9, 1), clusterTowards(0.3, 2), clusterTowards(0.2, 3)});
  EXPECT_EQ(clusterer.cluster({clusterAxis(0)}, {0.9}), (Ids{8}));
  // With a third close face the cluster is clear.
  FaceClusterer strong;
  // Here the mean is (0.9 + 0.8 + 0.7) / 3 = 0.8, well over the 0.5 needed.
  strong.seed({7, 7, 7}, {clusterTowards(0.9, 1), clusterTowards(0.8, 2), clusterTowards(0.7, 3)});
  EXPECT_EQ(strong.cluster({clusterAxis(0)}, {0.9}), (Ids{7}));
}

TEST(FaceClusterer, LowQualityFacesNeedAClusterOfTwo) {
  FaceClusterer clusterer;
  clusterer.seed({5}, {clusterAxis(1)});
  EXPECT_EQ(clusterer.cluster({clusterAxis(1)}, {0.3}), (Ids{std::nullopt}));
  EXPECT_EQ(clusterer.count(), 1);  // nothing stored for it
  // A good face may join a cluster of one. That makes it two, which is why the same weak face that
  // was turned away before is accepted in the next call.
  EXPECT_EQ(clusterer.cluster({clusterAxis(1)}, {0.6}), (Ids{5}));
  EXPECT_EQ(clusterer.cluster({clusterAxis(1)}, {0.3}), (Ids{5}));
  EXPECT_EQ(clusterer.count(), 3);
}

TEST(FaceClusterer, VectorsOfAnotherLengthAreRefusedAndChangeNothing) {
  FaceClusterer clusterer;
  clusterer.seed({1}, {{1, 0, 0, 0}});
  struct Case {
    const char* what;
    std::vector<std::vector<float>> vectors;
    std::vector<double> qualities;
  };
  const Case cases[] = {{"five values", {{1, 0, 0, 0, 0}}, {0.9}},
                        {"second of three", {{1, 0, 0, 0}, {1, 0, 0}}, {0.9, 0.9}},
                        {"empty", {{}}, {0.9}},
                        {"one quality short", {{1, 0, 0, 0}, {0, 1, 0, 0}}, {0.9}}};
  // The count and next id are checked after every refusal, since a batch whose second vector is
  // wrong must not leave its first one stored.
  for (const auto& c : cases) {
    EXPECT_THROW(clusterer.cluster(c.vectors, c.qualities), FaceInputError) << c.what;
    EXPECT_EQ(clusterer.count(), 1) << c.what;
    EXPECT_EQ(clusterer.nextId(), 2) << c.what;
  }
  EXPECT_THROW(clusterer.seed({2, 3}, {{1, 0, 0, 0}, {1, 0}}), FaceInputError);
  EXPECT_THROW(clusterer.seed({2}, {{1, 0, 0, 0}, {1, 0, 0, 0}}), FaceInputError);
  EXPECT_EQ(clusterer.count(), 1);
  // The seeded cluster still matches under its old id after all the refusals.
  EXPECT_EQ(clusterer.cluster({{1, 0, 0, 0}}, {0.9}), (Ids{1}));
  // A fresh clusterer takes the first length it is given, also after a reset.
  clusterer.reset();
  clusterer.seed({4}, {{1, 0, 0, 0, 0, 0}});
  EXPECT_EQ(clusterer.dims(), 6);
}

}  // namespace
}  // namespace ombrel::people
