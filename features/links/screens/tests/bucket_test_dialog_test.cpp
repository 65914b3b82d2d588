// The bucket test dialog offscreen over its model on the real link service, in both palettes.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/links/screens/bucket_test_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "testing/src/spin_until.h"

namespace ombrel::bucket_test_dialog_test {

// Runs the dialog in the harness's window over a model that works on the rig's service. model_ is
// declared last, so it is destroyed before the service and the engine it is used with.
class BucketTestDialogTest : public ::testing::Test {
 protected:
  // Closing alone may leave work running, so the model has to report idle before the members are
  // torn down.
  void TearDown() override {
    if (model_) {
      model_->closed();
      EXPECT_TRUE(testing::spinUntil([&] { return model_->idle(); }));
    }
  }
  QQuickWindow* show(std::optional<links::LinkProblem> problem, std::optional<std::string> detail = {}) {
    // The model must exist and be set as testModel before the scene loads, since the scene hands
    // that name to the dialog as soon as it completes.
    model_ =
        std::make_unique<BucketTestModel>(bucketTestWorkOf(rig_.service), true, "photos", problem, detail);
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
    // The scene creates this component from inside QML, where a load error would show up only as a
    // missing dialog. Loading it here first puts the error text into the test's output.
    QQmlComponent probe(&ui_.engine(),
                        QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/BucketTestDialog.qml")));
    EXPECT_TRUE(probe.isReady()) << probe.errorString().toStdString();
    return ui_.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Component.onCompleted: Dialogs.showAppDialog(this,
            Qt.createComponent("qrc:/qt/qml/Ombrel/Links/qml/BucketTestDialog.qml"), {model: testModel}, null)
      })"),
                    600, 700);
  }
  // Waits until the item is shown at full opacity, so that a screenshot does not catch a fade
  // halfway. The item is looked up anew on each round because it may not exist at first.
  bool settledOn(QQuickWindow* window, const char* name) {
    return ui_.settleUntil([&] {
      auto* item = testing::findShownItem(window, QString::fromLatin1(name));
      return item && item->opacity() == 1.0;
    });
  }

  testing::UiHarness ui_;
  link_rig::LinkRig rig_;
  std::unique_ptr<BucketTestModel> model_;
};

TEST_F(BucketTestDialogTest, AReadyBucketListsWhatItCanDo) {
  auto* window = show(std::nullopt);
  ASSERT_NE(window, nullptr);
  // Two waits: the model reaches its stage first, and the dialog needs more time to draw it.
  ASSERT_TRUE(ui_.settleUntil([&] { return model_->stage() == "ready"; }));
  ASSERT_TRUE(settledOn(window, "readyLine"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("bucket-test-ready")), QString());
}

// Given a problem, the dialog opens on it without a stage to wait for. The command must name the
// bucket "photos" that show() passed in.
TEST_F(BucketTestDialogTest, AKnownProblemOffersThePolicyWithHetznersSteps) {
  auto* window = show(links::LinkProblem::pageRefused, "403");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(settledOn(window, "bodyText"));
  auto* apply = testing::findShownItem(window, QStringLiteral("applyButton"));
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(model_->bodyText().contains("s3cmd setpolicy policy.json s3://photos."));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("bucket-test-problem")), QString());
}

}  // namespace ombrel::bucket_test_dialog_test
