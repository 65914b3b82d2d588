/*
 * Steps the shared grid level against settings kept in a temporary directory, then waits until the
 * saved settings hold the same level.
 */
#include "features/timeline/commands/grid_level_step.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/startup/app_dirs.h"
#include "features/timeline/grid/grid_geometry.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

TEST(GridLevelStep, StepsTheSharedLevelAndTheSettingsFollow) {
  testing::TempDir dir;
  ProviderContainer container({appDirsProvider.overrideWithValue(AppDirs(dir.path(), dir.path() / "cache"))});
  auto keep = container.listen(appSettingsProvider, [](const auto&) {});
  ASSERT_TRUE(testing::spinUntil([&] { return container.read(appSettingsProvider).hasData(); }));
  auto& level = container.notifier(gridLevelProvider);
  ASSERT_EQ(level.state(), 2);

  // 320 wide, narrow: levels 3 and 4 both give 2 columns.
  auto narrow = [](int l) { return columnsFor(l, false, 320); };
  ASSERT_TRUE(stepGridLevel(level, 1, narrow));
  EXPECT_EQ(level.state(), 3);
  ASSERT_TRUE(stepGridLevel(level, 1, narrow));
  EXPECT_EQ(level.state(), 5) << "level 4 would change nothing";
  // From 5, a further step up finds no level with another column count, so the call returns false
  // and the level stays.
  EXPECT_FALSE(stepGridLevel(level, 1, narrow));
  EXPECT_EQ(level.state(), 5);
  // The save may land after the step has returned, hence the wait; hasData() is asked first
  // because value() is dereferenced.
  ASSERT_TRUE(testing::spinUntil([&] {
    const auto& saved = container.read(appSettingsProvider);
    return saved.hasData() && saved.value()->gridLevel == 5;
  }));
}

}  // namespace
}  // namespace ombrel
