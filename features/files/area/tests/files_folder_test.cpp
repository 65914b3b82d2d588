/*
 * Checks the folder kept for the Files area: where it starts, when listeners are told, that it
 * stays without listeners and that it is set before the route is pushed. Each case uses a new
 * ProviderContainer, so no folder carries over from one to the next.
 */
#include "features/files/area/files_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::files {
namespace {

using Folder = std::optional<std::string>;

TEST(FilesFolder, StartsAtTheTopLevel) {
  ProviderContainer container;
  EXPECT_EQ(container.read(filesFolderProvider), std::nullopt);
}

TEST(FilesFolder, SettingPublishesOnlyARealChange) {
  struct Case {
    Folder from;
    Folder to;
    Folder shown;
    bool told;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "f1", "f1", true},
      {"f1", "f2", "f2", true},
      {"f1", std::nullopt, std::nullopt, true},
      {"f1", "f1", "f1", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
      // An empty id is the top level, not a folder of that name.
      {"f1", "", std::nullopt, true},
      {std::nullopt, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ProviderContainer container;
    // Set before anyone listens, so heard holds only what the second set publishes.
    container.notifier(filesFolderProvider).set(c.from);
    std::vector<Folder> heard;
    auto subscription =
        container.listen(filesFolderProvider, [&](const Folder& value) { heard.push_back(value); });
    container.notifier(filesFolderProvider).set(c.to);
    EXPECT_EQ(container.read(filesFolderProvider), c.shown)
        << c.from.value_or("top") << " → " << c.to.value_or("top");
    // The exact list is compared, so a change told twice fails just like one not told.
    EXPECT_EQ(heard, c.told ? std::vector<Folder>{c.shown} : std::vector<Folder>{})
        << c.from.value_or("top") << " → " << c.to.value_or("top");
  }
}

// The screen is not there between two visits; the folder must outlive it.
TEST(FilesFolder, OutlivesEveryoneWhoWatchedIt) {
  ProviderContainer container;
  {
    // The subscription ends with this block, which leaves the provider without a listener.
    auto watching = container.listen(filesFolderProvider, [](const Folder&) {});
    container.notifier(filesFolderProvider).set("f1");
  }
  // Gives the container its chance to drop what no one uses. A dropped folder would be built again
  // as the top level, and the read below would not find "f1".
  container.collect();
  EXPECT_EQ(container.read(filesFolderProvider), "f1");
}

TEST(FilesFolder, OpeningSetsTheFolderBeforeTheRouteIsPushed) {
  struct Case {
    Folder before;
    Folder asked;
    Folder seen;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "f1", "f1"},
      {"f1", "f2", "f2"},
      // A file at the top level opens the top, not the folder last shown.
      {"f1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ProviderContainer container;
    container.notifier(filesFolderProvider).set(c.before);
    std::vector<std::pair<std::string, Folder>> pushed;
    openFilesAt(container, c.asked, [&](const std::string& route) {
      // The folder is read while the route is being pushed. Reading it after openFilesAt had
      // returned would pass with either order of the two steps.
      pushed.emplace_back(route, container.read(filesFolderProvider));
    });
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/files");
    EXPECT_EQ(pushed[0].second, c.seen);
  }
}

}  // namespace
}  // namespace ombrel::files
