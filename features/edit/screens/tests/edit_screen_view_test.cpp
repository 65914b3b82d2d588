// The edit screen offscreen: its layouts by window width, the Faces knob, the split comparison and the crop
// overlay while dragging, with screenshots in both palettes (the screen stays dark in each).
#include <gtest/gtest.h>

#include <QTest>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/edit/screens/tests/edit_fakes.h"

namespace ombrel::edit::view_test {

using screen_fakes::Rig;

// A picture with something to see: a sky over a warm field, with a dark tree.
Picture scene(int width, int height) {
  // The buffer starts out filled with 255, so the alpha is opaque from the beginning and the loop
  // writes only red, green and blue.
  Picture p{height, Bytes(size_t(width) * size_t(height) * 4, 255), width};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows follow each other without gaps: at width 400 the pixel at x 1, y 2 starts at byte (2
      // * 400 + 1) * 4 = 3204.
      uint8_t* px = p.rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const bool sky = y < height * 0.55;
      const bool tree = std::abs(x - width * 0.7) < width * 0.04 && y > height * 0.3;
      // The tree is tested before the sky, so that it stands across the horizon. At 400 x 300 it
      // covers the columns less than 16 from 280, below row 90. The products stay in int until the
      // cast, and no channel passes 255.
      px[0] = tree ? 40 : sky ? uint8_t(110 + 60 * y / height) : uint8_t(190 - 50 * y / height);
      px[1] = tree ? 60 : sky ? uint8_t(160 + 50 * y / height) : uint8_t(150 - 40 * y / height);
      px[2] = tree ? 30 : sky ? 235 : uint8_t(70 + 20 * x / width);
    }
  return p;
}

// Members are destroyed in reverse order, so the interface goes first, while the launcher it
// points to and the rig behind that still exist. Keep ui declared after both.
struct Screen {
  Rig rig;
  std::unique_ptr<EditLauncher> launcher;
  testing::UiHarness ui;
  EditScreenController* controller = nullptr;
  QQuickWindow* window = nullptr;

  explicit Screen(int width, int height, std::vector<media::FaceBox> faces = {}, bool decodes = true,
                  std::string pageKey = {}) {
    // The rig is set up in full before the load below, because loading the screen may already ask
    // for its services and arguments.
    rig.instantRenders = true;
    rig.decoded = scene(400, 300);
    rig.decodes = decodes;
    rig.faces = std::move(faces);
    launcher =
        std::make_unique<EditLauncher>([this] { return rig.services(); },
                                       [this, pageKey](const std::string& key) -> std::optional<EditArgs> {
                                         // With the default empty key the arguments are there at
                                         // once and the photo opens with the screen. With another
                                         // key the launcher has nothing to give until a page with
                                         // that key arrives.
                                         if (key != pageKey) return std::nullopt;
                                         return rig.args();
                                       });
    // The name has to be known before the load, since the Loader reads editLauncher as soon as it
    // completes.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("editLauncher"), launcher.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Edit/qml/EditScreen.qml", {"model": editLauncher})
      })"),
                     width, height);
    EXPECT_NE(window, nullptr);
    controller = qobject_cast<EditScreenController*>(ui.find(QStringLiteral("editController")));
    EXPECT_NE(controller, nullptr);
    // Only the default key is waited for, as a screen without its page stays at "loading". Any
    // other phase ends the wait, "unavailable" included.
    if (controller && pageKey.empty())
      EXPECT_TRUE(ui.settleUntil([this] { return controller->phase() != "loading"; }));
  }
  bool visible(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(ui.find(QString::fromLatin1(name)));
    // An item that was never made counts as not visible, so a panel may be either hidden or
    // absent.
    return item && item->isVisible();
  }
  void shoot(const char* name) {
    ui.settle();
    const QString problems = testing::screenshotsInBothPalettes(ui, QString::fromLatin1(name));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
};

bool hasRow(EditScreenController& c, const char* key) {
  for (const QVariant& row : c.adjustRows())
    if (row.toMap()["key"].toString() == QLatin1String(key)) return true;
  return false;
}

TEST(EditScreenView, WideFromSevenHundredTwentyPixels) {
  // 720 is the first width with the side panel. The narrow test takes 719, so together they pin
  // the limit to the pixel.
  Screen s(720, 640);
  ASSERT_NE(s.controller, nullptr);
  EXPECT_TRUE(s.visible("sidePanel"));
  EXPECT_FALSE(s.visible("bottomPanel"));
  EXPECT_FALSE(hasRow(*s.controller, "faces")) << "no known faces and none in the tone";
  s.shoot("edit_wide");
}

// Tab walks the editor's buttons, and each one it reaches shows the focus ring: none did.
TEST(EditScreenView, TabReachesTheButtonsAndEachShowsItsRing) {
  Screen s(720, 640);
  ASSERT_NE(s.controller, nullptr);
  QQuickWindow* window = s.window;
  int ringed = 0;
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    s.ui.settle();
    QQuickItem* focus = window->activeFocusItem();
    ASSERT_NE(focus, nullptr);
    // Tab also stops at controls that are not buttons. They are passed over here, and the count at
    // the end makes sure that enough buttons were met.
    if (!focus->inherits("QQuickAbstractButton")) continue;
    auto* background = focus->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr) << focus->objectName().toStdString();
    QQuickItem* ring = nullptr;
    for (auto* child : background->childItems())
      if (child->objectName() == QStringLiteral("focusRing")) ring = child;
    ASSERT_NE(ring, nullptr) << "no ring on " << focus->objectName().toStdString();
    // The ring item may exist on a button without focus too, so finding it proves nothing. Its
    // opacity tells whether it shows.
    EXPECT_EQ(ring->opacity(), 1.0) << focus->objectName().toStdString();
    ++ringed;
  }
  EXPECT_GE(ringed, 3) << "Tab reaches the editor's buttons";
}

TEST(EditScreenView, NarrowBelowItWithEachTool) {
  // One pixel under the limit, and with one known face. That face alone brings the Faces row, as
  // the tone holds no value for it yet.
  Screen s(719, 640, {{0.3, 0.3, 0.2, 0.2}});
  ASSERT_NE(s.controller, nullptr);
  EXPECT_FALSE(s.visible("sidePanel"));
  EXPECT_TRUE(s.visible("bottomPanel"));
  EXPECT_TRUE(hasRow(*s.controller, "faces")) << "the photo has known faces";
  s.shoot("edit_narrow_crop");
  s.controller->setTool("adjust");
  s.shoot("edit_narrow_adjust");
  s.controller->setTool("looks");
  s.controller->pickLook(1);
  s.shoot("edit_narrow_looks");
}

TEST(EditScreenView, CompactBelowFourHundredFortyPixels) {
  Screen s(430, 700);
  ASSERT_NE(s.controller, nullptr);
  s.controller->setTool("adjust");
  s.shoot("edit_compact_adjust");
}

TEST(EditScreenView, SplitComparisonAndTheCropWhileDragging) {
  Screen s(900, 600);
  ASSERT_NE(s.controller, nullptr);
  auto& c = *s.controller;
  // The frame is empty until the window has been laid out, and positions taken from it earlier
  // would be meaningless.
  ASSERT_TRUE(s.ui.settleUntil([&] { return !c.frameRect().isEmpty(); }));
  c.beginRow("brightness");
  c.setRow("brightness", 0.35);
  c.beginRow("warmth");
  c.setRow("warmth", 0.6);
  c.toggleCompare();
  EXPECT_TRUE(c.splitActive());
  s.ui.settle();
  EXPECT_TRUE(s.visible("splitHandle"));
  s.shoot("edit_split");

  c.toggleCompare();
  // Read after the comparison is switched off, so the corner pressed is the one on screen in the
  // normal layout.
  const QRectF crop = c.cropRect();
  c.press(crop.right(), crop.bottom(), true, false);
  // The overlay belongs to the drag, so the check and the screenshot come between this move and
  // the release.
  c.move(crop.right() - 120, crop.bottom() - 60);
  EXPECT_TRUE(c.dragging());
  s.ui.settle();
  EXPECT_TRUE(s.visible("cropOverlay"));
  s.shoot("edit_crop_drag");
  c.release(crop.right() - 120, crop.bottom() - 60);
  EXPECT_FALSE(c.dragging());
}

TEST(EditScreenView, TheAdjustmentsMenu) {
  Screen s(900, 600);
  ASSERT_NE(s.controller, nullptr);
  s.controller->beginRow("brightness");
  s.controller->setRow("brightness", 0.2);
  s.controller->copyLook();
  QObject* menu = s.ui.find(QStringLiteral("adjustmentsMenu"));
  ASSERT_NE(menu, nullptr);
  QMetaObject::invokeMethod(menu, "open");
  // A popup reports opened only once its opening transition is over, so the screenshot does not
  // catch it half faded in.
  ASSERT_TRUE(s.ui.settleUntil([&] { return menu->property("opened").toBool(); }));
  s.shoot("edit_menu");
}

TEST(EditScreenView, OpensWhenItsPageArrivesAfterTheScreen) {
  Screen s(720, 480, {}, true, "page-7");
  ASSERT_NE(s.controller, nullptr);
  EXPECT_EQ(s.controller->phase(), "loading");
  QObject* screen = s.ui.find(QStringLiteral("editScreen"));
  ASSERT_NE(screen, nullptr);
  // The key matches the one the launcher was given, so this is the moment when it first hands out
  // arguments and the photo can load.
  QVariantMap page{{"key", "page-7"}};
  screen->setProperty("routePage", page);
  ASSERT_TRUE(s.ui.settleUntil([&] { return s.controller->phase() == "ready"; }));
}

TEST(EditScreenView, PreviewUnavailable) {
  Screen s(720, 480, {}, false);
  ASSERT_NE(s.controller, nullptr);
  EXPECT_EQ(s.controller->phase(), "unavailable");
  s.shoot("edit_unavailable");
}

}  // namespace ombrel::edit::view_test
