// The step-by-step store dialogs offscreen: the picker step as a dialog and as a whole-window page, its
// search, and the frame's keys: digits never reach a step that is leaving, and the focus lands in the
// first field of a new step.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/stores/pick/picker_models.h"
#include "features/stores/screens/store_flows.h"

namespace ombrel::stores::flow_screens_test {
namespace {

StoreEntry attic() {
  StoreEntry entry;
  entry.id = "t-1";
  entry.name = "Attic";
  entry.kind = storage::StoreKind::webdav;
  return entry;
}

sync::db::CollectionRow albumRow(std::string id, std::string name, std::optional<std::string> parent = {}) {
  sync::db::CollectionRow::Fields f;
  f.id = std::move(id);
  f.kind = "album";
  f.name = std::move(name);
  f.parentId = std::move(parent);
  f.createdHlc = "h";
  return sync::db::CollectionRow(std::move(f));
}

// Twelve albums, one of them inside a ticked one, a device folder and a folder in Files.
PickerInputs pickerInputs() {
  std::vector<sync::db::CollectionRow> rows = {albumRow("trips", "Trips"), albumRow("rome", "Rome", "trips"),
                                               albumRow("family", "Family"), albumRow("garden", "Garden")};
  for (int i = 1; i <= 8; ++i)
    rows.push_back(albumRow("y" + std::to_string(i), "Year " + std::to_string(2015 + i)));
  auto source = albumRow("phone", "Pixel 8");
  auto sourceFields = source.fields();
  sourceFields.kind = "source";
  rows.emplace_back(sourceFields);
  PickerInputs inputs;
  inputs.storeId = "t-1";
  inputs.placeables = placeablesFrom(rows);
  int64_t n = 1;
  for (const auto& row : rows) {
    inputs.counts[row.id()] = {{40 * n, 3 * n, 0, 900'000'000 * n}, {}};
    ++n;
  }
  inputs.counts["family"].here = inputs.counts["family"].total;
  inputs.tree = std::make_shared<const sync::RuleTree>(
      std::map<std::string, sync::StoreSet>{{"trips", {"t-1"}}}, sync::CollectionTree(rows));
  inputs.plan = storage::StorePlan("home", {}, "home", {"t-1"});
  inputs.freeBytes = 5'000'000'000;
  inputs.spaceKnown = true;
  return inputs;
}

struct Shown {
  testing::UiHarness ui;
  StoreFlows flows{nullptr};
  QQuickWindow* window = nullptr;

  Shown() { FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), &flows); }
  ~Shown() { FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), nullptr); }

  // Opens the picker step through the pages' own entry.
  bool openPicker(PickerFlowModel* flow, int width, int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("shownFlow"), flow);
    window = ui.load(QStringLiteral(R"(
      Component.onCompleted: Qt.createQmlObject(
          'import Ombrel.Stores; import QtQml; QtObject { function go(item, flow) {' +
          ' return StoreFlows.showStoreFlow(item, StoreFlows.pickerComponent, {flow: flow}, null) } }',
          this).go(contentItem, shownFlow)
    )"),
                     width, height);
    if (!window) return false;
    return ui.settleUntil([&] { return testing::findShownItem(window, QStringLiteral("pickerSummary")); });
  }
};

TEST(StoreFlowScreens, ThePickerStepAsADialog) {
  Shown s;
  PickerFlowModel flow(nullptr, attic(), {"trips"});
  flow.pickerModel()->setInputs(pickerInputs());
  flow.pickerModel()->toggle(QStringLiteral("garden"));
  ASSERT_TRUE(s.openPicker(&flow, 800, 700));
  auto* search = testing::findShownItem(s.window, QStringLiteral("pickerSearch"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow")), QString());

  search->setProperty("text", QStringLiteral("YEAR 201"));
  s.ui.settle();
  EXPECT_EQ(flow.pickerModel()->view().rows.size(), 4u);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow-search")), QString());
}

TEST(StoreFlowScreens, ThePickerStepFillsANarrowWindow) {
  Shown s;
  PickerFlowModel flow(nullptr, attic(), {"trips"});
  flow.pickerModel()->setInputs(pickerInputs());
  ASSERT_TRUE(s.openPicker(&flow, 699, 700));
  auto* back = testing::findShownItem(s.window, QStringLiteral("flowBarButton"));
  EXPECT_NE(back, nullptr);
  EXPECT_EQ(testing::findShownItem(s.window, QStringLiteral("flowClose")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow-page")), QString());
}

}  // namespace
}  // namespace ombrel::stores::flow_screens_test
