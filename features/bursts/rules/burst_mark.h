#pragma once

// The mark a photo made by merging burst frames carries in its metadata under "ext"."burstMerge". Marks
// come from other devices: one that breaks any rule is no mark, never an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel::bursts {

struct BurstMergeMark {
  static constexpr size_t kMaxFrames = 64;

  // 1 to 64 distinct, non-empty frame ids.
  std::vector<std::string> frames;
  // The frame the merge was aligned to; never empty.
  std::string ref;
  int64_t used = 1;
  bool fused = false;

  // Any JSON value; none unless it is a mark (any version above 0 reads the same way).
  static std::optional<BurstMergeMark> fromJson(const Json& value);
  // The texts of a list in order, without empty ones and repeats, at most 64; anything else gives none.
  static std::vector<std::string> stringList(const Json& value);
  // The mark's own form: "v" 1, "frames", "ref", "used", and "fused" only when set.
  Json toJson() const;

  bool operator==(const BurstMergeMark&) const = default;
};

// The mark in a JSON text (the value json_extract gives for "$.ext.burstMerge"); none for an empty text,
// text that is not JSON and JSON that is no mark.
std::optional<BurstMergeMark> mergeMarkOf(std::string_view text);

// The mark under "ext"."burstMerge" of a file's stored metadata text; none when there is none.
std::optional<BurstMergeMark> burstMergeMarkOfMeta(std::string_view metaJson);

}  // namespace ombrel::bursts
