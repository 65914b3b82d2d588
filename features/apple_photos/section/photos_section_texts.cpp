/*
 * Builds the section's texts from plain counts and the selection. Both public functions keep no
 * state and format their numbers through photosCount, so grouping is the same in the scan summary
 * and the status line.
 */
#include "features/apple_photos/section/photos_section_texts.h"

namespace ombrel {

namespace {

// The sign is set aside while grouping so that it does not count as a digit: -1200 becomes "1200",
// then "1,200", then "-1,200".
std::string photosCount(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in "1200" that is at i = 1.
    // The test for i > 0 keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace

std::string describePhotoScan(const PhotoScanCounts& counts, bool reimport) {
  std::vector<std::string> parts;
  if (counts.queued > 0) parts.push_back(photosCount(counts.queued) + " queued");
  if (counts.restored > 0) parts.push_back(photosCount(counts.restored) + " restored from the trash");
  // stayedOut does not suppress this part, so "nothing new" can be followed by the items that
  // stayed out.
  if (counts.queued == 0 && counts.restored == 0)
    parts.push_back(reimport
                        ? "nothing to import, " + photosCount(counts.alreadyThere) + " already in the library"
                        : std::string("nothing new"));
  if (counts.stayedOut > 0)
    parts.push_back(photosCount(counts.stayedOut) +
                    " you removed from the library stayed out (Re-import brings them back)");
  std::string text = "Photos: ";
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i ? ", " : "") + parts[i];
  return text;
}

std::string photoSectionStatusLine(const PhotoSelection& selection, bool reading, int64_t seen,
                                   const std::string& readAgo) {
  if (reading)
    return seen == 0 ? "Reading the library" : "Reading the library, " + photosCount(seen) + " items so far";
  std::string line = selection.wholeLibrary ? "Whole library"
                     : selection.albumIds.size() == 1
                         ? "1 album"
                         : photosCount(int64_t(selection.albumIds.size())) + " albums";
  if (selection.lastScanMs) {
    line += ", read " + readAgo + ", " + photosCount(selection.found) +
            (selection.found == 1 ? " item" : " items");
    if (selection.removed > 0) line += ", " + photosCount(selection.removed) + " removed from the library";
  }
  return line;
}

}  // namespace ombrel
