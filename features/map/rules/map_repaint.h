#pragma once

#include <cstdint>

namespace ombrel {

// The map's palette as ARGB values, compared by value.
struct MapColors {
  uint32_t background = 0;
  uint32_t land = 0;
  uint32_t border = 0;
  uint32_t grid = 0;
  uint32_t label = 0;
  uint32_t marker = 0;
  uint32_t onMarker = 0;
  uint32_t markerEdge = 0;
  uint32_t focus = 0;
  bool operator==(const MapColors&) const = default;
};

// What a map painter draws with: its scene (by identity) and its palette (by value).
struct MapPainterInputs {
  const void* scene = nullptr;
  MapColors colors;
};

// Whether a painter that replaces another must paint again: another scene object, or another palette.
// Changes inside the scene reach the painters through the scene's own signal.
inline bool mapPainterNeedsRepaint(const MapPainterInputs& before, const MapPainterInputs& now) {
  return before.scene != now.scene || !(before.colors == now.colors);
}

}  // namespace ombrel
