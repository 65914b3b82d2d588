/*
 * Checks the jump dialog in two stages: first the model alone, through its years, month cells and
 * picks, then the QML dialog fed by the same kind of model. Both use one set of covers with gaps,
 * so 2022 is missing and most months have no photos. The second test passes the model in as a
 * context property, opens the dialog from a host item, clicks a year and a month, and reads the
 * answer from the host's property.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "features/calendar/screens/jump_dialog_model.h"

namespace ombrel::jump_dialog_test {

JumpDialogModel::Covers sampleCovers() {
  return {
      {2021, {{11, "nov21"}}}, {2023, {{2, "feb23"}, {7, "jul23"}, {9, "sep23"}}}, {2024, {{1, "jan24"}}}};
}

QVariantMap monthOf(const JumpDialogModel& model, int month) {
  return model.months()[month - 1].toMap();
}

TEST(JumpDialogModel, StartsOnTheCurrentMonthAndSteps) {
  JumpDialogModel model(sampleCovers(), YearMonth{2023, 7});
  // Years run newest first and 2022 is left out for want of covers, so 2023 sits at index 1 and
  // stepYear(+1) moves to an older year.
  EXPECT_EQ(model.years(), (QVariantList{2024, 2023, 2021}));
  EXPECT_EQ(model.selectedYear(), 2023);
  EXPECT_EQ(model.selectedIndex(), 1);
  EXPECT_TRUE(monthOf(model, 7)["highlighted"].toBool());
  EXPECT_TRUE(monthOf(model, 7)["autofocus"].toBool());
  // February has photos and comes before July, yet the current month keeps the focus in its own
  // year.
  EXPECT_FALSE(monthOf(model, 2)["autofocus"].toBool());
  EXPECT_EQ(monthOf(model, 3)["label"].toString(), QStringLiteral("March 2023, no photos"));
  EXPECT_EQ(monthOf(model, 2)["label"].toString(), QStringLiteral("February 2023"));

  // Another year: its earliest month with photos takes the focus, nothing is ringed.
  model.stepYear(+1);
  EXPECT_EQ(model.selectedYear(), 2021);
  EXPECT_TRUE(monthOf(model, 11)["autofocus"].toBool());
  EXPECT_FALSE(monthOf(model, 11)["highlighted"].toBool());
  int covered = 0;
  for (const auto& m : model.months())
    covered += m.toMap()["coverId"].toString().isEmpty() ? 0 : 1;
  EXPECT_EQ(covered, 1);
  // 2021 is the last entry, so a further step stays there; -2 then goes from index 2 to index 0,
  // and one more step back stays on 2024.
  model.stepYear(+1);
  EXPECT_EQ(model.selectedYear(), 2021);
  model.stepYear(-2);
  EXPECT_EQ(model.selectedYear(), 2024);
  model.stepYear(-1);
  EXPECT_EQ(model.selectedYear(), 2024);
  // March 2024 has no cover and can still be picked.
  EXPECT_EQ(model.pick(3), (QVariantMap{{"year", 2024}, {"month", 3}}));

  JumpDialogModel none(sampleCovers(), std::nullopt);
  EXPECT_EQ(none.selectedYear(), 2024);
  EXPECT_TRUE(monthOf(none, 1)["autofocus"].toBool());
  EXPECT_EQ(none.sizes(400, 900, 1)["tile"].toInt(), 78);
}

TEST(JumpDialogScreen, ShowsYearsAndMonthsAndAnswersAPick) {
  testing::UiHarness ui;
  JumpDialogModel model(sampleCovers(), YearMonth{2023, 7});
  // Set before the load, because the host names jumpModel as soon as it completes.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("jumpModel"), &model);
  {
    // Compiling the dialog by itself first makes a QML mistake fail here with its error text.
    QQmlComponent probe(&ui.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Calendar/qml/JumpDialog.qml")));
    ASSERT_TRUE(probe.isReady()) << probe.errorString().toStdString();
  }
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      objectName: "host"
      property var answer: "none"
      anchors.fill: parent
      color: Theme.surface
      Component.onCompleted: Dialogs.showAppDialog(this,
          Qt.createComponent("qrc:/qt/qml/Ombrel/Calendar/qml/JumpDialog.qml"), {model: jumpModel},
          (value) => answer = value === undefined ? "dismissed" : value)
    })"),
                         420, 520);
  ASSERT_NE(window, nullptr);
  QTest::qWait(300);
  ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("jump-dialog")), QString());

  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("jumpYear2021")));
  EXPECT_EQ(model.selectedYear(), 2021);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("jumpMonth4")));
  auto* host = ui.find(QStringLiteral("host"));
  // Waits for the answer in steps of 10 ms, 200 at most. A dismissal also ends the loop, but its
  // string turns into an empty map and fails the comparison below.
  for (int round = 0; round < 200 && host->property("answer").toString() == "none"; ++round) {
    QTest::qWait(10);
    ui.settle(1);
  }
  EXPECT_EQ(host->property("answer").toMap(), (QVariantMap{{"year", 2021}, {"month", 4}}));
}

}  // namespace ombrel::jump_dialog_test
