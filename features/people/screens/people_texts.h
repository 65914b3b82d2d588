#pragma once

// What the people rows outside the People screens and the face scan's banner and line show, worked out
// from the index and the scan's state without a window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/people/index/people_index.h"

namespace ombrel::people {

// One chip of the viewer's people row: a face of the photo and the shown person it belongs to.
struct FaceInPhoto {
  FaceListRow face;
  const PersonEntry* person = nullptr;
};
// In the order of the file's faces; faces of nobody, or of a hidden person, are left out.
std::vector<FaceInPhoto> peopleInPhoto(const PeopleIndex& index, const std::vector<sync::db::FaceRow>& faces);
// "Unnamed" under a chip of a person without a name.
std::string chipName(const PersonEntry& person);

// Where a person opens: "/people/" and the key, encoded as a URL component.
std::string personLocation(const std::string& key);

// The shown, named people whose name holds the trimmed search text, ignoring case; none for blank text.
std::vector<const PersonEntry*> searchStripPeople(const PeopleIndex& index, const std::string& text);
// The name, two blanks and the count of photos and videos: "Ada  1,234".
std::string searchStripLabel(const PersonEntry& person);

enum class ScanPhase { idle, starting, scanning, paused, off, failed };

struct ScanState {
  ScanPhase phase = ScanPhase::idle;
  std::optional<std::string> message;
  sync::db::FaceScanCounts counts;
  int64_t skipped = 0;
};

std::string itemsText(int64_t count);
std::string facesText(int64_t count);

// The time-left estimate's baseline: it starts afresh whenever scanning begins or the count falls.
class ScanTiming {
 public:
  std::optional<std::chrono::milliseconds> timeLeft(const ScanState& state, int64_t nowMs);

 private:
  std::optional<int64_t> baselineCount_;
  int64_t baselineMs_ = 0;
};

enum class ScanControl { pause, resume, retry };

struct ScanPanel {
  bool shown = false;
  std::string title;
  std::optional<std::string> subtitle;  // none while failed
  ScanControl control = ScanControl::pause;
  bool bar = true;                 // none while failed
  std::optional<double> progress;  // none: indeterminate
  bool muted = false;
};
ScanPanel scanPanel(const ScanState& state, std::optional<std::chrono::milliseconds> timeLeft);

struct ScanLine {
  std::string kind;  // "off", "paused", "failed", "regrouping", "done", "finding"
  std::string text;
};
ScanLine scanLine(const ScanState& state);

}  // namespace ombrel::people
