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
  ASSERT_TRUE(spinUntil([&] { return container.read(mapLabelsProvider).hasData(); }, 60000));
  auto resolver = loadedPlaces(container);
  ASSERT_TRUE(resolver);
  auto bonn = resolver->placeAt(50.7374, 7.0982);
  ASSERT_TRUE(bonn);
  EXPECT_EQ(resolver->label(*bonn), "Bonn, Germany");
  EXPECT_EQ(bonn->label(), "Bonn, DE");
  ASSERT_TRUE(spinUntil([&] { return container.read(worldOutlineProvider).hasData(); }));
  ASSERT_TRUE(*container.read(worldOutlineProvider).value());
  EXPECT_EQ((*container.read(worldOutlineProvider).value())->details.size(), 3u);
  EXPECT_GT((*container.read(mapLabelsProvider).value())->length(), 1000u);
}

}  // namespace
}  // namespace ombrel
