// The bundled places, outline and labels load through their providers.
#include "features/map/providers/map_providers.h"

#include <gtest/gtest.h>

#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

TEST(MapProviders, PlacesOutlineAndLabelsComeFromTheBundledAssets) {
  ProviderContainer container;
  auto places = container.listen(placesProvider, [](const auto&) {});
  auto outline = container.listen(worldOutlineProvider, [](const auto&) {});
  auto labels = container.listen(mapLabelsProvider, [](const auto&) {});
  // Labels are awaited first and with a limit of 60000 instead of the default, and the place
  // checks below start only once they have arrived.
  ASSERT_TRUE(spinUntil([&] { return container.read(mapLabelsProvider).hasData(); }, 60000));
  auto resolver = loadedPlaces(container);
  ASSERT_TRUE(resolver);
  auto bonn = resolver->placeAt(50.7374, 7.0982);
  ASSERT_TRUE(bonn);
  // The resolver spells the country out, while the place's own label carries just its code, so
  // both forms are pinned for the same place.
  EXPECT_EQ(resolver->label(*bonn), "Bonn, Germany");
  EXPECT_EQ(bonn->label(), "Bonn, DE");
  // Labels having arrived says nothing about the outline, so it gets a wait of its own.
  ASSERT_TRUE(spinUntil([&] { return container.read(worldOutlineProvider).hasData(); }));
  // The provider's value is itself a pointer, so having data does not prove there is an outline;
  // this stops the test before the next line dereferences it.
  ASSERT_TRUE(*container.read(worldOutlineProvider).value());
  EXPECT_EQ((*container.read(worldOutlineProvider).value())->details.size(), 3u);
  EXPECT_GT((*container.read(mapLabelsProvider).value())->length(), 1000u);
}

TEST(MapProviders, TheOverviewIsTheOutlinesCoarsestDetailAlone) {
  ProviderContainer container;
  auto outline = container.listen(worldOutlineProvider, [](const auto&) {});
  auto overview = container.listen(worldOverviewProvider, [](const auto&) {});
  ASSERT_TRUE(spinUntil([&] {
    return container.read(worldOutlineProvider).hasData() && container.read(worldOverviewProvider).hasData();
  }));
  const auto whole = *container.read(worldOutlineProvider).value();
  const auto coarse = *container.read(worldOverviewProvider).value();
  ASSERT_TRUE(whole && coarse);
  ASSERT_EQ(coarse->details.size(), 1u);
  const auto& first = whole->details.front();
  EXPECT_EQ(coarse->details[0].level, first.level);
  // Must end the test on a mismatch, because the loop below indexes the overview's tiles by the
  // outline's tile count.
  ASSERT_EQ(coarse->details[0].tiles.size(), first.tiles.size());
  for (size_t t = 0; t < first.tiles.size(); ++t) {
    EXPECT_EQ(coarse->details[0].tiles[t].areas, first.tiles[t].areas) << t;
    EXPECT_EQ(coarse->details[0].tiles[t].areaEnds, first.tiles[t].areaEnds) << t;
  }
}

}  // namespace
}  // namespace ombrel
