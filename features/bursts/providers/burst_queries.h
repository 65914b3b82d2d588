#pragma once

// What the burst screens read: the frames as shots, the face boxes, how sharp each frame looks, and the
// bursts offered for clean-up. Queries block (call through the index's thread); the measures are pure.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/bursts/rules/burst_rule.h"
#include "features/timeline/bursts/burst_runs.h"

namespace ombrel::bursts {

struct BurstShot {
  std::string id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  int64_t sizeBytes = 0;
  bool favorite = false;
  int rating = 0;  // 0 … 5
  bool paired = false;
  bool merged = false;
  bool operator==(const BurstShot&) const = default;
};

// The live, untrashed shots of the ids in their order.
std::vector<BurstShot> loadBurstShots(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

struct FaceBox {
  double x = 0, y = 0, w = 0, h = 0;  // fractions of the picture, origin top left
  double quality = 0;
  bool operator==(const FaceBox&) const = default;
};
struct BurstFaces {
  std::set<std::string> scanned;
  std::map<std::string, std::vector<FaceBox>> boxes;
};
BurstFaces loadBurstFaces(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

struct HalfGray {
  Bytes pixels;
  int width = 0;
  int height = 0;
};
// Half-size grey of straight RGBA; an odd last row or column is dropped.
HalfGray halfGrayOf(ByteView rgba, int width, int height);
// The spread of the Laplacian over a region given as fractions of the picture, one pixel off every edge;
// 0 for a region of two pixels or less across.
double laplacianVariance(const HalfGray& half, double left = 0, double top = 0, double width = 1,
                         double height = 1);

struct FrameLook {
  double sharpness = 0;
  // (quality, sharpness) per face box.
  std::vector<std::pair<double, double>> faces;
};
FrameLook frameLookOf(ByteView rgba, int width, int height, const std::vector<FaceBox>& boxes);

// The bursts of the runs offered for review: without dismissed ones and those down to one frame.
std::vector<BurstGroup> burstGroupsOf(sync::db::LibraryDb& db, const BurstRuns& runs);

}  // namespace ombrel::bursts
