#pragma once

// The grid view's arithmetic, apart from any window: which sections to build, how to keep the reader's
// place, where pinned headers sit, edge auto-scroll and the texts of headers and badges.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/calendar/days/capture_day.h"
#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

class LocaleDayTexts;

// [first, end) of the sections the grid builds around an offset: about two viewports above and three
// below. The current window is kept while the nearer band still lies inside it, unless forced.
std::pair<int, int> followWindow(const GridGeometry& geometry, double offset, double viewport,
                                 std::pair<int, int> current, bool force);

// The file that held still through the last zoom steps, and the offset it was held at.
struct PlaceAnchor {
  std::string id;
  double pixels = -1;
};

// How far to move the offset so the reader sees the same photos under a new geometry, and the anchor to
// keep for the next step (set only when the columns changed).
struct PlaceCorrection {
  double delta = 0;
  std::optional<PlaceAnchor> anchor;
};
PlaceCorrection keepPlace(const GridGeometry& before, const GridGeometry& after, double offset,
                          const PlaceAnchor& anchor);

// The top of a pinned day header: it scrolls with its section until its row reaches the top, stays
// there, and is pushed up by the next section. `titleHeight` is 0 without a month title.
double pinnedHeaderTop(double sectionTop, double nextTop, double headerHeight, double titleHeight,
                       double offset);

// The edge auto-scroll's speed factor for a pointer at y: -1..0 in the top edge zone, 0..1 in the
// bottom one, 0 between.
inline constexpr double kEdgeZone = 56;
inline constexpr double kAutoScrollSpeed = 1400;
double autoScrollFactor(double y, double viewport);

// Thumbnail decode side in device pixels (a multiple of 64) and whether the large thumbnail is used.
struct DecodeSize {
  int side = 0;
  bool large = false;
  bool operator==(const DecodeSize&) const = default;
};
DecodeSize decodeSizeFor(double devicePixelRatio, double cell);

// "Today", "Yesterday", the full day label for a past year's day without a month title above it, else
// "EEE, d MMM".
std::string dayHeaderLabel(const DaySection& section, const CivilDate& today, const LocaleDayTexts& texts);

// "m:ss", from one hour "h:mm:ss"; negative times read as 0.
std::string formatDuration(int64_t ms);
// Days left before a trashed file goes (rounded up, 0 once due) and the pill's text ("3 d", "today").
int trashDaysLeft(int64_t trashedMs, int daysInTrash, int64_t nowMs);
std::string trashDaysText(int daysLeft);
// The spoken value of an upload ring: "Uploading" without progress, else "Uploading, 12%".
std::string uploadingText(std::optional<double> fraction);

// What a cell says to assistive technology: its kind ("File", "Burst of 5 photos", "Photo", "Video",
// "Video, 1:05"), its capture time by the clock where it was taken ("5 March 2024, 14:07"), then
// "favorite" (not under a screen's own badge) and "edited" (never for a file still on its way), joined
// with ", ".
std::string cellLabel(const TimelineEntry& entry, int frames, bool overlay, bool edited);

// The pile that follows the pointer while photos are dragged: up to two further tiles besides the one the
// drag began on, and the side of the square box that holds them and the count.
struct DragPile {
  std::vector<std::string> further;
  double side = 0;
};
DragPile dragPile(const std::vector<std::string>& ids, const std::string& startId);

// The title a scope's grid shows when the screen is given none.
std::string defaultScopeTitle(const TimelineScope& scope);

// The arrival veil: a cover in the page's ground over the grid that clears when the photos first arrive,
// at once or row by row from the top while the page slides in.
inline constexpr double kVeilClearMs = 180;
// A staggered veil's rows start clearing 24 ms apart, the last at most 160 ms after the first.
inline constexpr int64_t kVeilStepMicros = 24'000;
inline constexpr int64_t kVeilSpreadMicros = 160'000;

struct VeilPlan {
  // Nothing to cover: the veil is never drawn.
  bool done = false;
  bool staggered = false;
  double delayMs = 0;
  double durationMs = kVeilClearMs;
};
// `show`: a wait was seen before the photos came; `rows`: the screen gives its first screen's rows;
// `routeProgress`: where the page's opening slide stands while it runs forward, none otherwise.
VeilPlan planVeil(bool reducedMotion, bool show, bool rows, std::optional<double> routeProgress);
// The veil's opacity `elapsedMs` into its run for a part that starts clearing at `startMs`: opaque until
// then, clear 180 ms later.
double veilOpacity(double elapsedMs, double startMs);
// The start-to-start step between the rows of a staggered veil of `spans` rows.
int64_t veilStepMicros(int spans);
// The first screen's rows as (top, bottom) content offsets that tile the view without gaps, each taking
// in the gap and any header above its row; empty without sections or a view.
std::vector<std::pair<double, double>> firstScreenRows(const GridGeometry& geometry, double offset,
                                                       double viewport);

// The fling date label shows from this speed on (pixels per second).
inline constexpr double kScrubSpeed = 2500;

}  // namespace ombrel
