#pragma once

// Texts of the Photos screen's picker and iCloud line, as plain functions.

#include <cstdint>
#include <optional>
#include <string>

#include "features/apple_photos/source/apple_photos_source.h"

namespace ombrel::apple_photos {

// What the iCloud line shows; hidden when nothing is downloading, finished or failed.
struct IcloudLine {
  bool visible = false;
  std::optional<double> fraction;  // the mean of the downloads under way
  std::string downloading;         // "Downloading from iCloud, 40 %"
  std::string finished;            // "2 items downloaded from iCloud so far, 3.1 MB. ..."
  std::string failed;              // "1 iCloud download failed"
};
IcloudLine icloudLine(const IcloudActivity& activity);

// "1,234 items. Hidden items and shared albums stay out." (the plural also for one item)
std::string wholeLibrarySubtitle(int64_t total);
// "1 item", "12 items"
std::string albumSubtitle(int64_t count);
std::string icloudSwitchSubtitle(bool on);

}  // namespace ombrel::apple_photos
