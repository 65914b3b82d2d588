// The share-link dialog offscreen, over its model on the real link service, in both palettes.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/links/screens/link_qr_code.h"
#include "features/links/screens/share_link_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "features/links/screens/tests/qr_reading.h"
#include "testing/src/spin_until.h"

namespace ombrel::share_link_dialog_test {

using link_rig::LinkRig;

using link_rig::readQr;

// Shows the real dialog in an offscreen window over a model whose work each test may alter before
// the dialog opens.
class ShareLinkDialogTest : public ::testing::Test {
 protected:
  // Work still under way uses the rig, so it has to end before the members are destroyed. A test
  // that never called show() has no model and skips this.
  void TearDown() override {
    if (model_) {
      model_->closed();
      EXPECT_TRUE(testing::spinUntil([&] { return model_->idle(); }));
    }
  }
  // Builds the model, waits for its summary, and loads a scene that opens the dialog on it. The
  // change hook runs before the model takes the work, which is the last moment a step can be
  // replaced. Callers check the returned window for null.
  QQuickWindow* show(ShareTarget target, std::function<void(ShareLinkWork&)> change = {}) {
    auto work = shareLinkWorkOf(rig_.service);
    // A fixed clock keeps anything derived from the time the same in the screenshots.
    work.nowMs = [] { return int64_t{1'700'000'000'000}; };
    if (change) change(work);
    model_ = std::make_unique<ShareLinkModel>(std::move(target), std::move(work));
    EXPECT_TRUE(ui_.settleUntil([&] { return !model_->summaryLine().isEmpty(); }));
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("shareModel"), model_.get());
    // The scene below creates the dialog from script. Compiling it here first makes a QML error
    // fail the test with its own text instead of leaving a scene without a dialog.
    QQmlComponent probe(&ui_.engine(),
                        QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/ShareLinkDialog.qml")));
    EXPECT_TRUE(probe.isReady()) << probe.errorString().toStdString();
    return ui_.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Component.onCompleted: Dialogs.showAppDialog(this,
            Qt.createComponent("qrc:/qt/qml/Ombrel/Links/qml/ShareLinkDialog.qml"), {model: shareModel}, null)
      })"),
                    600, 900);
  }
  // An item can be found while it is still fading in. Waiting for full opacity keeps half-drawn
  // items out of screenshots and out of the QR reading.
  bool settledOn(QQuickWindow* window, const char* name) {
    return ui_.settleUntil([&] {
      auto* item = testing::findShownItem(window, QString::fromLatin1(name));
      return item && item->opacity() == 1.0;
    });
  }

  // Members are destroyed in reverse order: the model goes first, then the rig it works on, then
  // the engine that shows it.
  testing::UiHarness ui_;
  LinkRig rig_;
  std::unique_ptr<ShareLinkModel> model_;
};

TEST_F(ShareLinkDialogTest, TheFormShowsWhatWouldBeShared) {
  // Set before show(), which waits for the model to have read its summary.
  rig_.summary.hidden = 2;
  rig_.summary.subAlbums = 3;
  auto* window = show(AlbumShare{"album-1", "Summer in Lyon"});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(settledOn(window, "estimateLine"));
  model_->setIncludeOriginals(true);
  model_->setRequirePassword(true);
  ui_.settle();
  // An empty string means that both palettes matched; otherwise the text says what went wrong.
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("share-link-options")), QString());
}

TEST_F(ShareLinkDialogTest, TheFinishedLinkShowsItsAddressAndQrCode) {
  rig_.storeAccess(16, true);
  // A link of fixed secrets, so that its picture stays the same from run to run.
  links::LinkConfig fixed;
  fixed.id = "0123456789abcdef0123456789abcdef";
  fixed.key = Bytes(32, 7);
  fixed.salt = Bytes(16, 9);
  fixed.viewer = 16;
  // Replaces the creation step with one that returns the fixed link at once, so the address does
  // not depend on random secrets. The closure takes its own copy of the link.
  auto* window = show(SelectionShare{{"f1", "f2"}}, [fixed](ShareLinkWork& work) {
    work.create = [fixed](LinkTarget, ShareOptions, links::LinkAccess,
                          std::function<void(links::LinkProgress)>) -> QCoro::Task<LinkCreated> {
      co_return LinkCreated{fixed, {}};
    };
  });
  ASSERT_NE(window, nullptr);
  model_->setRequirePassword(true);
  model_->setPassword("a long password");
  model_->create();
  ASSERT_TRUE(ui_.settleUntil([&] { return model_->stage() == "done"; }));
  model_->toggleQr();
  ASSERT_TRUE(settledOn(window, "qrCode"));
  auto* qr = qobject_cast<LinkQrCode*>(testing::findShownItem(window, QStringLiteral("qrCode")));
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->text(), model_->address());
  // With a password the fragment is the id, the letter p and the salt. Sixteen bytes of 9 become
  // 22 characters of unpadded base64: five times CQkJ for fifteen bytes, then CQ for the last one.
  // The key made of sevens does not appear.
  EXPECT_TRUE(model_->address().endsWith(
      QStringLiteral("#0123456789abcdef0123456789abcdef.p.CQkJCQkJCQkJCQkJCQkJCQ")));
  EXPECT_GT(qr->modules(), 20);
  // The painted code, as a phone's camera would see it, reads back as the address.
  QImage shown = window->grabWindow();
  // Scene coordinates serve directly as picture pixels, which holds at a device pixel ratio of 1.
  // The crop is rounded outwards and widened by 8 on every side, because a reader needs a quiet
  // margin around the code.
  QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
  EXPECT_EQ(readQr(shown.copy(area.toAlignedRect().adjusted(-8, -8, 8, 8))), model_->address().toStdString());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("share-link-done")), QString());
}

TEST_F(ShareLinkDialogTest, ABucketThatNeedsAPolicyShowsIt) {
  // A store that ignores ACLs cannot be opened per object, so creation stops at the policy stage
  // instead of reaching done.
  rig_.store.setPublicSwitches({.acl = storage::MemoryObjectStore::PublicSwitches::Acl::ignored});
  auto* window = show(SelectionShare{{"f1"}});
  ASSERT_NE(window, nullptr);
  model_->create();
  ASSERT_TRUE(ui_.settleUntil([&] { return model_->stage() == "policy"; }));
  ASSERT_TRUE(settledOn(window, "codeText"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("share-link-policy")), QString());
}

}  // namespace ombrel::share_link_dialog_test
