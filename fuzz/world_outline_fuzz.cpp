// World outline assets as a damaged or hostile file may hold them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "features/map/outline/world_outline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto outline = ombrel::WorldOutline::parse(std::span<const uint8_t>(data, size));
    for (const auto& detail : outline.details) {
      for (const auto& tile : detail.tiles) {
        // Every ring's end lies within the points read, in order.
        for (const auto* set : {&tile.areaEnds, &tile.lineEnds}) {
          int32_t last = 0;
          for (int32_t end : *set) {
            if (end < last) __builtin_trap();
            last = end;
          }
        }
        if (!tile.areaEnds.empty() && static_cast<size_t>(tile.areaEnds.back()) * 2 != tile.areas.size()) {
          __builtin_trap();
        }
        if (!tile.lineEnds.empty() && static_cast<size_t>(tile.lineEnds.back()) * 2 != tile.lines.size()) {
          __builtin_trap();
        }
      }
    }
  } catch (const ombrel::WorldOutlineFormatError&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}
