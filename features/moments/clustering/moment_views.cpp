/*
 * Turns clustered moments into what is shown for them: dates, place, title, cover and collage ids.
 * momentViews walks the time-ordered moments backwards and fills a view for each one that is large
 * enough; suggestedMoments then filters those views and keeps their order. newestMomentCover
 * repeats the same walk, size test and cover choice, so a change to one must be made in the other
 * for them to agree.
 */
#include "features/moments/clustering/moment_views.h"

#include <algorithm>
#include <cstdio>

#include "features/calendar/days/capture_day.h"

namespace ombrel {

namespace {

constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kShortWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct WallDate {
  CivilDate date;
  int weekday;  // 0 = Monday
};

WallDate wallDate(int64_t ms, int64_t offsetMin) {
  const int64_t days = localDayNumber(ms, offsetMin);
  // 1970-01-01 was a Thursday.
  const int weekday = static_cast<int>(((days % 7) + 7 + 3) % 7);
  return {civilFromDays(days), weekday};
}

std::string yearText(int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", year);
  return text;
}

std::string dayMonth(const CivilDate& d) {
  return std::to_string(d.day) + " " + kShortMonths[d.month - 1];
}
std::string dayMonthYear(const CivilDate& d) {
  return dayMonth(d) + " " + yearText(d.year);
}

}  // namespace

std::string momentDates(const Moment& moment) {
  const WallDate start = wallDate(moment.startMs, moment.startOffsetMin);
  const WallDate end = wallDate(moment.endMs, moment.endOffsetMin);
  const CivilDate& s = start.date;
  const CivilDate& e = end.date;
  if (moment.startDay == moment.endDay) {
    return std::string(kShortWeekdays[start.weekday]) + ", " + dayMonthYear(s);
  }
  if (s.year == e.year && s.month == e.month) return std::to_string(s.day) + " to " + dayMonthYear(e);
  if (s.year == e.year) return dayMonth(s) + " to " + dayMonthYear(e);
  return dayMonthYear(s) + " to " + dayMonthYear(e);
}

std::vector<std::string> momentCollage(const Moment& moment) {
  const size_t n = moment.fileIds.size();
  if (n <= 4) return moment.fileIds;
  std::vector<std::string> ids;
  for (size_t i = 0; i < 4; ++i)
    ids.push_back(moment.fileIds[(2 * i + 1) * n / 8]);
  return ids;
}

std::optional<Place> momentPlace(const Moment& moment, const PlaceResolver& resolver) {
  // Files are totalled by place over the parts. The comparison is strict, so on a tie the place
  // that reached the total first stays. The winner is kept as an index because adding to totals
  // may move its elements. When no part yields a place, the trip's own centre is used below.
  if (moment.isTrip) {
    std::vector<std::pair<Place, size_t>> totals;
    std::optional<size_t> winner;
    size_t best = 0;
    for (const Moment& part : moment.parts) {
      if (!part.center) continue;
      const auto place = resolver.index().nearest(part.center->lat, part.center->lon);
      if (!place) continue;
      auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == *place; });
      if (it == totals.end()) {
        totals.emplace_back(*place, 0);
        it = totals.end() - 1;
      }
      it->second += part.fileIds.size();
      if (!winner || it->second > best) {
        winner = static_cast<size_t>(it - totals.begin());
        best = it->second;
      }
    }
    if (winner) return totals[*winner].first;
  }
  if (!moment.center) return std::nullopt;
  return resolver.placeAt(moment.center->lat, moment.center->lon);
}

// The moment must have at least one file. The reference points into the moment and lasts no longer
// than its fileIds.
const std::string& momentCoverId(const Moment& moment) {
  return moment.fileIds[moment.fileIds.size() / 2];
}

std::optional<std::string> newestMomentCover(const std::vector<Moment>& moments, size_t minFiles) {
  for (auto it = moments.rbegin(); it != moments.rend(); ++it)
    if (!it->fileIds.empty() && it->fileIds.size() >= minFiles) return momentCoverId(*it);
  return std::nullopt;
}

std::vector<MomentView> momentViews(const std::vector<Moment>& moments, const PlaceResolver* resolver,
                                    size_t minFiles) {
  std::vector<MomentView> views;
  for (auto it = moments.rbegin(); it != moments.rend(); ++it) {
    const Moment& m = *it;
    if (m.fileIds.size() < minFiles) continue;
    MomentView view;
    view.moment = m;
    // Without a resolver the place stays empty and the title falls back to "Photos".
    if (resolver != nullptr) view.place = momentPlace(m, *resolver);
    view.title = view.place ? view.place->label() : "Photos";
    view.dates = momentDates(m);
    view.coverId = momentCoverId(m);
    view.collageIds = momentCollage(m);
    views.push_back(std::move(view));
  }
  return views;
}

std::string momentAlbumName(const MomentView& view) {
  // The fallback title is left out of album names, which then carry the dates alone.
  return view.place ? view.title + ", " + view.dates : view.dates;
}

std::vector<MomentView> suggestedMoments(const std::vector<MomentView>& views, const AlbumCoverage& coverage,
                                         const MomentKeys& keys) {
  std::vector<MomentView> out;
  for (const MomentView& view : views) {
    const size_t n = view.moment.fileIds.size();
    // A moment with a place needs 8 files; one without needs 20.
    if (n < 8 || (!view.place && n < 20)) continue;
    if (keys.holds(view.moment)) continue;
    if (coveringCollection(view.moment, coverage)) continue;
    out.push_back(view);
  }
  return out;
}

}  // namespace ombrel
