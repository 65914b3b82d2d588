#pragma once

// What the content-search settings row and the scan's line say, as plain functions of what they show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/clip_queries.h"
#include "features/clip/model/clip_file.h"
#include "features/clip/model/clip_model_files.h"
#include "features/clip/scan/clip_scanner.h"

namespace ombrel {

struct ClipScanLineView {
  std::string text;
  bool retry = false;  // "Try again" restarts the scan
  bool operator==(const ClipScanLineView&) const = default;
};

// Empty while the scanner or the counts have no value.
ClipScanLineView clipScanLine(const std::optional<ClipScanStatus>& status, bool scansHere, int64_t skipped,
                              const std::optional<sync::db::ClipScanCounts>& counts);

// The line under the row's title while the switch is on.
struct ContentSearchLineView {
  enum class Kind { nothing, scanLine, missing, stopped, downloading };
  Kind kind = Kind::nothing;
  std::string text;
  std::string action;  // "Download", "Try again", "Cancel" or empty
  // The bar's fraction while downloading; none runs it without one.
  std::optional<double> fraction;
  bool operator==(const ContentSearchLineView&) const = default;
};

ContentSearchLineView contentSearchLine(bool hasModelFiles, const ClipModelStatus& status,
                                        const ClipParts& needed);

// "12 of 195 MB", "512 kB of 195 MB", or the bytes alone while the total is unknown.
std::string clipDownloadAmount(int64_t done, int64_t total);

// The halves this device needs: both, but only the text half on a phone that does not scan itself.
ClipParts clipNeededParts(bool onPhone, bool scansHere);

inline const char* const kContentSearchTitle = "Search by what is in a photo";
inline const char* const kContentSearchOffLine = "Finds photos by what they show, like a dog on a beach";

std::string clipDownloadQuestion(bool onPhone, const std::string& size);
std::string clipScanHereQuestion(const std::string& size);

}  // namespace ombrel
