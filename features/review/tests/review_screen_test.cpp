// The review page's chips, note and empty-state titles by filter, and how its header looks.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/review/review_screen_model.h"

namespace ombrel::review {
namespace {

QStringList labels(const QVariantList& chips) {
  QStringList out;
  for (const auto& chip : chips)
    out.push_back(chip.toMap().value(QStringLiteral("label")).toString());
  return out;
}

TEST(ReviewScreenModel, ChipsCountEachKindAndTheChosenOneLeads) {
  ProviderContainer container;
  ReviewScreenModel model(container);
  // Before any counts arrive the labels stand alone, without a zero.
  EXPECT_EQ(labels(model.chips()), (QStringList{"Guessed date", "No location", "Not in an album"}));
  model.setCounts(sync::db::ReviewCounts{1200, 0, 7});
  EXPECT_EQ(labels(model.chips()),
            (QStringList{"Guessed date  1,200", "No location  0", "Not in an album  7"}));
  EXPECT_EQ(model.note(), "The app guessed these dates. Select to set or confirm.");
  EXPECT_EQ(model.emptyTitle(), "No guessed dates");
  model.choose(1);
  EXPECT_EQ(model.filterName(), "noLocation");
  EXPECT_EQ(model.note(), "Photos without a place stay off the map.");
  EXPECT_EQ(model.emptyTitle(), "Every photo has a location");
  model.choose(2);
  // Choosing the same filter twice must not switch it off: there is always one selected.
  model.choose(2);
  EXPECT_TRUE(model.chips().at(2).toMap().value(QStringLiteral("selected")).toBool()) << "chosen again, kept";
  EXPECT_EQ(model.note(), "");
  EXPECT_EQ(model.emptyTitle(), "Every photo is in an album");
  EXPECT_EQ(model.nearLabel(), "Near duplicates");
  // A known zero is shown, unlike the unset value checked just before.
  model.setNearGroups(0);
  EXPECT_EQ(model.nearLabel(), "Near duplicates  0");
  EXPECT_EQ(model.failedLabel(), "");
  // The failed label goes from empty to a grouped number once there is something to report.
  model.setFailed(1500);
  EXPECT_EQ(model.failedLabel(), "Failed uploads  1,500");
}

// The setters fill the model in place of prepare(), so the picture depends on fixed numbers and
// needs no library.
TEST(ReviewScreenView, Screenshots) {
  ProviderContainer container;
  ReviewScreenModel model(container);
  model.setCounts(sync::db::ReviewCounts{1200, 35, 7});
  model.setNearGroups(12);
  model.setFailed(3);
  // Declared after the model, so it is destroyed first and the QML never outlives the object it
  // reads.
  testing::UiHarness ui;
  // Set before the load, because the Loader reads reviewModel as soon as it completes.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("reviewModel"), &model);
  ASSERT_NE(ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Review/qml/ReviewScreen.qml", {"model": reviewModel})
    })"),
                    820, 140),
            nullptr);
  ui.settle(10);
  // The returned text lists what went wrong; empty means the test passes, otherwise it is printed
  // with the failure.
  const QString problems = testing::screenshotsInBothPalettes(ui, "review-header");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel::review
