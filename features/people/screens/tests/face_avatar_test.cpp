// The round face: the filled circle while the crop is made, the crop, and the outline without one.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/people/screens/face_avatar_source.h"

namespace ombrel::face_avatar_test {

using testing::UiHarness;

// A crop as the provider makes it: a face-like disc on a square, transparent at the left.
QByteArray cropPng() {
  // The format needs an alpha channel, since the 24 columns left of the filled square stay
  // transparent.
  QImage image(192, 192, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.fillRect(QRect(24, 0, 168, 192), QColor(120, 150, 190));
  painter.setBrush(QColor(230, 190, 160));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(100, 90), 52, 64);
  // Painting has to end before the image is saved.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Four avatars in a row, one per state plus a small one. The row takes 16 + 3 * 104 + 32 + 3 * 16
// = 408 of the 420 wide window, and 16 + 104 + 16 gives the height of 136.
struct AvatarRig {
  UiHarness ui;
  QQuickWindow* window = ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Row {
      x: 16
      y: 16
      spacing: 16
      Repeater {
        model: [["making", "a/1", 104], ["picture", "a/2", 104], ["none", "a/3", 104], ["small", "a/4", 32]]
        Loader {
          objectName: modelData[0]
          Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/FaceAvatar.qml",
                                           {faceId: modelData[1], size: modelData[2]})
        }
      }
    }
  })"),
                                 420, 136);
  // Goes from the Loader's name to the item it loaded and then to the source inside it; null when
  // either the Loader or its item is missing.
  FaceAvatarSource* source(const char* name) {
    auto* item = testing::findItem(window, QString::fromLatin1(name));
    auto* loaded = item ? item->property("item").value<QQuickItem*>() : nullptr;
    return loaded ? loaded->findChild<FaceAvatarSource*>() : nullptr;
  }
};

TEST(FaceAvatar, DrawsEachStateInBothPalettes) {
  AvatarRig rig;
  ASSERT_NE(rig.window, nullptr);
  for (const char* name : {"making", "picture", "none", "small"})
    ASSERT_NE(rig.source(name), nullptr) << name;
  // This avatar is never given a crop, so it stays in the first state for the pictures.
  EXPECT_EQ(rig.source("making")->state(), FaceAvatarSource::Making);
  rig.source("picture")->showCrop(cropPng());
  rig.source("small")->showCrop(cropPng());
  // Empty bytes say that there is no crop, which is different from not having heard yet.
  rig.source("none")->showCrop(QByteArray());
  EXPECT_EQ(rig.source("picture")->state(), FaceAvatarSource::Picture);
  EXPECT_EQ(rig.source("none")->state(), FaceAvatarSource::NoCrop);
  // Keeps a fade from being caught halfway in the pictures. The theme is shared by the whole
  // process, so the test puts it back at the end.
  Theme::instance().setReducedMotion(true);
  rig.ui.settle();
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, QStringLiteral("face-avatar-states"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  Theme::instance().setReducedMotion(false);
  Theme::instance().setDark(false);
}

TEST(FaceAvatar, AnotherFaceNeverShowsTheCropBefore) {
  FaceAvatarSource source;
  source.setFaceId("a/1");
  source.showCrop(cropPng());
  EXPECT_FALSE(source.immediate());  // came later: it fades in
  // A new face id has to drop the old picture at once, before any crop for it arrives.
  source.setFaceId("a/2");
  EXPECT_EQ(source.state(), FaceAvatarSource::Making);
  EXPECT_TRUE(source.picture().isNull());
  // Bytes that cannot be decoded end in the same state as no crop.
  source.showCrop("not a png");
  EXPECT_EQ(source.state(), FaceAvatarSource::NoCrop);
}

}  // namespace ombrel::face_avatar_test
