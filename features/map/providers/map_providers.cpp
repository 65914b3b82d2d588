/*
 * Loads the bundled geographic assets and turns them into shared, immutable objects, with the
 * parsing done on worker threads. The town labels are built from the place index, so asking for
 * them loads the places too. Failures differ by provider: the places future fails with the
 * exception, while outlines and labels log it and complete with a null pointer or an empty set.
 */
#include "features/map/providers/map_providers.h"

#include <stdexcept>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "features/places/assets/geo_assets.h"
#include "features/places/places/place_csv.h"

namespace ombrel {

const FutureProvider<std::shared_ptr<const PlaceResolver>> placesProvider(
    "placesProvider",
    [](Ref&) -> QCoro::Task<std::shared_ptr<const PlaceResolver>> {
      // Read on the pool too: unpacking the 5 MB table from the resources held the UI thread for 30 ms.
      auto work = onWorker([] {
        auto places = readGeoAsset(kPlacesAsset);
        if (!places) throw std::runtime_error("the place table is missing from the application");
        // A missing country table is tolerated and parsed as empty text, whereas a missing place
        // table ends the load with an exception.
        const QByteArray countries = readGeoAsset(kCountriesAsset).value_or(QByteArray());
        auto index = std::make_shared<const PlaceIndex>(
            PlaceIndex::parse(std::string_view(places->constData(), static_cast<size_t>(places->size()))));
        return std::make_shared<const PlaceResolver>(
            index,
            parseCountries(std::string_view(countries.constData(), static_cast<size_t>(countries.size()))));
      });
      co_return co_await std::move(work);
    },
    Lifetime::keep);

namespace {

QCoro::Task<std::shared_ptr<const WorldOutline>> readWorldOutline(size_t detailLimit) {
  try {
    auto bytes = readGeoAsset(kWorldOutlineAsset);
    if (!bytes) throw std::runtime_error("the world outline is missing from the application");
    // The lambda owns its own QByteArray, which shares the data instead of copying it and keeps it
    // alive while the worker parses the span.
    auto work = onWorker([bytes = *bytes, detailLimit] {
      return std::make_shared<const WorldOutline>(WorldOutline::parse(
          std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())),
          detailLimit));
    });
    co_return co_await std::move(work);
  } catch (...) {
    ScopedLog("map").w("world outline could not be read", std::current_exception());
    // Callers get a successful result holding null, so they must test the pointer and not wait for
    // an error.
    co_return std::shared_ptr<const WorldOutline>();
  }
}

}  // namespace

// SIZE_MAX sets no practical limit on the details decoded.
const FutureProvider<std::shared_ptr<const WorldOutline>> worldOutlineProvider(
    "worldOutlineProvider", [](Ref&) { return readWorldOutline(SIZE_MAX); }, Lifetime::keep);

const FutureProvider<std::shared_ptr<const WorldOutline>> worldOverviewProvider(
    "worldOverviewProvider", [](Ref&) { return readWorldOutline(1); }, Lifetime::keep);

const FutureProvider<std::shared_ptr<const MapLabels>> mapLabelsProvider(
    "mapLabelsProvider",
    [](Ref& ref) -> QCoro::Task<std::shared_ptr<const MapLabels>> {
      try {
        auto places = ref.future(placesProvider);
        // A failed place load is rethrown here and ends in the catch below, so the labels come out
        // empty instead of failing.
        std::shared_ptr<const PlaceResolver> resolver = co_await places;
        // The index is captured by its shared pointer, so it lives until the labels are built,
        // whatever happens to the resolver.
        auto work = onWorker([index = resolver->sharedIndex()] {
          return std::make_shared<const MapLabels>(MapLabels::build(*index));
        });
        co_return co_await std::move(work);
      } catch (...) {
        ScopedLog("map").w("map labels could not be built", std::current_exception());
        co_return MapLabels::empty();
      }
    },
    Lifetime::keep);

std::shared_ptr<const PlaceResolver> loadedPlaces(ProviderContainer& container) {
  try {
    const auto& value = container.read(placesProvider);
    // Returns at once and does not wait for a load: without data the answer is null, as it is when
    // the read throws.
    return value.hasData() ? *value.value() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace ombrel
