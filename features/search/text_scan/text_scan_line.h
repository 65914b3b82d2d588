#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/search/text_scan/text_scan_queries.h"
#include "features/sync/scan/scan_snapshot.h"

namespace ombrel::search {

// The line under "Find text in photos": its form ("failed", "off", "paused", "done", "reading") and its
// text. `count` writes a number with grouping.
struct TextScanLine {
  std::string form;
  std::string text;
  bool operator==(const TextScanLine&) const = default;
};

TextScanLine textScanLine(const ScanStatus& status, const TextScanCounts& counts,
                          const std::function<std::string(int64_t)>& count);

}  // namespace ombrel::search
