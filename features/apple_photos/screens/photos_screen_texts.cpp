/*
 * Builds the texts of the picker and the iCloud line from counts and fractions alone, without any
 * state of its own.
 */
#include "features/apple_photos/screens/photos_screen_texts.h"

#include <cmath>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"

namespace ombrel::apple_photos {

IcloudLine icloudLine(const IcloudActivity& activity) {
  IcloudLine line;
  // The check also keeps the mean from dividing by zero; with no download under way the fraction
  // stays unset.
  if (!activity.downloads.empty()) {
    double sum = 0;
    for (const auto& [row, fraction] : activity.downloads)
      sum += fraction;
    // Each download weighs the same whatever its size: 0.2 and 0.6 give 0.4, shown as "40 %".
    line.fraction = sum / double(activity.downloads.size());
    line.downloading =
        "Downloading from iCloud, " + std::to_string(int64_t(std::lround(*line.fraction * 100))) + " %";
  }
  if (activity.finished > 0)
    line.finished = formatCount(activity.finished) + (activity.finished > 1 ? " items" : " item") +
                    " downloaded from iCloud so far, " + formatBytes(activity.bytes) +
                    ". The copies are deleted after upload.";
  if (activity.failed > 0)
    line.failed = formatCount(activity.failed) + " iCloud " +
                  (activity.failed > 1 ? "downloads" : "download") + " failed";
  // Finished or failed items keep the line in view after the last download has ended.
  line.visible = line.fraction || activity.finished > 0 || activity.failed > 0;
  return line;
}

std::string wholeLibrarySubtitle(int64_t total) {
  return formatCount(total) + " items. Hidden items and shared albums stay out.";
}

std::string albumSubtitle(int64_t count) {
  // Zero takes the plural: "0 items".
  return formatCount(count) + (count == 1 ? " item" : " items");
}

std::string icloudSwitchSubtitle(bool on) {
  return on ? "One or two items at a time. Each copy is deleted after its upload."
            : "Items only in iCloud end up in Failed uploads.";
}

}  // namespace ombrel::apple_photos
