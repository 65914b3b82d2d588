/*
 * Checks the row that tells which stores hold an item and where it goes next. A table of
 * placements runs through `keptInContent` at a fixed now, and both the held names and the
 * sentences are compared. A second part gives the same stores to the row's model and takes
 * pictures of the loaded row. The helpers are shared by both parts, so a change to the sample
 * stores shifts the expected sentences and the pictures together.
 */
#include "features/settings/storage/kept_in_row.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"

namespace ombrel::settings::storage::kept_in_test {

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 1'800'000'000'000;

// Two stores are open and staying; "Shut" has a null store, which is how a closed one looks here,
// and "Going" is open but leaving. The order matters: the sentences name stores in this order, as
// in "Home and Attic".
stores::LibraryStores libraryStores() {
  stores::LibraryStores stores{"lib", "home", std::nullopt, {}};
  auto add = [&](const std::string& id, bool open, bool leaving) {
    stores::StoreEntry entry;
    entry.id = id;
    entry.name = id;
    if (open) entry.store = std::make_shared<::ombrel::storage::MemoryObjectStore>();
    entry.leaving = leaving;
    stores.entries.push_back(entry);
  };
  add("Home", true, false);
  add("Attic", true, false);
  add("Shut", false, false);
  add("Going", true, true);
  return stores;
}

std::string day(int64_t ms) {
  return "day+" + std::to_string((ms - kNow) / kDay);
}

struct Case {
  const char* name;
  stores::FilePlacement placement;
  std::vector<std::string> held;
  std::vector<std::string> lines;
};

TEST(KeptInRow, Lines) {
  auto stores = libraryStores();
  // Each placement gives the stores held, the stores wanted, the times of leaving and whether the
  // item has its own choice. A copy stays seven days after leaving: left 3 days ago gives day+4,
  // while 8 days ago is past due and waits for the next move.
  std::vector<Case> cases{
      {"wanted and held", {{"Home"}, {"Home"}, {}, false}, {"Home"}, {}},
      {"moving to a new store",
       {{"Home"}, {"Attic"}, {}, false},
       {"Home"},
       {"On its way to Attic", "Leaves Home once the copy in Attic is checked"}},
      {"left 3 days ago",
       {{"Home", "Attic"}, {"Attic"}, {{"Home", kNow - 3 * kDay}}, false},
       {"Home", "Attic"},
       {"Leaves Home on day+4"}},
      {"left 8 days ago",
       {{"Home", "Attic"}, {"Attic"}, {{"Home", kNow - 8 * kDay}}, true},
       {"Home", "Attic"},
       {"Leaves Home with the next move", "Chosen for this one, over its albums"}},
      {"held only where it cannot stay",
       {{"Shut", "Going"}, {"Shut", "Attic"}, {{"Going", kNow}}, false},
       {"Shut", "Going"},
       {"On its way to Attic and Shut"}},
      {"in no store", {{}, {"Home", "Attic"}, {}, false}, {}, {"On its way to Home and Attic"}},
  };
  for (const auto& c : cases) {
    auto content = keptInContent(stores, c.placement, kNow, day);
    std::vector<std::string> held;
    for (const auto* entry : content.held)
      held.push_back(entry->name);
    EXPECT_EQ(held, c.held) << c.name;
    EXPECT_EQ(content.lines, c.lines) << c.name;
  }
}

// Adding the seven days to a time 5 ms below the largest int64 would wrap to the past and read as
// overdue. The expected sentence still names a later day.
TEST(KeptInRow, ADamagedLeavingTimeDoesNotOverflow) {
  auto content =
      keptInContent(libraryStores(), {{"Home", "Attic"}, {"Attic"}, {{"Home", INT64_MAX - 5}}, false}, kNow,
                    [](int64_t) { return std::string("later"); });
  EXPECT_EQ(content.lines, std::vector<std::string>{"Leaves Home on later"});
}

}  // namespace ombrel::settings::storage::kept_in_test

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/settings/storage/kept_in_model.h"
#include "features/settings/storage/storage_screen.h"

namespace ombrel::settings::storage::kept_in_test {

TEST(KeptInRowView, TheSheetRowWithAHostileName) {
  registerStorageScreen();
  auto stores = libraryStores();
  stores.entries[0].colour = 0;
  stores.entries[1].colour = 3;
  stores.entries[1].name = "<img src=\"http://127.0.0.1:9/x.png\"> Attic";
  KeptInModel model(day, [] { return kNow; });
  // The clock is fixed at `kNow`, so the row says day+4 on whatever day the test runs.
  model.setState(true, stores,
                 stores::FilePlacement{{"Home", "Attic"}, {"Attic"}, {{"Home", kNow - 3 * kDay}}, true});
  ASSERT_TRUE(model.shown());
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("keptModel"), &model);
  QQuickWindow* window = ui.load(QStringLiteral(R"(
  Loader {
    width: parent.width
    Component.onCompleted: setSource(FeatureScreens.urlOf("KeptInRow"), {model: keptModel})
  })"),
                                 420, 160);
  ASSERT_TRUE(window);
  ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("kept_in_row")), "");
  // One store: no row at all.
  model.setState(false, stores, stores::FilePlacement{});
  EXPECT_FALSE(model.shown());
}

}  // namespace ombrel::settings::storage::kept_in_test
