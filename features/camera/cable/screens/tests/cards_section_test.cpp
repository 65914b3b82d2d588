/*
 * Tests the row building as a plain function, then the section as drawn from its QML in a window.
 * The rig stands in for the import: its start callback keeps the volume and asks the copy question
 * at once, so a click on a drawn button can be followed through the model to the owner's answer.
 */
#include "features/camera/cable/screens/cards_section_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::camera::cards_section_test {

// Mid-afternoon in local time, so that an hour earlier is still today and 24 hours earlier is the
// day before.
const int64_t kNow = QDateTime(QDate(2026, 3, 10), QTime(15, 0)).toMSecsSinceEpoch();

// The first two cards have an entry in someRecords; the third has no uuid and no record, which
// gives the text of a card never imported.
std::vector<CardVolume> threeCards() {
  return {makeCardVolume("/media/ada/EOS_DIGITAL", "EOS_DIGITAL", "u-1"),
          makeCardVolume("/media/ada/OM SYSTEM", "OM SYSTEM", "u-2"),
          makeCardVolume("/media/ada/NO NAME", "NO NAME", "")};
}

CardRecords someRecords() {
  return {
      {"u-1", CardRecord{.uuid = "u-1", .name = "EOS_DIGITAL", .lastMs = kNow - 3'600'000, .lastCount = 3}},
      {"u-2", CardRecord{.uuid = "u-2", .name = "OM SYSTEM", .lastMs = kNow - 86'400'000, .lastCount = 0}}};
}

TEST(CardsSectionRows, AnImportShowsOnItsCardAndDisablesTheOthers) {
  const CardImportState copying{.cardUuid = "u-2", .step = CardStep::copying, .done = 1500, .total = 3000};
  const auto rows = cardsSectionRows(threeCards(), someRecords(), copying, kNow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line.text, "Last time today, 3 new");
  EXPECT_FALSE(rows[0].importEnabled);
  EXPECT_EQ(rows[1].line.text, "Copying 1,500 of 3,000");
  EXPECT_EQ(rows[2].line.text, "Nothing imported yet");
  EXPECT_FALSE(rows[2].importEnabled);
  // A finished run is no longer busy, so the other cards may import again, while the state is
  // still about u-2 and its row keeps the result.
  const auto after =
      cardsSectionRows(threeCards(), someRecords(), copying.copyWith(CardStep::done, 3000, 3000, 3000), kNow);
  EXPECT_TRUE(after[0].importEnabled && after[2].importEnabled);
  EXPECT_EQ(after[1].line.text, "3,000 new, the card can come out");
}

class SectionRig {
 public:
  SectionRig()
      : model([this](CardVolume volume,
                     CardCopyConfirm confirm) { started(std::move(volume), std::move(confirm)); },
              [] { return kNow; }) {
    // The default locale belongs to the whole process: it is fixed here so that the drawn texts do
    // not depend on the machine, and the destructor sets the C locale for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  }
  ~SectionRig() { QLocale::setDefault(QLocale::c()); }

  QQuickWindow* load(int width = 520, int height = 520) {
    // Set before the load, because the Loader reads sectionModel as soon as it is completed.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("sectionModel"), &model);
    window = ui.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Loader {
          width: parent.width
          // Made at its width, as a page lays it out.
          Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/CameraCable/qml/CardsSection.qml",
                                           {model: sectionModel, width: parent.width})
        }
      })"),
                     width, height);
    ui.settle();
    return window;
  }
  // Plays the import's part up to the question. The task is kept in the rig while it waits, and
  // answer stays empty until answerCopy resumes it, so "not answered" and "no" can be told apart.
  void started(CardVolume volume, CardCopyConfirm confirm) {
    startedWith = volume;
    asking = [](CardCopyConfirm confirm, std::optional<bool>& answer) -> QCoro::Task<> {
      answer = co_await confirm(1234, 5'000'000'000);
    }(std::move(confirm), answer);
  }
  QQuickItem* find(const QString& name) { return testing::findItem(window, name); }
  QString screenshots(const QString& name) { return testing::screenshotsInBothPalettes(ui, name); }

  // Declared before ui, so it is destroyed after it and the QML never outlives the model it is
  // bound to.
  CardsSectionModel model;
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  std::optional<CardVolume> startedWith;
  std::optional<bool> answer;
  std::optional<QCoro::Task<>> asking;
};

TEST(CardsSection, WithoutACardSaysHowToConnectOne) {
  SectionRig rig;
  ASSERT_NE(rig.load(520, 240), nullptr);
  EXPECT_TRUE(rig.find("noCardRow")->isVisible());
  EXPECT_EQ(rig.screenshots("cards-none"), "");
}

TEST(CardsSection, ShowsEachCardsStepAndAsksBeforeALargeCopy) {
  SectionRig rig;
  rig.model.setInputs(
      threeCards(), someRecords(),
      CardImportState{.cardUuid = "u-2", .step = CardStep::copying, .done = 1500, .total = 3000});
  ASSERT_NE(rig.load(), nullptr);
  EXPECT_FALSE(rig.find("noCardRow")->isVisible());
  EXPECT_FALSE(rig.find("cardImport0")->isEnabled()) << "another card imports";
  EXPECT_EQ(rig.screenshots("cards-copying"), "");

  // The third card gets a uuid here so that the failed state can be matched to its row. A failed
  // run is over, so the first card's button, disabled a moment ago, must work again.
  rig.model.setInputs(
      {threeCards()[0], threeCards()[1], makeCardVolume("/media/ada/NO NAME", "NO NAME", "u-3")},
      someRecords(),
      CardImportState{.cardUuid = "u-3",
                      .step = CardStep::failed,
                      .message =
                          "That folder is not the DCIM folder of NO NAME. Import again and choose Allow "
                          "with DCIM open."});
  rig.ui.settle(60);
  EXPECT_EQ(rig.screenshots("cards-failed"), "");

  QQuickItem* button = rig.find("cardImport0");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  // mouseClick takes window coordinates, so the button's centre is mapped from the item to the
  // scene.
  QTest::mouseClick(rig.window, Qt::LeftButton, Qt::NoModifier,
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  rig.ui.settle(20);
  ASSERT_TRUE(rig.startedWith);
  EXPECT_EQ(rig.startedWith->uuid, "u-1");
  EXPECT_EQ(rig.screenshots("cards-copy-question"), "");
  // Answers on the model directly, in place of a click in the dialog.
  rig.model.answerCopy(true);
  rig.ui.settle();
  EXPECT_EQ(rig.answer, true);
}

}  // namespace ombrel::camera::cards_section_test
