#pragma once

// The frame of a burst proposed for keeping, and why. Pure: the burst screen asks again whenever the looks
// arrive, and the merge job asks with no looks for the frame the others are aligned to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/bursts/providers/burst_queries.h"

namespace ombrel::bursts {

// Declared in the order the rules are tried.
enum class BurstReason { favorite, rating, merged, faces, sharpest, largest, middle };

// The text the burst screen prints after "Suggested: ".
std::string_view burstReasonLabel(BurstReason reason);

struct BurstSuggestion {
  std::string id;
  BurstReason reason = BurstReason::middle;
  bool operator==(const BurstSuggestion&) const = default;
};

using FrameLooks = std::unordered_map<std::string, FrameLook>;

// `frames` is never empty. `facesKnown`: every frame has been through the face scan.
BurstSuggestion suggestBurstFrame(const std::vector<BurstShot>& frames, const FrameLooks& looks,
                                  bool facesKnown);

// The frame the looks single out by its faces or its sharpness; none when a frame has no look or none
// stands out.
std::optional<std::pair<std::string, BurstReason>> pickByLooks(const std::vector<BurstShot>& frames,
                                                               const FrameLooks& looks, bool facesKnown);

// The position of the largest value (the first of equal ones) and its ratio to the largest of the others;
// infinity when no other value is above 0.
std::pair<size_t, double> bestOf(const std::vector<double>& values);

}  // namespace ombrel::bursts
