#pragma once

// The plain part of a Takeout import: unpacking the ticked items (blocking, run on a worker), the albums
// and name of the run, and which files get Google's capture time.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup/app_dirs.h"
#include "core_media/src/shared_dates.h"
#include "features/folder_import/control/sourced_import.h"
#include "features/takeout/reader/takeout_reader.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::takeout {

inline constexpr std::string_view kRootAlbumKey = "takeout:google-photos";
inline constexpr std::string_view kAlbumKeyPrefix = "takeout:album:";
inline constexpr std::string_view kRootAlbumName = "Google Photos";
inline constexpr std::string_view kDiskFull =
    "There is not enough space on this computer to unpack them. Untick some albums and add the rest later.";
inline constexpr std::string_view kNotUnpacked = "The files could not be unpacked.";
// Own capture times this close to Google's need no correction.
inline constexpr int64_t kCaptureSlackMs = 2000;

// The run was stopped before it reached the library.
class TakeoutStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "TakeoutStopped"; }
};

struct UnpackRequest {
  std::string name;
  EntryRef ref;
  std::optional<EntryRef> sidecar;
};

struct UnpackResult {
  std::optional<std::string> path;  // none when the entry could not be extracted
  std::optional<int64_t> takenMs;   // Google's capture time, when its sidecar gives one
  bool operator==(const UnpackResult&) const = default;
};

// The items of the chosen folders, in order, with their album key.
struct TakeoutPlan {
  std::vector<folder_import::SourcedAlbum> albums;
  std::vector<UnpackRequest> requests;
  std::vector<std::string> albumKeys;  // one per request
  bool copyAll = false;                // any archive is a zip: everything is unpacked first
  std::string importName;
};

// The Takeout inbox: run folders of unpacked items, swept by the screen, deleted at sign-out.
inline std::filesystem::path takeoutInboxDirectory(const AppDirs& dirs) {
  return dirs.support() / "takeout_inbox";
}

// A file name that is safe to create: separators, controls, bidi marks and BOMs become "_", leading dots
// go, at most 200 characters and 255 bytes, cut from the front so the extension stays.
std::string safeEntryName(std::string_view name);

// `chosen` indexes into library.folders, in library order.
TakeoutPlan planTakeoutImport(const TakeoutLibrary& library, const std::vector<size_t>& chosen);

// "Unpacking Google Photos, 1,200 of 3,400".
std::string takeoutActivity(bool copyAll, std::optional<std::pair<int64_t, int64_t>> count = std::nullopt);

// Google's capture time from the sidecar entry, read up to kMaxTakeoutJson; none on any failure.
std::optional<int64_t> sidecarTakenMs(const chats::ExportArchive& archive, const std::string& entry);

// Unpacks each request into runDir/<k>/ (or, for folder exports read in place, points at the file),
// with its sidecar time. A damaged or oversized entry is skipped; a file-system failure, or declared
// sizes beyond the free space, is a TakeoutProblem; `stopped` seen before an item is TakeoutStopped.
// onCount(done) about every 1% of the items and after the last. Blocking.
std::vector<UnpackResult> unpackTakeout(const std::vector<std::shared_ptr<chats::ExportArchive>>& archives,
                                        const std::vector<UnpackRequest>& requests, bool copyAll,
                                        const std::function<void(int64_t)>& onCount,
                                        const std::atomic<bool>& stopped,
                                        const std::filesystem::path& runDir);

// The staged capture a file gets: none when its own strong time is within kCaptureSlackMs of Google's.
std::optional<StagedCapture> takeoutCaptureFor(int64_t takenMs, const std::optional<media::SharedItem>& own);

}  // namespace ombrel::takeout
