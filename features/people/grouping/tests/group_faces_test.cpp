#include "features/people/grouping/group_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "features/people/engine/face_errors.h"
#include "features/people/grouping/face_rows.h"
#include "features/people/grouping/group_scores.h"

namespace ombrel::people {
namespace {

const GroupRest kNoRest = [] {};

struct FaceSpec {
  std::vector<float> vector;
  float quality = 1;
  int32_t file = 0;
  int32_t label = -1;
};

FaceGroupInput inputOf(const std::vector<FaceSpec>& faces) {
  FaceGroupInput input;
  input.dims = faces.empty() ? 4 : static_cast<int>(faces[0].vector.size());
  for (const auto& f : faces) {
    input.vectors.insert(input.vectors.end(), f.vector.begin(), f.vector.end());
    input.qualities.push_back(f.quality);
    input.files.push_back(f.file);
    input.labels.push_back(f.label);
  }
  return input;
}

// A unit vector of `dims` values: `along` on axis 0 and the rest on axis `axis`.
std::vector<float> towards(double along, int axis, int dims = 16) {
  std::vector<float> v(static_cast<size_t>(dims), 0.0f);
  v[0] = static_cast<float>(along);
  v[static_cast<size_t>(axis)] += static_cast<float>(std::sqrt(1 - along * along));
  return v;
}

std::vector<float> axis(int a, int dims = 16) {
  std::vector<float> v(static_cast<size_t>(dims), 0.0f);
  v[static_cast<size_t>(a)] = 1;
  return v;
}

TEST(GroupFaces, NoFacesAndNoEligibleFaces) {
  EXPECT_TRUE(groupFaces(inputOf({}), kNoRest).empty());
  // Low-quality faces alone: no group to attach to.
  auto result = groupFaces(inputOf({{axis(1), 0.2f, 0}, {axis(1), 0.3f, 1}}), kNoRest);
  EXPECT_EQ(result, (std::vector<int32_t>{0, 0}));
}

TEST(GroupFaces, FacesOfOneFileStayApartAndLabelsTogether) {
  // Two near-identical good faces of one photo: two groups of one.
  EXPECT_EQ(groupFaces(inputOf({{axis(1), 1, 4}, {towards(0.01, 1), 1, 4}}), kNoRest),
            (std::vector<int32_t>{1, 2}));
  // Two faces of label 0 in one photo, nothing alike: one group, numbered ~0.
  EXPECT_EQ(groupFaces(inputOf({{axis(1), 1, 4, 0}, {axis(2), 1, 4, 0}}), kNoRest),
            (std::vector<int32_t>{-1, -1}));
  // Labels 0 and 1 never share a group, however alike; a free face between them joins one of them.
  auto result = groupFaces(
      inputOf({{axis(0), 1, 0, 0}, {axis(0), 1, 1, 1}, {towards(0.999, 2), 1, 2}, {axis(3), 1, 3}}), kNoRest);
  EXPECT_EQ(result[0], -1);
  EXPECT_EQ(result[1], -2);
  EXPECT_TRUE(result[2] == -1 || result[2] == -2) << result[2];
  EXPECT_EQ(result[3], 1);  // a single good face is a group of its own
}

TEST(GroupFaces, IdentitiesAreFoundAndNumberedByTheirFirstFace) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 0.05f);
  const int dims = 32, identities = 6, perIdentity = 8;
  std::vector<std::vector<float>> centres;
  for (int c = 0; c < identities; ++c)
    centres.push_back(axis(c, dims));
  std::vector<FaceSpec> faces;
  std::vector<int> identityOf;
  int32_t file = 0;
  for (int f = 0; f < perIdentity; ++f) {
    for (int c = identities - 1; c >= 0; --c) {
      auto v = centres[static_cast<size_t>(c)];
      for (auto& x : v)
        x += noise(random);
      double norm = 0;
      for (float x : v)
        norm += static_cast<double>(x) * x;
      for (auto& x : v)
        x = static_cast<float>(x / std::sqrt(norm));
      // Every fourth face is of low quality and waits to be attached.
      faces.push_back({v, f % 4 == 3 ? 0.3f : 0.9f, file++});
      identityOf.push_back(c);
    }
  }
  auto result = groupFaces(inputOf(faces), kNoRest);
  for (size_t i = 0; i < faces.size(); ++i) {
    // Identities appear in reverse order, so identity c is group identities - c.
    EXPECT_EQ(result[i], identities - identityOf[i]) << i;
  }
}

TEST(GroupFaces, TenthNeighbourKeepsItsPlaceAgainstAnEqualEleventh) {
  std::vector<FaceSpec> faces = {{axis(0), 1, 0}};
  const double along[] = {0.9, 0.89, 0.88, 0.87, 0.86, 0.85, 0.84, 0.83, 0.82, 0.6, 0.6};
  for (int i = 0; i < 11; ++i)
    faces.push_back({towards(along[i], i + 1), 1, i + 1});
  auto input = inputOf(faces);
  std::vector<uint8_t> eligible(faces.size(), 1);
  auto neighbours = findNeighbours(input, kNoRest, eligible);
  std::vector<int32_t> first(neighbours.ids.begin(), neighbours.ids.begin() + 10);
  EXPECT_EQ(first, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_FLOAT_EQ(neighbours.sims[9], 0.6f);
  // A strictly better latecomer takes the last place and moves up to where it belongs.
  faces.push_back({towards(0.865, 12, 16), 1, 12});
  neighbours = findNeighbours(inputOf(faces), kNoRest, std::vector<uint8_t>(faces.size(), 1));
  std::vector<int32_t> again(neighbours.ids.begin(), neighbours.ids.begin() + 10);
  EXPECT_EQ(again, (std::vector<int32_t>{1, 2, 3, 4, 12, 5, 6, 7, 8, 9}));
}

TEST(GroupFaces, EqualScoresMergeThePairOfLowestIndicesFirst) {
  // Pairwise 0.75 exactly; faces 0 and 2 share a file, so whichever pair merges first decides.
  const std::vector<float> u = {1, 0, 0, 0}, v = {0.75f, 0.5f, 0, 0}, w = {0.75f, 0.375f, 0, 0};
  EXPECT_EQ(groupFaces(inputOf({{u, 1, 0}, {v, 1, 1}, {w, 1, 0}}), kNoRest), (std::vector<int32_t>{1, 1, 2}));
}

TEST(GroupFaces, StoredBestScoreIsTheRoundedFloat) {
  // Face 1 meets faces 0 and 2 at one score that a float cannot hold. Rounded down, the later partner
  // (2) beats the stored copy; rounded up, it never does. Labels keep 0 and 2 apart.
  const float tiny = std::ldexp(1.0f, -30);
  const std::vector<float> one = {1, 1, 0, 0};
  struct Case {
    float sign;
    std::vector<int32_t> expected;
  };
  for (const auto& c : {Case{1, {-1, -2, -2}}, Case{-1, {-1, -1, -2}}}) {
    const std::vector<float> side = {0.75f, c.sign * tiny, 0, 0};
    auto result = groupFaces(inputOf({{side, 1, 0, 0}, {one, 1, 1}, {side, 1, 2, 1}}), kNoRest);
    EXPECT_EQ(result, c.expected) << c.sign;
  }
}

TEST(GroupFaces, LowQualityFacesJoinAClearGroupOfTwoOrMore) {
  // Group 1: faces 0 and 1 (along axis 1); group 2: face 2 alone (axis 2); face 3, low quality, sits
  // near both groups' direction; face 4 is near only the lone face.
  std::vector<FaceSpec> faces = {{axis(1), 1, 0},
                                 {towards(0.05, 1), 1, 1},
                                 {axis(2), 1, 2},
                                 {towards(0.1, 1), 0.2f, 3},
                                 {towards(0.05, 2), 0.2f, 4},
                                 {towards(0.1, 1), 0.2f, 0}};
  auto result = groupFaces(inputOf(faces), kNoRest);
  EXPECT_EQ(result[0], 1);
  EXPECT_EQ(result[1], 1);
  EXPECT_EQ(result[2], 2);
  EXPECT_EQ(result[3], 1);
  EXPECT_EQ(result[4], 0);  // a group of one is never joined by a low-quality face
  EXPECT_EQ(result[5], 0);  // its file is already in group 1
}

TEST(GroupFaces, LeftoversDoNotSeeOneAnother) {
  // Two low-quality faces of one file both join the group they match; they neither count as members
  // for each other nor keep each other out.
  std::vector<FaceSpec> faces = {
      {axis(1), 1, 0}, {towards(0.05, 1), 1, 1}, {towards(0.1, 1), 0.2f, 7}, {towards(0.08, 1), 0.2f, 7}};
  EXPECT_EQ(groupFaces(inputOf(faces), kNoRest), (std::vector<int32_t>{1, 1, 1, 1}));
  // Alone, two low-quality faces that match each other make no group.
  EXPECT_EQ(groupFaces(inputOf({{axis(1), 0.2f, 0}, {axis(1), 0.2f, 1}, {axis(2), 1, 2}}), kNoRest),
            (std::vector<int32_t>{0, 0, 1}));
}

TEST(GroupFaces, RestIsCalledEvery256RowsAndMayEndTheWork) {
  std::vector<FaceSpec> faces;
  for (int i = 0; i < 600; ++i)
    faces.push_back({axis(1 + i % 15), 1, i});
  auto input = inputOf(faces);
  int rests = 0;
  findNeighbours(
      input, [&] { ++rests; }, std::vector<uint8_t>(faces.size(), 1));
  EXPECT_EQ(rests, 2);
  struct Stop {};
  EXPECT_THROW(groupFaces(input, [] { throw Stop{}; }), Stop);
}

TEST(GroupFaces, InputsThatDisagreeAreRefused) {
  auto input = inputOf({{axis(1), 1, 0}, {axis(2), 1, 1}});
  auto shortVectors = input;
  shortVectors.vectors.pop_back();
  auto fewLabels = input;
  fewLabels.labels.pop_back();
  auto noDims = input;
  noDims.dims = 0;
  for (const auto& bad : {shortVectors, fewLabels, noDims})
    EXPECT_THROW(groupFaces(bad, kNoRest), FaceInputError);
  auto neighbours = findNeighbours(input, kNoRest, {1, 1});
  neighbours.ids[0] = 7;
  EXPECT_THROW(clusterFaces(input, neighbours, kNoRest), FaceInputError);
}

TEST(MatchRows, AgreesWithADoublePrecisionDotProduct) {
  std::mt19937 random(11);
  std::normal_distribution<float> normal(0, 1);
  for (int dims : {128, 20, 3}) {
    const int rows = 200;
    std::vector<float> flat(static_cast<size_t>(rows * dims));
    for (auto& x : flat)
      x = normal(random) / std::sqrt(static_cast<float>(dims));
    FaceRows faceRows(flat, dims);
    EXPECT_EQ(faceRows.stride(), (dims + 15) / 16 * 4);
    const double threshold = 0.1;
    for (int a = 0; a < rows; a += 37) {
      std::vector<int32_t> ids;
      std::vector<float> sims;
      matchRows(faceRows, a, 0, rows, threshold, ids, sims);
      std::vector<int32_t> expected;
      size_t at = 0;
      for (int b = 0; b < rows; ++b) {
        double dot = 0;
        for (int v = 0; v < dims; ++v)
          dot += static_cast<double>(flat[static_cast<size_t>(a * dims + v)]) *
                 flat[static_cast<size_t>(b * dims + v)];
        if (std::abs(dot - threshold) < 1e-5) continue;  // too close to call either way
        if (dot >= threshold) {
          expected.push_back(b);
          while (at < ids.size() && ids[at] < b)
            ++at;
          ASSERT_LT(at, ids.size());
          EXPECT_NEAR(sims[at], dot, 1e-5) << dims << " " << a << " " << b;
        }
      }
      std::vector<int32_t> found;
      for (int32_t id : ids) {
        double dot = 0;
        for (int v = 0; v < dims; ++v)
          dot += static_cast<double>(flat[static_cast<size_t>(a * dims + v)]) *
                 flat[static_cast<size_t>(id * dims + v)];
        if (std::abs(dot - threshold) >= 1e-5) found.push_back(id);
      }
      EXPECT_EQ(found, expected) << dims << " " << a;
    }
  }
}

TEST(GroupScores, PicksAClearLeaderOnly) {
  auto countOf = [](int64_t) { return int64_t{5}; };
  auto none = [](int64_t) { return false; };
  struct Case {
    double first, second;
    int64_t picked;
  };
  for (auto c : {Case{0.62, 0.58, 0}, Case{0.62, 0.56, 1}, Case{0.49, 0.1, 0}, Case{0.7, 0.7, 0}}) {
    GroupScores scores;
    for (int i = 0; i < 3; ++i) {
      scores.add(1, c.first);
      scores.add(2, c.second);
    }
    EXPECT_EQ(scores.pick(none, 2, countOf), c.picked) << c.first << " " << c.second;
  }
  // Top three kept: a fourth, larger value replaces the first smallest.
  GroupScores scores;
  for (double s : {0.3, 0.9, 0.3, 0.9})
    scores.add(4, s);
  EXPECT_EQ(scores.pick(none, 1, countOf), 4);  // (0.9 + 0.9 + 0.3) / 3 = 0.7
  // A group with fewer members than three is marked down by its own count; a lone qualifying group has
  // an unlimited lead; excluded and too-small groups do not count.
  GroupScores two;
  two.add(8, 0.6);
  EXPECT_EQ(two.pick(none, 1, [](int64_t) { return int64_t{2}; }), 0);  // 0.6 / 2
  EXPECT_EQ(two.pick(none, 1, [](int64_t) { return int64_t{1}; }), 8);
  EXPECT_EQ(two.pick([](int64_t g) { return g == 8; }, 1, [](int64_t) { return int64_t{1}; }), 0);
  EXPECT_EQ(two.pick(none, 2, [](int64_t) { return int64_t{1}; }), 0);
  two.clear();
  EXPECT_EQ(two.pick(none, 1, countOf), 0);
}

}  // namespace
}  // namespace ombrel::people
