#pragma once

#include <qcoro/qcorotask.h>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/calendar/days/capture_day.h"
#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/model/timeline_scope.h"

#include "core/container/provider_container.h"

namespace ombrel {

// A request to bring a photo into view in the grid of a scope.
struct GridReveal {
  TimelineScope scope;
  std::string id;
  bool operator==(const GridReveal&) const = default;
};

// Holds the one reveal waiting for its grid; a later one replaces it.
class GridRevealNotifier : public Notifier<std::optional<GridReveal>> {
 public:
  std::optional<GridReveal> build(Ref&) override { return std::nullopt; }
  void set(GridReveal reveal) { setState(std::move(reveal)); }
  // Consumes the reveal when it is still this one.
  void consume(const GridReveal& reveal) {
    if (state() == reveal) setState(std::nullopt);
  }
};
extern const NotifierProvider<GridRevealNotifier> gridRevealProvider;

// The places a photo lives in.
struct InPhotos {
  bool operator==(const InPhotos&) const = default;
};
struct OnItsDay {
  int64_t shownMs = 0;  // the time whose day the row shows
  CivilDate day;        // the day that names the route and the scope
  bool operator==(const OnItsDay&) const = default;
};
struct InAlbum {
  std::string albumId;
  std::string name;
  std::optional<std::string> parentPath;
  bool operator==(const InAlbum&) const = default;
};
using PhotoPlace = std::variant<InPhotos, OnItsDay, InAlbum>;

// Where a file lives (the viewer's subsystem gives it): the Photos timeline and its day when the file is in
// the timeline, each album that holds it, leaving out the scope it was opened from.
class PhotoPlaces {
 public:
  virtual ~PhotoPlaces() = default;
  virtual QCoro::Task<std::vector<PhotoPlace>> placesOf(std::string id, TimelineScope from) = 0;
};
extern const Provider<std::shared_ptr<PhotoPlaces>> photoPlacesProvider;

// What the jump needs of the screen and the router.
class RevealNavigator {
 public:
  virtual ~RevealNavigator() = default;
  virtual bool mounted() const = 0;
  virtual void showToast(const std::string& text) = 0;
  // The "Show it in" sheet; none when dismissed.
  virtual QCoro::Task<std::optional<PhotoPlace>> choosePlace(std::vector<PhotoPlace> places) = 0;
  // Closes every route above the first (the viewer, sheets).
  virtual void popToFirst() = 0;
  virtual void go(const std::string& location) = 0;
  virtual void push(const std::string& location) = 0;
};

// A row of the "Show it in" sheet.
struct PlaceTile {
  enum class Icon { photoLibrary, calendar, photoAlbum };
  Icon icon;
  std::string title;
  std::string subtitle;
  bool operator==(const PlaceTile&) const = default;
};
// `longDay` writes a date in the locale's long form with the weekday.
PlaceTile placeTileOf(const PhotoPlace& place, const std::function<std::string(const CivilDate&)>& longDay);

// Records the reveal of the file in the place's grid, closes what is open and goes there.
void goToPlace(ProviderContainer& container, RevealNavigator& navigator, const std::string& id,
               const PhotoPlace& place);
// Jumps from a photo to where it lives: nowhere says so, one place goes at once, several ask.
QCoro::Task<> showInContext(ProviderContainer& container, std::shared_ptr<RevealNavigator> navigator,
                            std::string id, TimelineScope from);

// What a laid-out grid does with the waiting reveal.
struct RevealStep {
  enum class Kind { none, clearFilters, consume, jump };
  Kind kind = Kind::none;
  double offset = 0;
  int cell = -1;
  bool operator==(const RevealStep&) const = default;
};
// A reveal of another scope is left alone; with filters in use they are cleared first; a file the grid
// does not hold consumes the reveal silently; else the cell comes to the middle of the view.
RevealStep planReveal(const GridReveal& reveal, const TimelineScope& gridScope, bool filtersInUse,
                      const GridGeometry& geometry, double viewportHeight, double maxScrollExtent);

}  // namespace ombrel
