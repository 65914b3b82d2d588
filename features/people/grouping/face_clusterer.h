#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/people/grouping/group_scores.h"

namespace ombrel::people {

// Places the faces of one picture at a time into the clusters of the faces stored so far, or opens
// new clusters. Ids are the faces table's cluster values: positive unnamed, negative tied to a person.
// One per face worker; not for several threads.
class FaceClusterer {
 public:
  FaceClusterer() = default;

  // No faces stored, next new id 1; the stores keep their capacity.
  void reset();
  // Stores one face. Throws FaceInputError for an empty vector, or one whose length differs from the
  // stored faces'.
  void add(int64_t id, std::span<const float> vector);
  // Stores every pair in order and raises the next new id past each id's magnitude. Checks every pair
  // first: on a FaceInputError nothing is stored.
  void seed(const std::vector<int64_t>& ids, const std::vector<std::vector<float>>& vectors);
  // The cluster whose stored faces the vector matches clearly, or 0.
  int64_t match(std::span<const float> vector, const std::unordered_set<int64_t>& exclude, int64_t minCount);
  // One cluster id per face, or none for a low-quality face that matches no cluster; faces of one call
  // never share an id. Checks the whole request first: on a FaceInputError nothing changes.
  std::vector<std::optional<int64_t>> cluster(const std::vector<std::vector<float>>& vectors,
                                              const std::vector<double>& qualities);

  int64_t count() const { return count_; }
  int dims() const { return dims_; }
  int64_t nextId() const { return nextId_; }

 private:
  void checkLength(size_t length) const;

  std::vector<float> vectors_;
  std::vector<int64_t> ids_;
  int64_t count_ = 0;
  int dims_ = 0;
  std::unordered_map<int64_t, int64_t> members_;
  int64_t nextId_ = 1;
  GroupScores scores_;
};

}  // namespace ombrel::people
