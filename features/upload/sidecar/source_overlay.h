#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_media/src/media_metadata.h"

namespace ombrel {

// Facts an upload source knows better than the file itself, laid over the file's metadata.
struct SourceOverlay {
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;
  std::optional<media::CaptureSource> captureSource;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<std::string> livePairId;
  std::optional<std::string> pairRole;
  std::vector<std::string> tags;
  Json extra = Json::object();

  // Latitude and longitude both given and not both zero.
  bool hasPlace() const { return lat && lon && !(*lat == 0 && *lon == 0); }

  bool operator==(const SourceOverlay&) const = default;
};

}  // namespace ombrel
