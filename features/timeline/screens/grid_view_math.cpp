/*
 * Computes the grid view's numbers and texts from its arguments; the only thing kept between calls
 * is one constant easing curve. Two results are handed back on a later call: followWindow's window
 * as `current`, and keepPlace's anchor, which holds one file through several zoom steps. For the
 * arrival veil, planVeil picks the kind of run, firstScreenRows cuts the view into rows,
 * veilStepMicros spaces their starts and veilOpacity gives the fade of one part. cellLabel and
 * defaultScopeTitle also read the default locale and the device's time zone.
 */
#include "features/timeline/screens/grid_view_math.h"

#include <QDate>
#include <QDateTime>
#include <QEasingCurve>
#include <QLocale>
#include <QPointF>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "features/timeline/snapshots/locale_day_texts.h"

namespace ombrel {

namespace {

// Added to both bands in followWindow, so a new window reaches one viewport past the near band on
// either side, whatever the slack.
constexpr double kWindowSlack = 300;
// Counted in rows of the old geometry: with 4 columns, up to 32 cells from the probe are searched.
constexpr int kKeepPlaceRows = 8;
constexpr int64_t kDayMs = 86'400'000;

std::string twoDigits(int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::pair<int, int> followWindow(const GridGeometry& geometry, double offset, double viewport,
                                 std::pair<int, int> current, bool force) {
  if (geometry.sectionCount() == 0) return {0, 0};
  // An empty window counts as nothing built and is not kept. In a view of 300, the window built at
  // 2000 covers 1100 to 3200; at 2050 the near band is 1450 to 2950, still inside, so it stays.
  if (!force && current.second > current.first) {
    const auto near =
        geometry.sectionsBetween(offset - viewport - kWindowSlack, offset + 2 * viewport + kWindowSlack);
    if (near.first >= current.first && near.second <= current.second) return current;
  }
  return geometry.sectionsBetween(offset - 2 * viewport - kWindowSlack, offset + 3 * viewport + kWindowSlack);
}

PlaceCorrection keepPlace(const GridGeometry& before, const GridGeometry& after, double offset,
                          const PlaceAnchor& anchor) {
  // The negated test also catches NaN. At the very top nothing is corrected, so photos arriving
  // above come into view.
  if (!(offset > 0) || !before.snapshot() || !after.snapshot()) return {};
  const TimelineSnapshot& old = *before.snapshot();
  const TimelineSnapshot& next = *after.snapshot();
  if (old.isEmpty() || next.isEmpty()) return {};
  // One day header below the view's top, past the strip a pinned header can cover.
  const int probe = before.cellIndexAt(0, offset + before.dayHeaderHeight());
  if (probe < 0 || probe >= old.size()) return {};

  if (before.columns() != after.columns()) {
    // The anchor holds only while the offset is exactly the one the last step returned, so any
    // scroll in between drops it. Picking by position at each step could choose another file and
    // let the view drift.
    const std::string& id =
        !anchor.id.empty() && anchor.pixels == offset ? anchor.id : old.ids()[static_cast<size_t>(probe)];
    const int was = old.cellIndexOf(id);
    const int now = next.cellIndexOf(id);
    if (was >= 0 && now >= 0) {
      const double delta = after.cellRect(now).top - before.cellRect(was).top;
      return {delta, PlaceAnchor{id, offset + delta}};
    }
  }
  const int limit = std::min(old.size(), probe + before.columns() * kKeepPlaceRows);
  for (int index = probe; index < limit; ++index) {
    const int now = next.cellIndexOf(old.ids()[static_cast<size_t>(index)]);
    // Measured from the survivor's own old top, so that photo stays where the reader saw it.
    if (now >= 0) return {after.cellRect(now).top - before.cellRect(index).top, std::nullopt};
  }
  return {};
}

double pinnedHeaderTop(double sectionTop, double nextTop, double headerHeight, double titleHeight,
                       double offset) {
  // For a section at 100, the next at 600, a header of 88 and a title of 52: offset 300 gives 248,
  // offset 570 gives 512 as the next section pushes.
  return std::max(sectionTop, std::min(offset - titleHeight, nextTop - headerHeight));
}

double autoScrollFactor(double y, double viewport) {
  // NaN would pass through the clamp below and into the scroll speed.
  if (std::isnan(y) || std::isnan(viewport)) return 0;
  if (y >= kEdgeZone) return std::clamp((y - (viewport - kEdgeZone)) / kEdgeZone, 0.0, 1.0);
  return -std::clamp((kEdgeZone - y) / kEdgeZone, 0.0, 1.0);
}

DecodeSize decodeSizeFor(double devicePixelRatio, double cell) {
  const double pixels = devicePixelRatio * cell;
  if (!(pixels > 0) || !std::isfinite(pixels)) return {};
  // Capped before the cast, as a double beyond int's range has no defined conversion. `large` is
  // judged before rounding up: 321 pixels give 384 and large, 320 give 320 and small.
  const int whole = static_cast<int>(std::min(std::ceil(pixels), 65536.0));
  return {(whole + 63) / 64 * 64, whole > 320};
}

std::string dayHeaderLabel(const DaySection& section, const CivilDate& today, const LocaleDayTexts& texts) {
  const CivilDate day{section.year, section.month, section.day};
  if (day == today) return "Today";
  const QDate before = QDate(today.year, today.month, today.day).addDays(-1);
  // Tested before the year, so 31 December still reads "Yesterday" on 1 January.
  if (before.isValid() && day == CivilDate{before.year(), before.month(), before.day()}) return "Yesterday";
  if (!section.monthTitle && section.year != today.year) return texts.dayLabel(day);
  return texts.dayWithoutYear(day);
}

std::string formatDuration(int64_t ms) {
  const int64_t seconds = std::max<int64_t>(0, ms) / 1000;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 % 60;
  if (hours > 0) return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds % 60);
  return std::to_string(minutes) + ":" + twoDigits(seconds % 60);
}

int trashDaysLeft(int64_t trashedMs, int daysInTrash, int64_t nowMs) {
  // Wide enough for any stored time: a damaged record must not overflow.
  const long double due =
      static_cast<long double>(trashedMs) + static_cast<long double>(daysInTrash) * kDayMs;
  const long double left = due - static_cast<long double>(nowMs);
  if (!(left > 0)) return 0;
  // The cap comes before the cast, since the day count may exceed an int. A day less 1 ms rounds
  // up to 1.
  return static_cast<int>(std::min<long double>(std::ceil(left / kDayMs), std::numeric_limits<int>::max()));
}

std::string trashDaysText(int daysLeft) {
  return daysLeft <= 0 ? "today" : std::to_string(daysLeft) + " d";
}

std::string uploadingText(std::optional<double> fraction) {
  if (!fraction || !(*fraction > 0)) return "Uploading";
  // Rounding to tenths of a percent first keeps 0.29 at 29%; 0.29 * 100 cut to an int would give
  // 28.
  const double tenths = std::round(std::clamp(*fraction, 0.0, 1.0) * 1000);
  return "Uploading, " + std::to_string(static_cast<int>(tenths) / 10) + "%";
}

std::string cellLabel(const TimelineEntry& entry, int frames, bool overlay, bool edited) {
  std::vector<std::string> parts;
  // The first match wins: a file name beats a burst, and a burst beats a video.
  if (entry.fileName) {
    parts.emplace_back("File");
  } else if (frames >= 2) {
    parts.push_back("Burst of " + std::to_string(frames) + " photos");
  } else if (!entry.isVideo) {
    parts.emplace_back("Photo");
  } else {
    parts.push_back(entry.durationMs ? "Video, " + formatDuration(*entry.durationMs) : "Video");
  }
  // By the clock where it was taken when that is known, else by this device's.
  const QDateTime taken = entry.tzOffsetMin && std::abs(*entry.tzOffsetMin) <= 18 * 60
                              ? QDateTime::fromMSecsSinceEpoch(
                                    entry.captureMs, QTimeZone(static_cast<int>(*entry.tzOffsetMin) * 60))
                              : QDateTime::fromMSecsSinceEpoch(entry.captureMs);
  parts.push_back(QLocale().toString(taken, QStringLiteral("d MMMM yyyy, HH:mm")).toStdString());
  if (entry.favorite && !overlay) parts.emplace_back("favorite");
  if (edited && !entry.pending) parts.emplace_back("edited");
  std::string label;
  for (const auto& part : parts)
    label += (label.empty() ? "" : ", ") + part;
  return label;
}

DragPile dragPile(const std::vector<std::string>& ids, const std::string& startId) {
  constexpr size_t kFurther = 2;
  constexpr double kStep = 7;
  constexpr double kTile = 72;
  constexpr double kBubbleRoom = 12;
  DragPile pile;
  for (const auto& id : ids) {
    if (pile.further.size() == kFurther) break;
    if (id != startId) pile.further.push_back(id);
  }
  // One further tile gives 7 + 72 + 12 = 91.
  pile.side = static_cast<double>(pile.further.size()) * kStep + kTile + kBubbleRoom;
  return pile;
}

std::string defaultScopeTitle(const TimelineScope& scope) {
  switch (scope.kind()) {
    case TimelineScopeKind::timeline:
    case TimelineScopeKind::files:
      return "Photos";
    case TimelineScopeKind::favorites:
      return "Favorites";
    case TimelineScopeKind::collection:
      return "Album";
    case TimelineScopeKind::trash:
      return "Trash";
    case TimelineScopeKind::archived:
      return "Archive";
    case TimelineScopeKind::hidden:
      return "Hidden";
    case TimelineScopeKind::review:
      return "Review";
    case TimelineScopeKind::tag:
      return scope.tagCount() ? scope.tagCount()->name : std::string();
    case TimelineScopeKind::dateRange: {
      if (!scope.fromMs() || !scope.toMs()) return std::string();
      const QLocale locale;
      const auto text = [&](int64_t ms) {
        return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("d MMM yyyy"))
            .toStdString();
      };
      const std::string from = text(*scope.fromMs());
      // The end is exclusive: a range up to 20 May 00:00 must read as ending on 19 May.
      const std::string to = text(*scope.toMs() - 1);
      return from == to ? from : from + " - " + to;
    }
  }
  return std::string();
}

VeilPlan planVeil(bool reducedMotion, bool show, bool rows, std::optional<double> routeProgress) {
  VeilPlan plan;
  if (reducedMotion) {
    plan.done = true;
    return plan;
  }
  // Rows clear under a slide even when `show` is false.
  if (rows && routeProgress) {
    plan.staggered = true;
    // Rows wait for the slide to be a fifth of the way in.
    plan.delayMs = 300 * std::max(0.0, 0.2 - *routeProgress);
    // Lasts until the final row has cleared: at progress 0.1, 30 + 160 + 180 = 370 ms.
    plan.durationMs = plan.delayMs + (kVeilSpreadMicros / 1000.0) + kVeilClearMs;
    return plan;
  }
  plan.done = !show;
  return plan;
}

double veilOpacity(double elapsedMs, double startMs) {
  const double t = std::clamp((elapsedMs - startMs) / kVeilClearMs, 0.0, 1.0);
  // The standard ease-out curve: a cubic Bezier through (0, 0), (0.58, 1).
  static const QEasingCurve curve = [] {
    // Built on the first call, then shared by every later one.
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return easing;
  }();
  return 1 - curve.valueForProgress(t);
}

int64_t veilStepMicros(int spans) {
  if (spans <= 1) return kVeilStepMicros;
  const int64_t gaps = spans - 1;
  // Eight rows have 7 gaps, and 7 * 24 ms is over 160 ms, so the step drops to 22,857. Division
  // rounds down, which keeps the last start within the spread.
  return kVeilStepMicros * gaps >= kVeilSpreadMicros ? kVeilSpreadMicros / gaps : kVeilStepMicros;
}

std::vector<std::pair<double, double>> firstScreenRows(const GridGeometry& geometry, double offset,
                                                       double viewport) {
  std::vector<std::pair<double, double>> spans;
  if (!(viewport > 0) || !std::isfinite(offset)) return spans;
  double top = offset;
  const double bottom = offset + viewport;
  const auto& tops = geometry.sectionTops();
  const int first = tops.empty() ? 0 : std::max(0, geometry.sectionIndexAt(top));
  const double rowStep = geometry.cell() + geometry.gap();
  for (int section = first; section < geometry.sectionCount() && top < bottom; ++section) {
    const double header = geometry.headerHeight(section);
    const int rows = geometry.rows(section);
    for (int row = 0; row < rows && top < bottom; ++row) {
      const double end = std::min(bottom, tops[static_cast<size_t>(section)] + header + (row + 1) * rowStep);
      // Rows that end above the offset are skipped. `top` moves only when a span is added, so each
      // span starts where the one before it ended.
      if (end <= top) continue;
      spans.emplace_back(top, end);
      top = end;
    }
  }
  // The space below the last row becomes one more span; without sections it is the whole view.
  if (top < bottom) spans.emplace_back(top, bottom);
  return spans;
}

}  // namespace ombrel
