/*
 * Builds a controller for each map page and connects it to the app's data and navigation.
 * wireMapScreen() registers the page and its launcher; open() then makes the controller, finds the
 * page's focus by its key and attaches a MapFeeds that passes on outline, labels and clusters. The
 * feeds are a child of the controller, so the subscriptions end with it.
 */
#include "features/map/screens/map_wiring.h"

#include <any>

#include "core/async/worker.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/throttled_query/throttled_query.h"
#include "core/ui/feature_screens.h"
#include "features/map/providers/map_index_cache.h"
#include "features/map/providers/map_providers.h"
#include "features/map/screens/map_clusters_feed.h"
#include "features/map/screens/map_controller.h"
#include "features/map/screens/map_screen.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/model/viewer_args.h"

namespace ombrel {
namespace {

// What one map page listens to; it goes with the page's controller.
class MapFeeds : public QObject {
 public:
  MapFeeds(ProviderContainer& container, MapController* map) : QObject(map) {
    // A page opened again soon shows the clusters it had at once.
    if (auto kept = MapIndexCache::shared().last()) map->setClusters(kept);
    outline_ = container.listen(
        worldOutlineProvider,
        [map](const AsyncValue<std::shared_ptr<const WorldOutline>>& value) {
          // States without data are passed over, so the map keeps the last outline it got.
          if (value.hasData()) map->setOutline(*value.value());
        },
        true);
    labels_ = container.listen(
        mapLabelsProvider,
        [map](const AsyncValue<std::shared_ptr<const MapLabels>>& value) {
          if (value.hasData()) map->setLabels(*value.value());
        },
        true);
    clusters_ = std::make_unique<MapClustersFeed>(
        container, true,
        [map](const MapClustersFeed::Index& index) {
          map->setClustersFailed(false);
          map->setClusters(index);
        },
        [map] { map->setClustersFailed(true); });
  }

  // The located files again, after a failure.
  void watchPoints() { clusters_->watch(); }

 private:
  Subscription outline_;
  Subscription labels_;
  std::unique_ptr<MapClustersFeed> clusters_;
};

std::optional<MapFocus> focusOfPage(const std::string& pageKey) {
  Router* router = AppRoot::instance().router();
  if (!router) return std::nullopt;
  for (const RouterPage* page : router->currentPages()) {
    if (page->state.pageKey != pageKey) continue;
    // The pointer form of any_cast gives null when the page carries another type, so such a page
    // opens without a focus.
    if (const auto* focus = std::any_cast<MapFocus>(&page->state.extra)) return *focus;
  }
  return std::nullopt;
}

}  // namespace

MapLauncher::MapLauncher(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {}

QObject* MapLauncher::open(const QString& pageKey, QObject* owner) {
  ProviderContainer* container = &container_;
  // openGrid and retry stay unset: several photos go out through openGridRequested, and a retry
  // through retryRequested, connected below.
  MapScreenDeps deps;
  deps.openViewer = [container](const std::vector<std::string>& ids) {
    ViewerArgs args;
    args.ids = ids;
    args.scope = TimelineScope::files(ids);
    try {
      container->read(routerProvider)->push("/viewer", std::move(args));
    } catch (...) {
    }
  };
  deps.placeLabelAt = [container](double lat, double lon) -> std::optional<std::string> {
    auto places = loadedPlaces(*container);
    if (!places) return std::nullopt;
    auto place = places->placeAt(lat, lon);
    return place ? std::optional(place->label()) : std::nullopt;
  };
  auto* map = new MapController(std::move(deps), focusOfPage(pageKey.toStdString()), owner);
  // Order matters: MapFeeds may hand over a kept index at once, and markBuilt() comes after it so
  // that this index shows without a fade. Without a kept index, the first clusters to arrive later
  // fade in, unless motion is reduced.
  map->setReducedMotion(Theme::instance().reducedMotion());
  auto* feeds = new MapFeeds(container_, map);
  QObject::connect(map, &MapController::retryRequested, feeds, [feeds] { feeds->watchPoints(); });
  map->markBuilt();
  return map;
}

std::unique_ptr<MapLauncher> wireMapScreen(ProviderContainer& container) {
  registerMapScreen();
  auto launcher = std::make_unique<MapLauncher>(container);
  // FeatureScreens gets a bare pointer, so the caller has to keep the returned launcher for as
  // long as map pages can open.
  FeatureScreens::instance().setModel(QStringLiteral("MapScreen"), launcher.get());
  return launcher;
}

}  // namespace ombrel
