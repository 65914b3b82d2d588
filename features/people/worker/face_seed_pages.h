#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/people/worker/face_worker.h"

namespace ombrel::people {

inline constexpr int kSeedPageFaces = 2000;

// One stored face that has a cluster: its cluster id, face id and vector bytes (32-bit floats).
struct ClusteredFace {
  int64_t clusterId = 0;
  std::string id;
  Bytes vec;
};

// Reads the clustered faces after a face id (all when none), ascending by id, at most `limit`; hands
// them to `done` on the owner's thread, or the failure text.
using ClusteredFacePage =
    std::function<void(std::optional<std::string> after, int limit,
                       std::function<void(FaceOutcome<std::vector<ClusteredFace>>)> done)>;

// Seeds a worker's clusterer page by page, one request per non-empty page, each page after the last face
// id of the one before, until an empty page; `stopped` is asked before each page. `done` gets the
// first failure, or nothing.
void seedByPages(const std::shared_ptr<FaceWorker>& worker, ClusteredFacePage readPage,
                 std::function<bool()> stopped, std::function<void(std::optional<std::string>)> done);

// The stored bytes read as 32-bit floats, four bytes each in the order they hold them; a trailing
// partial value is dropped.
std::vector<float> floatsOfVectorBytes(ByteView bytes);

}  // namespace ombrel::people
