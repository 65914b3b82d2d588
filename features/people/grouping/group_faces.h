#pragma once

// The batch grouping: every face of the library grouped from scratch by a neighbour search and merging
// under average linkage, faces of one file and different persons kept apart, and low-quality faces
// attached to the groups formed.

#include <cstdint>
#include <functional>
#include <vector>

namespace ombrel::people {

struct FaceGroupInput {
  std::vector<float> vectors;  // n rows of `dims` values
  int dims = 0;
  std::vector<float> qualities;
  std::vector<int32_t> files;   // faces with the same index come from the same file
  std::vector<int32_t> labels;  // -1 free, else the person the face must end up with
  int64_t count() const { return static_cast<int64_t>(qualities.size()); }
};

struct FaceNeighbours {
  int k = 10;
  std::vector<int32_t> ids;  // n × k, -1 for an empty slot
  std::vector<float> sims;   // n × k, each face's slots by descending similarity
};

// Called at the long loops' pause points (every 256 rows, after each merge pass); it may block to pause
// the work or throw to end it.
using GroupRest = std::function<void()>;

// One value per face: 0 no group, 1, 2, ... unnamed groups in the order of their lowest eligible face,
// ~label for the group holding that label's faces. Throws FaceInputError when the arrays disagree.
std::vector<int32_t> groupFaces(const FaceGroupInput& input, const GroupRest& rest);

FaceNeighbours findNeighbours(const FaceGroupInput& input, const GroupRest& rest,
                              const std::vector<uint8_t>& eligible);
std::vector<int32_t> clusterFaces(const FaceGroupInput& input, const FaceNeighbours& neighbours,
                                  const GroupRest& rest);
void attachLeftovers(const FaceGroupInput& input, std::vector<int32_t>& result, const GroupRest& rest);

// Throws FaceInputError unless every array has one entry per face and the vectors `dims` values each.
void checkGroupInput(const FaceGroupInput& input);

}  // namespace ombrel::people
