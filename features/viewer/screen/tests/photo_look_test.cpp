#include <gtest/gtest.h>

#include "core_media/src/stored_photo_edits.h"
#include "features/library/screens/thumb_loader.h"
#include "features/viewer/screen/edited_picture.h"
#include "features/viewer/screen/tests/viewer_fakes.h"

namespace ombrel::viewer {
namespace {

using namespace testing;

const QColor kMark(0xc0, 0x30, 0x30);

bool near(QColor a, QColor b, int slack = 40) {
  return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
         std::abs(a.blue() - b.blue()) <= slack;
}

// A toner that paints the picture over in a colour its tone names: "exposure" warm, anything else cool;
// a tone with "fail" gives nothing back.
QImage tint(QImage image, const media::PhotoEdit& edit) {
  const Json tone = edit.stored().value("tone", Json::object());
  if (tone.contains("fail")) return {};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  image.fill(tone.contains("exposure") ? QColor(250, 120, 20) : QColor(20, 60, 250));
  return image;
}

class TonerInUse {
 public:
  TonerInUse() { ThumbLoader::setToner(tint); }
  ~TonerInUse() { ThumbLoader::setToner({}); }
};

QColor middleOf(const QImage& image) {
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(EditedPicture, BrightnessMapsEachChannelAndLeavesAlpha) {
  const struct {
    double brightness;
    QColor in;
    QColor want;
  } cases[] = {
      {0, QColor(100, 150, 200), QColor(100, 150, 200)},
      {0.5, QColor(100, 0, 255), QColor(128, 10, 255)},
      {-1, QColor(20, 100, 255), QColor(0, 45, 145)},
      {1, QColor(200, 10, 0), QColor(255, 34, 20)},
  };
  for (const auto& c : cases) {
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_RGBA8888}) {
      QImage image(4, 2, format);
      image.fill(c.in);
      const QImage out = brightened(image, c.brightness);
      EXPECT_EQ(out.pixelColor(1, 1), c.want) << c.brightness << " format " << format;
      EXPECT_EQ(out.pixelColor(1, 1).alpha(), 255);
    }
  }
}

TEST(EditedPicture, FramingCropsStraightensTurnsAndTonesUnlessPlain) {
  const TonerInUse toner;
  const QImage picture = scene(400, 300);
  const media::PhotoEdit leftHalf(Json{{"crop", {0, 0, 0.5, 1}}});
  const struct {
    Json edit;
    int turns;
    Colours colours;
    QSize size;
    // Where the red corner mark ends up, when it shows.
    std::optional<QPoint> mark;
    std::optional<QColor> middle;
  } cases[] = {
      {nullptr, 0, Colours::toned, {400, 300}, QPoint(5, 5), std::nullopt},
      {nullptr, 1, Colours::toned, {300, 400}, QPoint(295, 5), std::nullopt},
      {Json{{"crop", {0, 0, 0.5, 1}}}, 0, Colours::toned, {200, 300}, QPoint(5, 5), std::nullopt},
      {Json{{"crop", {0.5, 0, 1, 1}}}, 3, Colours::toned, {300, 200}, std::nullopt, std::nullopt},
      {Json{{"tone", {{"exposure", 0.4}}}},
       0,
       Colours::toned,
       {400, 300},
       std::nullopt,
       QColor(250, 120, 20)},
      {Json{{"tone", {{"exposure", 0.4}}}}, 0, Colours::untoned, {400, 300}, QPoint(5, 5), std::nullopt},
      {Json{{"tone", {{"exposure", 0.4}}}}, 0, Colours::plain, {400, 300}, QPoint(5, 5), std::nullopt},
      // A toner that fails leaves the picture plain.
      {Json{{"tone", {{"exposure", 0.4}, {"fail", true}}}},
       0,
       Colours::toned,
       {400, 300},
       QPoint(5, 5),
       std::nullopt},
  };
  for (const auto& c : cases) {
    PictureLook look{.edit = std::nullopt, .quarterTurns = c.turns};
    if (!c.edit.is_null()) look.edit = media::PhotoEdit(c.edit);
    const QImage framed = framedPicture(picture, look, c.colours);
    EXPECT_EQ(framed.size(), c.size) << c.edit.dump() << " turns " << c.turns;
    if (c.mark) {
      EXPECT_TRUE(near(framed.pixelColor(*c.mark), kMark)) << c.edit.dump() << " turns " << c.turns;
    }
    if (c.middle) {
      EXPECT_TRUE(near(middleOf(framed), *c.middle)) << c.edit.dump();
    }
  }
  // Straightened: the largest upright part of the turned picture, its corner mark turned away.
  const QImage straightened =
      framedPicture(picture, {.edit = media::PhotoEdit(Json{{"angle", 10}}), .quarterTurns = 0});
  const media::PixelSize inner = media::rotatedInnerSize({400, 300}, 10);
  EXPECT_NEAR(straightened.width(), inner.width, 1);
  EXPECT_NEAR(straightened.height(), inner.height, 1);
  // Brightness is part of every look but the plain one.
  const PictureLook brighter{.edit = media::PhotoEdit(Json{{"brightness", 0.6}}), .quarterTurns = 0};
  EXPECT_GT(middleOf(framedPicture(picture, brighter, Colours::untoned)).lightness(),
            middleOf(picture).lightness() + 20);
  EXPECT_EQ(middleOf(framedPicture(picture, brighter, Colours::plain)), middleOf(picture));
}

}  // namespace
}  // namespace ombrel::viewer
