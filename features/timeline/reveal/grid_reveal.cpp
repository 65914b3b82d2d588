/*
 * Takes a photo from where it is open to another place that shows it. showInContext finds the
 * places, asks when there are several, and hands one to goToPlace, which records a GridReveal
 * before it navigates. The grid that opens later calls planReveal with its own layout to learn
 * what to do with that waiting reveal.
 */
#include "features/timeline/reveal/grid_reveal.h"

#include <algorithm>

#include "features/calendar/days/day_scope.h"

namespace ombrel {

const NotifierProvider<GridRevealNotifier> gridRevealProvider("gridRevealProvider", Lifetime::keep);

// Reading this without an override throws, so the app or a test has to supply the places.
const Provider<std::shared_ptr<PhotoPlaces>> photoPlacesProvider(
    "photoPlacesProvider", [](Ref&) -> std::shared_ptr<PhotoPlaces> { throw StateError("wired by the app"); },
    Lifetime::keep);

PlaceTile placeTileOf(const PhotoPlace& place, const std::function<std::string(const CivilDate&)>& longDay) {
  if (std::holds_alternative<InPhotos>(place)) {
    return {PlaceTile::Icon::photoLibrary, "Photos", "Where it is in the timeline"};
  }
  if (const auto* day = std::get_if<OnItsDay>(&place)) {
    // The title comes from the shown time, while goToPlace builds the scope and route from the day
    // field.
    return {PlaceTile::Icon::calendar, longDay(localDateOf(day->shownMs)), "Everything from that day"};
  }
  const auto& album = std::get<InAlbum>(place);
  return {PlaceTile::Icon::photoAlbum, album.name, album.parentPath ? "In " + *album.parentPath : "Album"};
}

void goToPlace(ProviderContainer& container, RevealNavigator& navigator, const std::string& id,
               const PhotoPlace& place) {
  TimelineScope scope = TimelineScope::timeline();
  if (const auto* album = std::get_if<InAlbum>(&place)) scope = TimelineScope::collection(album->albumId);
  if (const auto* day = std::get_if<OnItsDay>(&place)) scope = calendarDayScope(day->day);
  // Recorded before any navigation, so the reveal is already waiting when the target grid appears.
  container.notifier(gridRevealProvider).set(GridReveal{scope, id});
  navigator.popToFirst();
  if (std::holds_alternative<InPhotos>(place)) {
    navigator.go("/");
  } else if (const auto* day = std::get_if<OnItsDay>(&place)) {
    navigator.push("/day/" + isoDate(day->day));
  } else {
    navigator.push("/album/" + std::get<InAlbum>(place).albumId);
  }
}

// A coroutine, so id, scope and navigator are its own copies; the container is a reference and
// must outlive both awaits.
QCoro::Task<> showInContext(ProviderContainer& container, std::shared_ptr<RevealNavigator> navigator,
                            std::string id, TimelineScope from) {
  auto places = container.read(photoPlacesProvider);
  auto asking = places->placesOf(id, from);
  std::vector<PhotoPlace> found = co_await std::move(asking);
  // The screen may have gone during the await; then neither a toast nor a route change is wanted.
  if (!navigator->mounted()) co_return;
  if (found.empty()) {
    navigator->showToast("Nowhere else shows this one.");
    co_return;
  }
  if (found.size() == 1) {
    goToPlace(container, *navigator, id, found.front());
    co_return;
  }
  auto choosing = navigator->choosePlace(found);
  std::optional<PhotoPlace> chosen = co_await std::move(choosing);
  if (!chosen || !navigator->mounted()) co_return;
  goToPlace(container, *navigator, id, *chosen);
}

// The order of checks matters: a foreign reveal must stay for its own grid, and filters must go
// before the lookup, since a filtered grid could lack the photo and consume the reveal too early.
RevealStep planReveal(const GridReveal& reveal, const TimelineScope& gridScope, bool filtersInUse,
                      const GridGeometry& geometry, double viewportHeight, double maxScrollExtent) {
  if (!(reveal.scope == gridScope.withoutFilters())) return {};
  if (filtersInUse) return {RevealStep::Kind::clearFilters};
  const int cell = geometry.snapshot()->cellIndexOf(reveal.id);
  if (cell < 0) return {RevealStep::Kind::consume};
  const GridRect rect = geometry.cellRect(cell);
  const double centre = (rect.top + rect.bottom) / 2;
  // The inner max keeps the upper bound at or above 0, as std::clamp requires; content shorter
  // than the view then gives offset 0.
  const double offset = std::clamp(centre - viewportHeight / 2, 0.0, std::max(0.0, maxScrollExtent));
  return {RevealStep::Kind::jump, offset, cell};
}

}  // namespace ombrel
