// The edited frame: where it places its picture for a crop and a straightening angle, without a window, and
// how a few frames look offscreen in both palettes.
#include "features/edit/pictures/edited_frame.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QQuickItem>
#include <QVariantMap>
#include <cmath>
#include <memory>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::edit::frame_test {
namespace {

// A frame with a single child, laid out without a window. The frame is declared first because the
// child's initialiser needs it; as the child's parent it also deletes it, hence the raw pointer.
struct Framed {
  std::unique_ptr<EditedFrame> frame = std::make_unique<EditedFrame>();
  QQuickItem* child = new QQuickItem(frame.get());
  Framed(const media::PhotoEdit& edit, QSizeF picture, QSizeF space) {
    // The edit is set last, so the layout under test is computed with the space and the picture's
    // size already known.
    frame->setSize(space);
    frame->setPictureSize(picture);
    frame->setEdit(edit);
  }
  // Where a point of the whole picture, in its pixels, lands in the frame.
  QPointF shown(QSizeF picture, QPointF pixel) const {
    // The pixel is first scaled to the child's own size, 2000 of 4000 becoming 400 in a child 800
    // wide; mapToItem then adds the child's turn and position.
    return child->mapToItem(frame.get(), QPointF(pixel.x() * child->width() / picture.width(),
                                                 pixel.y() * child->height() / picture.height()));
  }
};

void expectNear(QPointF a, QPointF b, const char* what) {
  EXPECT_NEAR(a.x(), b.x(), 1e-6) << what;
  EXPECT_NEAR(a.y(), b.y(), 1e-6) << what;
}

// The expected child sizes follow from k, the larger of the two ratios of space to crop. In the
// corner case the crop is 1500 x 1600, the ratios are 0.2 and 0.25, and 0.25 makes 3000 x 4000
// into 750 x 1000. The wide crop is 4000 x 1500 in a square of 300: 0.2 wins over 0.075 and the
// child is 800 x 600.
TEST(EditedFrameItem, ACropCoversTheFrameWithItsPartOfThePicture) {
  struct Case {
    const char* name;
    media::EditCrop crop;
    QSizeF picture;
    QSizeF space;
    QSizeF child;
  } cases[] = {
      // The left half of 4000 x 3000 in 400 x 600: k = 0.2, the child 800 x 600, moved right by 200.
      {"left half", {0, 0, 0.5, 1}, {4000, 3000}, {400, 600}, {800, 600}},
      {"a corner of a tall picture", {0.5, 0.6, 1, 1}, {3000, 4000}, {300, 400}, {750, 1000}},
      // The crop's shape differs from the space's: it covers it, the rest is clipped.
      {"a wide crop in a square", {0, 0.25, 1, 0.75}, {4000, 3000}, {300, 300}, {800, 600}},
  };
  for (const auto& c : cases) {
    Framed f(media::PhotoEdit(c.crop, 0, 0, {}), c.picture, c.space);
    EXPECT_TRUE(f.frame->framing()) << c.name;
    EXPECT_TRUE(f.frame->clip()) << c.name;
    EXPECT_NEAR(f.child->width(), c.child.width(), 1e-6) << c.name;
    EXPECT_NEAR(f.child->height(), c.child.height(), 1e-6) << c.name;
    EXPECT_EQ(f.child->rotation(), 0) << c.name;
    const QPointF topLeft(c.crop.left * c.picture.width(), c.crop.top * c.picture.height());
    const QPointF bottomRight(c.crop.right * c.picture.width(), c.crop.bottom * c.picture.height());
    const QPointF cropCentre = (topLeft + bottomRight) / 2;
    expectNear(f.shown(c.picture, cropCentre), QPointF(c.space.width() / 2, c.space.height() / 2), c.name);
    // The crop reaches the frame's edges on the side that binds and passes them on the other.
    const QPointF from = f.shown(c.picture, topLeft);
    const QPointF to = f.shown(c.picture, bottomRight);
    EXPECT_LE(from.x(), 1e-6) << c.name;
    EXPECT_LE(from.y(), 1e-6) << c.name;
    EXPECT_GE(to.x(), c.space.width() - 1e-6) << c.name;
    EXPECT_GE(to.y(), c.space.height() - 1e-6) << c.name;
    // k makes one side of the crop fit exactly, so at least one of its edges lies on the frame's.
    // In the corner case that is the top, with the left edge at -37.5.
    EXPECT_TRUE(std::abs(from.x()) < 1e-6 || std::abs(from.y()) < 1e-6) << c.name;
  }
  Framed f(media::PhotoEdit({0, 0, 0.5, 1}, 0, 0, {}), {4000, 3000}, {400, 600});
  EXPECT_DOUBLE_EQ(f.child->x(), 0) << "centred at -200, moved right by 200";
  EXPECT_DOUBLE_EQ(f.child->y(), 0);
}

// A turned picture laid out at k = 0.1 would leave the corners of this 400 x 300 frame bare, so
// the edit's output rectangle has to be smaller than the picture, which raises k until the frame
// is covered.
TEST(EditedFrameItem, AStraightenedPictureFillsTheWholeFrame) {
  for (double angle : {10.0, -7.5, 45.0}) {
    const QSizeF picture(4000, 3000);
    Framed f(media::PhotoEdit({}, angle, 0, {}), picture, {400, 300});
    EXPECT_TRUE(f.frame->framing());
    // The angle goes to radians and back to degrees on its way to the child, hence a comparison
    // that allows for the last bits.
    EXPECT_DOUBLE_EQ(f.child->rotation(), angle);
    EXPECT_TRUE(f.child->smooth());
    expectNear(f.shown(picture, {2000, 1500}), {200, 150}, "the centre stays in the middle");
    // No corner of the frame falls outside the turned picture: nothing empty shows.
    for (QPointF corner : {QPointF(0, 0), QPointF(400, 0), QPointF(0, 300), QPointF(400, 300)}) {
      // Mapped the other way, from frame to child, since the turned child's bounds are an upright
      // rectangle only in its own coordinates.
      const QPointF in = f.frame->mapToItem(f.child, corner);
      EXPECT_GE(in.x(), -1e-6) << angle;
      EXPECT_GE(in.y(), -1e-6) << angle;
      EXPECT_LE(in.x(), f.child->width() + 1e-6) << angle;
      EXPECT_LE(in.y(), f.child->height() + 1e-6) << angle;
    }
  }
}

TEST(EditedFrameItem, WithoutGeometryTheChildFillsTheFrameUnclipped) {
  struct Case {
    const char* name;
    media::PhotoEdit edit;
    QSizeF picture;
  } cases[] = {
      {"brightness only", media::PhotoEdit({}, 0, 0.4, {}), {4000, 3000}},
      {"no edit", media::PhotoEdit(), {4000, 3000}},
      {"the picture's size not known yet", media::PhotoEdit({0, 0, 0.5, 1}, 0, 0, {}), {0, 0}},
      {"a crop of nothing", media::PhotoEdit({0.5, 0, 0.5, 1}, 0, 0, {}), {4000, 3000}},
  };
  for (const auto& c : cases) {
    // Starts with a crop and a turn, so that clipping, size and rotation have something to be
    // reset.
    Framed f(media::PhotoEdit({0, 0, 0.5, 0.5}, 5, 0, {}), {4000, 3000}, {400, 600});
    ASSERT_TRUE(f.frame->framing());
    // A frame shown before with another edit goes back to plain.
    f.frame->setPictureSize(c.picture);
    f.frame->setEdit(c.edit);
    EXPECT_FALSE(f.frame->framing()) << c.name;
    EXPECT_FALSE(f.frame->clip()) << c.name;
    EXPECT_EQ(f.child->position(), QPointF(0, 0)) << c.name;
    EXPECT_EQ(f.child->size(), QSizeF(400, 600)) << c.name;
    EXPECT_EQ(f.child->rotation(), 0) << c.name;
  }
  Framed plain(media::PhotoEdit({}, 0, 0.4, {}), {4000, 3000}, {400, 600});
  EXPECT_DOUBLE_EQ(plain.frame->brightness(), 0.4) << "for whoever draws the picture";
}

// Reaches relayout() by the edit map, by a child added later and by a resize of the item; the test
// itself does not set the child's size.
TEST(EditedFrameItem, FollowsItsSpaceAChildMadeLaterAndTheStoredEditMap) {
  EditedFrame frame;
  frame.setSize({400, 600});
  frame.setPictureSize({4000, 3000});
  QVariantMap stored{{"crop", QVariantList{0, 0, 0.5, 1}}, {"later", QVariantList{1, 2}}};
  frame.setEditValue(stored);
  EXPECT_EQ(frame.edit().crop(), (media::EditCrop{0, 0, 0.5, 1}));
  auto* child = new QQuickItem(&frame);
  EXPECT_EQ(child->size(), QSizeF(800, 600)) << "a child made after the edit";
  frame.setSize({200, 300});
  // k falls from 0.2 to 0.1 with the space, so 4000 x 3000 gives 400 x 300.
  EXPECT_EQ(child->size(), QSizeF(400, 300)) << "the space halved";
  // An invalid QVariant is no JSON object, so it gives the neutral edit and the child fills the
  // item.
  frame.setEditValue(QVariant());
  EXPECT_FALSE(frame.framing());
  EXPECT_EQ(child->size(), QSizeF(200, 300));
  frame.setEditValue(QStringLiteral("not an edit"));
  EXPECT_EQ(frame.edit(), media::PhotoEdit());
}

// Another device's edit may hold anything: the frame shows the picture somehow, placed at finite numbers.
TEST(EditedFrameItem, MalformedEditsNeverPlaceThePictureAtNonsense) {
  // Values wrong in size, type, order or range. The last crop, taken literally, would put k near
  // 7.5e298. JSON has no NaN, so that angle is written as null.
  const QVariantMap cases[] = {
      {{"angle", 1e300}},
      {{"angle", std::nan("")}},
      {{"angle", QStringLiteral("ten")}},
      {{"crop", QVariantList{2, -1, 3, 0}}},
      {{"crop", QVariantList{0.9, 0.9, 0.1, 0.1}}},
      {{"crop", QStringLiteral("half")}},
      {{"crop", QVariantList{0, 0, 1e-300, 1e-300}}, {"angle", 44.999}},
  };
  for (const auto& stored : cases) {
    EditedFrame frame;
    auto* child = new QQuickItem(&frame);
    frame.setSize({300, 200});
    frame.setPictureSize({4000, 3000});
    frame.setEditValue(stored);
    const QString name = QString::fromUtf8(QJsonDocument::fromVariant(stored).toJson(QJsonDocument::Compact));
    for (double v : {child->x(), child->y(), child->width(), child->height(), child->rotation()})
      EXPECT_TRUE(std::isfinite(v)) << name.toStdString();
    // Finite is not enough: a child shrunk to nothing would pass the loop above.
    EXPECT_GT(child->width(), 0) << name.toStdString();
    EXPECT_GT(child->height(), 0) << name.toStdString();
  }
}

// The window is 640 x 212: four tiles of 140 with three gaps and two margins of 16 across, one
// tile of 180 with two margins down. Inside its own margins of 6 each frame is 128 x 168. The
// coloured item sets no size: the frame gives it one, and its parts follow.
TEST(EditedFrameItem, FramesOffscreenInBothPalettes) {
  testing::UiHarness ui;
  // A test card: four coloured quarters, a ring in the middle and a bar along the top edge, so a crop, a
  // turn and what is clipped all show.
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Item {
      id: host
      anchors.fill: parent
      Component.onCompleted: Qt.createQmlObject(`
        import QtQuick
        import Ombrel.Ui
        import Ombrel.Pictures
        Row {
          x: 16; y: 16
          spacing: 16
          Repeater {
            model: [
              {"edit": null},
              {"edit": {"crop": [0, 0, 0.5, 1]}},
              {"edit": {"angle": 12}},
              {"edit": {"crop": [0.25, 0.25, 1, 1], "angle": -8}}
            ]
            Rectangle {
              width: 140; height: 180
              color: Theme.surfaceContainerHighest
              EditedFrame {
                objectName: "frame" + index
                anchors.fill: parent
                anchors.margins: 6
                pictureSize: Qt.size(300, 400)
                edit: modelData.edit
                Item {
                  Rectangle { width: parent.width / 2; height: parent.height / 2; color: "#d9544f" }
                  Rectangle { x: parent.width / 2; width: parent.width / 2; height: parent.height / 2; color: "#f0ad4e" }
                  Rectangle { y: parent.height / 2; width: parent.width / 2; height: parent.height / 2; color: "#5cb85c" }
                  Rectangle { x: parent.width / 2; y: parent.height / 2; width: parent.width / 2; height: parent.height / 2; color: "#428bca" }
                  Rectangle { width: parent.width; height: parent.height / 12; color: "#222222" }
                  Rectangle {
                    anchors.centerIn: parent
                    width: parent.height / 2; height: width; radius: width / 2
                    color: "transparent"; border.width: parent.height / 30; border.color: "white"
                  }
                }
              }
            }
          }
        }`, host)
    })"),
                                 640, 212);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 4; ++i) {
    auto* frame = qobject_cast<EditedFrame*>(testing::findItem(window, QStringLiteral("frame%1").arg(i)));
    ASSERT_NE(frame, nullptr) << i;
    // Only the first tile has a null edit, so it alone stays plain.
    EXPECT_EQ(frame->framing(), i != 0) << i;
  }
  const QString problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("edited-frames"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel::edit::frame_test
