#pragma once

// The info panel's rows as plain values: which rows a file's details give, with their texts, icons and
// actions. The panel's QML only draws them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/file_details.h"

namespace ombrel::viewer {

// A button at the end of a row; `name` is what the panel runs.
struct InfoAction {
  std::string name{};
  std::string icon{};
  std::string label{};
  bool operator==(const InfoAction&) const = default;
};

// A chip of a row's wrapping line (albums); `path` is drawn muted before the name.
struct InfoChip {
  std::string id{};
  std::string label{};
  std::optional<std::string> path{};
  bool operator==(const InfoChip&) const = default;
};

struct InfoRow {
  std::string kind{};  // "notice", "date", "place", "albums", "camera", ...
  std::string icon{};
  std::string title{};
  // Lines joined by "\n"; empty for none.
  std::string subtitle{};
  bool dense = false;
  std::vector<InfoAction> actions{};
  std::vector<InfoChip> chips{};
  // Chips lead elsewhere; plain ones only name.
  bool chipsAct = false;
  bool operator==(const InfoRow&) const = default;
};

// The mark a photo made by merging burst frames carries.
struct MergeMark {
  int used = 1;
  bool fused = false;
};

// A collection that holds the file, as the albums row names it.
struct InfoCollection {
  std::string id{};
  std::string kind{};
  std::string name{};
  std::optional<std::string> path{};
};

// What the panel knows beside the details.
struct InfoInput {
  std::string fileId;
  sync::db::FileDetails details;
  // The burst run's frames holding the file, newest first; none outside the plain timeline.
  std::optional<std::vector<std::string>> burstFrames;
  // Frames of the run that are themselves merged photos.
  std::vector<std::string> mergedFrames;
  std::optional<MergeMark> merge;
  bool trashed = false;
  std::optional<std::string> placeLabel;
  // The panel may lead away from the viewer (not in the hidden items).
  bool canLeave = false;
  // The rows of the details' collections that were found.
  std::vector<InfoCollection> collections;
  // The other places that show the file (its timeline, its day), as chips whose id names the place.
  std::vector<InfoChip> places;
  // What the edit changes, in words; empty when nothing or unknown.
  std::string editDescription;
  // Parts of the app this panel leads to, when they exist.
  bool editorAvailable = false;
  bool mapAvailable = false;
  bool albumsAvailable = false;
  bool burstMergeAvailable = false;
};

struct InfoLayout {
  std::optional<InfoRow> notice;
  std::vector<InfoRow> facts;
  std::vector<InfoRow> technical;
  // The right-hand column: the edited and burst rows, then the read-only additions (when no editor).
  std::vector<InfoRow> right;
  bool editor = false;
  bool showRight = false;
};

InfoLayout buildInfoLayout(const InfoInput& input);

// Whether the panel lays its two columns side by side.
inline bool infoTwoColumns(double width) {
  return width >= 720;
}

// A number with one decimal, or none when whole: "2", "1.8".
std::string gearNumber(double x);
// "Thursday, 14 November 2023" / "23:13:20 · UTC+01:00", at the wall clock where it was taken.
std::string infoDateTitle(int64_t captureMs, std::optional<int64_t> tzOffsetMin);
std::string infoTimeLine(int64_t captureMs, std::optional<int64_t> tzOffsetMin);
// "UTC-05:30"; "device time, zone unknown" without an offset.
std::string zoneText(std::optional<int64_t> tzOffsetMin);
std::optional<std::string> captureSourceLine(std::optional<sync::db::CaptureSource> source);
// "48.85837, 2.29448".
std::string coordinatesText(double lat, double lon);
// Empty when there is nothing to say.
std::string cameraText(const sync::db::FileDetails& details);
std::string exposureText(const sync::db::FileDetails& details);
std::string sizeText(const sync::db::FileDetails& details);
// "Album", or "Device folder" for a nameless source folder.
std::string collectionTitle(const std::string& kind, const std::string& name);
// The burst row: "Frame n of count of a burst", or none.
std::optional<InfoRow> burstRow(const std::string& fileId, const std::vector<std::string>& framesNewestFirst,
                                const std::vector<std::string>& mergedFrames, bool mergeAvailable);

}  // namespace ombrel::viewer
