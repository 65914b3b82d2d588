#pragma once

// Where the shown photo stands in its burst, as the viewer's burst position control says it.

#include <string>
#include <vector>

namespace ombrel::bursts {

struct BurstPosition {
  // Nothing is drawn when false.
  bool shown = false;
  // The shown photo is itself merged from frames of the burst.
  bool merged = false;
  // The frame's place counted from the oldest (1), and the number of frames; 0 when not a frame.
  int frame = 0;
  int frames = 0;
  std::string icon;
  std::string text;
  std::string tooltip;
  std::string accessibleName;
  bool operator==(const BurstPosition&) const = default;
};

// `frameIds` in grid order (newest first); `mergedIds` those of them that are merged photos, which are no
// frames of their own.
BurstPosition burstPositionOf(const std::vector<std::string>& frameIds, const std::string& shownId,
                              const std::vector<std::string>& mergedIds);

}  // namespace ombrel::bursts
