#pragma once

// The Takeout screens' plain parts: the exports waiting in Downloads and the texts of rows and the bar.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/takeout/reader/takeout_reader.h"

namespace ombrel::takeout {

// The zips of one export found in Downloads.
struct FoundTakeout {
  std::vector<std::string> paths;  // ascending
  int64_t bytes = 0;
  int64_t newestMs = 0;
  bool operator==(const FoundTakeout&) const = default;
};

// The part key of a Takeout zip name ("takeout-20240101T101010Z" of "takeout-20240101T101010Z-001.zip"),
// none for any other name.
std::optional<std::string> takeoutPartKey(const std::string& fileName);

// The exports among the top-level files of `downloads`, newest first; empty on a listing error.
std::vector<FoundTakeout> findTakeoutExports(const std::string& downloads);

// "Takeout, 1 zip", "Takeout, 3 zips".
std::string exportTitle(size_t parts);
// "1 photo and 2 videos", a zero count left out; empty when both are.
std::string mediaCounts(int64_t photos, int64_t videos);
// The counts and the size of a folder.
std::string folderSubtitle(const TakeoutFolder& folder);
// The list's opening text, with the edited copies left out when there were any.
std::string reviewIntro(int editedSkipped);
// Under "Reading the export": "2 of 3 zips", or blank for a single path.
std::string readingDetail(int opened, int total, const std::vector<std::string>& paths);

// The bottom bar over the ticked folders.
struct ImportBarText {
  std::optional<std::string> summary;  // none when nothing photo or video is ticked
  std::string target;                  // "Into " follows in the bar
  bool anyMedia = false;
};
ImportBarText importBarText(const std::vector<const TakeoutFolder*>& ticked);

// "1 photo or video on the way. …", "12 photos and videos on the way. …".
std::string addedToast(int64_t added);

inline constexpr const char* kNoneRead = "None of the files could be read.";
inline constexpr const char* kStoppedToast = "Stopped. Nothing was added.";
inline constexpr const char* kCouldNotStart = "The import could not start.";
inline constexpr const char* kFilesUnreadable = "Its files could not be read.";

}  // namespace ombrel::takeout
