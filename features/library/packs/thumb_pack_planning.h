#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::library {

inline constexpr size_t kPackMinFiles = 100;
inline constexpr size_t kPackUnitFiles = 2000;
inline constexpr int64_t kPackMaxBytes = 100'663'296;
inline constexpr int64_t kUnknownThumbBytes = 40'960;
inline constexpr size_t kSmallPackFiles = 500;
inline constexpr size_t kMergeMinFiles = 500;

// A file in no pack yet.
struct PackCandidate {
  std::string fileId;
  std::optional<int64_t> captureMs;
  std::optional<int> tzOffsetMin;
  int64_t thumbSBytes = 0;  // 0: unknown
};

// One slot of an existing pack with its file's capture time.
struct PackedThumb {
  std::string packId;
  std::string fileId;
  int64_t byteOffset = 0;
  int64_t byteLength = 0;
  std::optional<int64_t> captureMs;
  std::optional<int> tzOffsetMin;
};

struct ThumbMerge {
  std::vector<std::string> replaces;  // in the order taken
  std::vector<PackedThumb> thumbs;    // grid order
};

// Year and month of a capture time on the local calendar of its zone offset.
struct CaptureMonth {
  int year;
  int month;
};
CaptureMonth localCaptureMonth(int64_t captureMs, std::optional<int> tzOffsetMin);

// Files in no pack cut into groups of at least 100 that each become one pack, keeping files that are near
// in the grid near in a pack; the pack job uses the last group.
std::vector<std::vector<PackCandidate>> groupCandidates(std::vector<PackCandidate> candidates);
// A batch in grid order cut into pieces of at most 96 MiB; a short last piece shares the bytes of the one
// before it.
std::vector<std::vector<PackCandidate>> splitByBytes(const std::vector<PackCandidate>& batch);
// Small packs of one year worth merging, at most one merge a year, the largest merges first.
std::vector<ThumbMerge> planMerges(const std::vector<PackedThumb>& thumbs);

}  // namespace ombrel::library
