#pragma once

// The Photos import section's texts: the status line of the chosen part of the Photos library and the
// summary after each reading. There is no Photos library on Linux, so nothing shows these yet; the
// controller's interface waits for the import sources that would provide one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// What part of the Photos library is chosen, and how its last reading went.
struct PhotoSelection {
  bool wholeLibrary = false;
  std::vector<std::string> albumIds;
  std::optional<int64_t> lastScanMs;
  int64_t found = 0;
  int64_t removed = 0;
  // Items only in iCloud may be downloaded for upload.
  bool downloadFromIcloud = true;
  bool isEmpty() const { return !wholeLibrary && albumIds.empty(); }
};

// What one reading did.
struct PhotoScanCounts {
  int64_t queued = 0;
  int64_t restored = 0;
  int64_t alreadyThere = 0;
  int64_t stayedOut = 0;
};

// "Photos: 3 queued, 1 restored from the trash", "Photos: nothing new", ...
std::string describePhotoScan(const PhotoScanCounts& counts, bool reimport);

// "Reading the library, 1,500 items so far" while a reading runs; otherwise what is chosen and, after a
// reading, when (`readAgo`, the relative text of its time) and what it found.
std::string photoSectionStatusLine(const PhotoSelection& selection, bool reading, int64_t seen,
                                   const std::string& readAgo);

// The Photos library's controller as the section uses it; the import sources provide it where a Photos
// library exists.
class ApplePhotosController {
 public:
  virtual ~ApplePhotosController() = default;
  virtual PhotoSelection selection() const = 0;
  virtual bool reading() const = 0;
  virtual int64_t seen() const = 0;
  virtual bool accessDenied() const = 0;
  virtual void rescan(bool reimport) = 0;
  virtual void openSettings() = 0;
};

}  // namespace ombrel
