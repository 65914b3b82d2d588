/*
 * Keeps the stored faces as rows in one flat float buffer, with a parallel list of cluster ids and
 * a member tally per id, and places new faces by comparing them with those rows. A picture goes
 * through cluster: it validates the request, asks match about each face, opens new ids from a
 * running counter, and appends the placed faces through add at the end. seed fills the same store
 * from known pairs and moves the counter past them, so existing clusters are loaded before new
 * pictures are placed. The stored rows share one vector length, set by the first face after a
 * reset.
 */
#include "features/people/grouping/face_clusterer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "features/people/engine/face_errors.h"

namespace ombrel::people {

void FaceClusterer::reset() {
  count_ = 0;
  members_.clear();
  nextId_ = 1;
}

void FaceClusterer::checkLength(size_t length) const {
  if (length == 0) throw FaceInputError("a face vector holds no values");
  // add narrows the length to int, so a larger one is refused here.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw FaceInputError("a face vector is too long");
  // Rows hold `dims` floats: a vector of another length would be read past its end.
  if (count_ > 0 && length != static_cast<size_t>(dims_))
    throw FaceInputError("a face vector of " + std::to_string(length) + " values among faces of " +
                         std::to_string(dims_));
}

void FaceClusterer::add(int64_t id, std::span<const float> vector) {
  checkLength(vector.size());
  // checkLength has passed, so this changes dims_ only while the store is empty.
  dims_ = static_cast<int>(vector.size());
  const size_t needed = static_cast<size_t>(count_ + 1) * vector.size();
  // Doubling keeps repeated appends cheap. The buffers may be longer than the data, so count_, not
  // their size, tells where the rows end.
  if (vectors_.size() < needed) vectors_.resize(std::max(needed, vectors_.size() * 2));
  if (ids_.size() < static_cast<size_t>(count_ + 1))
    ids_.resize(std::max<size_t>(count_ + 1, ids_.size() * 2));
  std::copy(vector.begin(), vector.end(), vectors_.begin() + static_cast<std::ptrdiff_t>(count_ * dims_));
  ids_[static_cast<size_t>(count_)] = id;
  ++count_;
  ++members_[id];
}

void FaceClusterer::seed(const std::vector<int64_t>& ids, const std::vector<std::vector<float>>& vectors) {
  if (ids.size() != vectors.size()) throw FaceInputError("a seed needs one vector per cluster id");
  for (size_t i = 0; i < vectors.size(); ++i) {
    checkLength(vectors[i].size());
    // With an empty store checkLength accepts lengths that differ from one another, hence the
    // comparison with the first vector.
    if (vectors[i].size() != vectors[0].size()) throw FaceInputError("seed vectors of different lengths");
    // The minimum cannot be negated in 64 bits, and the maximum leaves no room for a next id.
    if (ids[i] == std::numeric_limits<int64_t>::min() || ids[i] == std::numeric_limits<int64_t>::max())
      throw FaceInputError("a cluster id out of range");
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    add(ids[i], vectors[i]);
    const int64_t magnitude = ids[i] < 0 ? -ids[i] : ids[i];
    // Ids 3 and -7 on a fresh store leave nextId_ at 8.
    if (magnitude >= nextId_) nextId_ = magnitude + 1;
  }
}

int64_t FaceClusterer::match(std::span<const float> vector, const std::unordered_set<int64_t>& exclude,
                             int64_t minCount) {
  if (count_ == 0) return 0;
  checkLength(vector.size());
  scores_.clear();
  const size_t dims = static_cast<size_t>(dims_);
  const float* row = vectors_.data();
  for (int64_t i = 0; i < count_; ++i, row += dims) {
    double s = 0;
    for (size_t v = 0; v < dims; ++v)
      s += static_cast<double>(row[v]) * static_cast<double>(vector[v]);
    if (s >= FaceGroupParams::evidenceSimilarity) scores_.add(ids_[static_cast<size_t>(i)], s);
  }
  return scores_.pick([&](int64_t g) { return exclude.count(g) != 0; }, minCount,
                      [&](int64_t g) {
                        auto it = members_.find(g);
                        return it == members_.end() ? int64_t{0} : it->second;
                      });
}

std::vector<std::optional<int64_t>> FaceClusterer::cluster(const std::vector<std::vector<float>>& vectors,
                                                           const std::vector<double>& qualities) {
  if (vectors.size() != qualities.size()) throw FaceInputError("placing faces needs one quality per vector");
  for (const auto& vector : vectors) {
    checkLength(vector.size());
    if (vector.size() != vectors[0].size()) throw FaceInputError("face vectors of different lengths");
  }
  std::vector<std::optional<int64_t>> out(vectors.size());
  std::unordered_set<int64_t> taken;
  for (size_t i = 0; i < vectors.size(); ++i) {
    const bool good = qualities[i] >= FaceGroupParams::minQuality;
    // A good face asks for one stored member in the cluster, a weak one for weakMinMembers.
    const int64_t g = match(vectors[i], taken, good ? 1 : FaceGroupParams::weakMinMembers);
    if (g != 0) {
      out[i] = g;
      taken.insert(g);
    } else if (good) {
      out[i] = nextId_++;
      taken.insert(*out[i]);
    }
  }
  // Stored only once the whole picture is decided, so its faces never match one another.
  for (size_t i = 0; i < vectors.size(); ++i)
    if (out[i]) add(*out[i], vectors[i]);
  return out;
}

}  // namespace ombrel::people
