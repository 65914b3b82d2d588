// The extras: offered while their page is there, in their order, the cameras row with its count; and how
// the page looks.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/extras/extras_list.h"

namespace ombrel::extras {
namespace {

// Keeps the order of the rows, so comparing the result checks the order as well as the titles.
QStringList titles(const QVariantList& rows) {
  QStringList out;
  for (const auto& row : rows)
    out.push_back(row.toMap().value(QStringLiteral("title")).toString());
  return out;
}

TEST(Extras, AnEntryIsOfferedWhileItsPageIsThere) {
  // Made without arguments, so its answer depends on the screens registered in this process.
  ExtrasModel model;
  EXPECT_FALSE(model.anyAvailable()) << "no extra's page is built in this program";
  // Registering the name is enough, as nothing loads the address here. The registry is shared by
  // the whole process and the entry is not taken out again, so the view tests below pass their own
  // availability.
  FeatureScreens::instance().add(QStringLiteral("GearScreen"), QStringLiteral("qrc:/gear.qml"));
  // The model was made before the screen was added and still finds it, because rows asks the
  // registry on each call.
  EXPECT_EQ(titles(model.rows()), QStringList{"Gear"});
  ExtrasModel all([](const Extra&) { return true; }, [] { return int64_t{2}; });
  EXPECT_EQ(titles(all.rows()),
            (QStringList{"Cameras", "Chats", "Google Photos", "Places from a track", "Gear"}));
  EXPECT_EQ(all.rows().front().toMap().value(QStringLiteral("value")).toString(), "2");
  // Only the cameras row gets the count; the last row is "Gear" and its value stays empty.
  EXPECT_EQ(all.rows().back().toMap().value(QStringLiteral("value")).toString(), "");
}

// The settings page shows its row to the extras page while any entry is offered.
TEST(ExtrasView, TheSettingsRowIsThereWhileAnyEntryIsOffered) {
  ExtrasModel none([](const Extra&) { return false; });
  ExtrasModel some([](const Extra& extra) { return extra.title == "Gear"; });
  registerExtrasScreen(&some);
  EXPECT_EQ(FeatureScreens::instance().urlOf(QStringLiteral("ExtrasRow")),
            "qrc:/qt/qml/Ombrel/Extras/qml/ExtrasRow.qml");
  EXPECT_EQ(FeatureScreens::instance().modelOf(QStringLiteral("ExtrasRow")), &some);
  // Each model gets a fresh harness. The row takes the model from the context property, so "none"
  // is tried too although "some" is the registered one.
  for (ExtrasModel* model : {&none, &some}) {
    testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("extrasModel"), model);
    // setSource hands the model over as an initial property, so the row has it from its creation.
    // With a plain source the model could only be set afterwards.
    ASSERT_NE(ui.load(QStringLiteral(R"(
      Loader {
        width: 400
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Extras/qml/ExtrasRow.qml", {"model": extrasModel})
      })"),
                      400, 72),
              nullptr);
    auto* row = ui.find("extrasRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("title").toString(), "Extras");
    // The row is created in both cases and only hidden when its model offers nothing.
    EXPECT_EQ(row->property("visible").toBool(), model == &some);
  }
}

TEST(ExtrasView, Screenshots) {
  // Every entry and a camera count, so the pictures show the page at its fullest.
  ExtrasModel model([](const Extra&) { return true; }, [] { return int64_t{2}; });
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("extrasModel"), &model);
  ASSERT_NE(ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Extras/qml/ExtrasScreen.qml", {"model": extrasModel})
    })"),
                    520, 520),
            nullptr);
  // An empty text means that both palettes came out well; otherwise it is printed with the
  // failure.
  const QString problems = testing::screenshotsInBothPalettes(ui, "extras");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel::extras
