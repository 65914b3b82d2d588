/*
 * Turns a burst's ids and the shown id into the place, icon and texts of the position control.
 * Merged photos are taken out first, and place and count come from what is left.
 */
#include "features/bursts/position/burst_position.h"

#include <algorithm>

namespace ombrel::bursts {

BurstPosition burstPositionOf(const std::vector<std::string>& frameIds, const std::string& shownId,
                              const std::vector<std::string>& mergedIds) {
  const auto isMerged = [&](const std::string& id) {
    return std::find(mergedIds.begin(), mergedIds.end(), id) != mergedIds.end();
  };
  std::vector<std::string> frames;
  for (const auto& id : frameIds)
    if (!isMerged(id)) frames.push_back(id);
  BurstPosition out;
  // A merged photo counts only if it belongs to this burst, so a merged id from elsewhere stays
  // hidden.
  out.merged = isMerged(shownId) && std::find(frameIds.begin(), frameIds.end(), shownId) != frameIds.end();
  out.frames = static_cast<int>(frames.size());
  const auto at = std::find(frames.begin(), frames.end(), shownId);
  // The list runs newest first, so the index is turned round: for c, b, a with b shown, 3 - 1 = 2,
  // giving "2 of 3". Zero means not found.
  out.frame = at == frames.end() ? 0 : out.frames - static_cast<int>(at - frames.begin());
  out.shown = !frames.empty() && (out.merged || out.frame > 0);
  // A fresh value drops the frame count already filled in, so hidden results compare equal.
  if (!out.shown) return BurstPosition{};
  if (out.merged) {
    out.icon = "layers";
    out.text = "Merged";
    out.tooltip = "Merged from frames of this burst. Compare them";
    out.accessibleName = "Merged from frames of this burst, compare the frames";
  } else {
    const std::string place = std::to_string(out.frame) + " of " + std::to_string(out.frames);
    out.icon = "burst_mode";
    out.text = place;
    out.tooltip = "Frame " + place + " of this burst. Compare them";
    out.accessibleName = "Frame " + place + " of this burst, compare the frames";
  }
  return out;
}

}  // namespace ombrel::bursts
