#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "features/map/clusters/cluster_index.h"
#include "features/map/labels/map_labels.h"
#include "features/map/outline/world_outline.h"
#include "features/places/places/place_index.h"

namespace ombrel {

// The town table and the country names, from the bundled assets; read once, kept while the app runs.
extern const FutureProvider<std::shared_ptr<const PlaceResolver>> placesProvider;
// The bundled world outline; none (logged once) when it cannot be read.
extern const FutureProvider<std::shared_ptr<const WorldOutline>> worldOutlineProvider;
// Its coarsest detail alone, for the small pictures of the whole world: under 2 % of its points, so a
// screen with such a picture never decodes the map's finer details.
extern const FutureProvider<std::shared_ptr<const WorldOutline>> worldOverviewProvider;
// Town labels for every zoom; empty (logged) when the places cannot be read.
extern const FutureProvider<std::shared_ptr<const MapLabels>> mapLabelsProvider;

// The places resolver when it is loaded, else none.
std::shared_ptr<const PlaceResolver> loadedPlaces(ProviderContainer& container);

}  // namespace ombrel
