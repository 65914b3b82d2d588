#pragma once

// Whether two photos are near duplicates, which of them is the better one to keep, and what kind of copy
// the other is. Pure functions over prints and a few columns of files; safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::duplicates {

// One file as the matching sees it.
struct NearInput {
  std::string id;
  int64_t dhash = 0;
  // 256 bytes for a printed file; empty for the members of a burst group.
  Bytes gray;
  int64_t width = 0;
  int64_t height = 0;
  int64_t sizeBytes = 0;
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;
  std::optional<std::string> captureSource;
  std::optional<std::string> fileName;
  std::optional<std::string> kind;
  bool paired = false;

  int64_t pixels() const { return width * height; }
  bool operator==(const NearInput&) const = default;
};

// The comparison of two grey grids after removing an overall brightness change.
struct GrayDiff {
  // Both grids hold at least 256 bytes (std::invalid_argument otherwise); only the first 256 are read.
  GrayDiff(ByteView a, ByteView b);
  double meanDelta = 0;
  int thirdDelta = 0;
};
// GrayDiff's meanDelta alone, for callers that need no third delta; grids as GrayDiff takes them.
double grayMeanDelta(ByteView a, ByteView b);

// The kind of a group; the order is the rank, lowest first.
enum class NearSet { thumbCopy, renamedCopy, smallerCopy, sameSize, burst };

int hammingDistance64(int64_t a, int64_t b);
bool nearInputDistance(const NearInput& a, const NearInput& b);
// Negative when `a` is the better file to keep.
int compareNearBest(const NearInput& a, const NearInput& b);
NearSet pairSetOf(const NearInput& best, const NearInput& other);
NearSet nearSetOf(const std::vector<NearInput>& files);

// The key of a pair of files, whichever comes first: the lesser id (UTF-16 order), "|", the greater.
std::string pairKey(std::string_view a, std::string_view b);

// Name evidence. Names come from other devices: any bytes are taken, and a name over 1,024 UTF-16 units
// gives none (an empty copy stem, no parts).
std::string copyStem(const std::optional<std::string>& name);
struct NameParts {
  std::string stem;
  std::string extension;
  bool operator==(const NameParts&) const = default;
};
std::optional<NameParts> nameParts(const std::optional<std::string>& name);
std::optional<std::string> thumbnailBase(const std::string& stem, const NearInput& file);
bool sameImageFormat(const std::string& x, const std::string& y);
bool looksEdited(const NearInput& a, const NearInput& b);
bool hasWeakDate(const NearInput& file);
bool sameMomentAcrossZones(int64_t t1, int64_t t2);
bool similarAspect(const NearInput& a, const NearInput& b);

}  // namespace ombrel::duplicates
