#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// One line of the log trail as another engine wrote it, with the logger named after that engine
// ("ombrel.upload @service").
struct TrailLine {
  int64_t timeMs;
  int levelValue;
  std::string loggerName;
  std::string message;
  std::optional<std::string> errorType;
};

// Nothing for a line that is not a JSON object, carries no engine label or whole time and level, or was
// written by the engine labelled `own`.
std::optional<TrailLine> parseTrailLine(std::string_view line, std::string_view own);

}  // namespace ombrel
