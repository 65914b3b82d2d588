/*
 * Checks how much an image may differ from its stored reference before the harness's comparison
 * reports it. The fixture draws two references into a temporary folder, and compare() picks one by
 * the image's width; an empty answer means a match. One test sets small differences against
 * visible ones, the other reads the drift list, which is written when an environment variable
 * names a folder for it.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <utility>

#include "core/ui/tests/ui_harness.h"

namespace ombrel {
namespace {

// A row as the screens draw it: a surface, a title and a line under it; `size` a whole window around it.
QImage row(QColor title, QColor surface = QColor(0xfe, 0xf7, 0xff), QSize size = QSize(480, 80)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(surface);
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(title);
  painter.drawText(QPointF(56, 30), QStringLiteral("Find text in photos"));
  painter.setPen(QColor(0x49, 0x45, 0x4f));
  painter.drawText(QPointF(56, 50), QStringLiteral("18,230 items, 2,411 with text"));
  return image;
}

// Gives each test its own reference folder and an environment in which neither screenshot variable
// is set. TearDown puts back what SetUp found, so a test may set the variables freely.
class ScreenshotCompareTest : public ::testing::Test {
 protected:
  // The run's own settings come back for the tests after these.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    for (auto& [name, value] : saved_) {
      // A null value marks a variable that was not set, and TearDown then removes it instead of
      // leaving it empty.
      value = qgetenv(name);
      qunsetenv(name);
    }
    // The references come from the same row() as the images under test, so fonts installed on the
    // machine affect both alike.
    ASSERT_TRUE(row(Qt::black).save(folder_.filePath(QStringLiteral("row.png"))));
    ASSERT_TRUE(row(Qt::black, kSurface, kWindow).save(folder_.filePath(QStringLiteral("window.png"))));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  // An image 1040 wide is held against window.png, any other against row.png. That is why the 480
  // by 81 image below is a size mismatch and not a missing reference.
  QString compare(const QImage& image) {
    return testing::compareWithReferenceIn(folder_.path(), image,
                                           image.width() == kWindow.width() ? "window" : "row");
  }

  static constexpr QColor kSurface = QColor(0xfe, 0xf7, 0xff);
  static constexpr QSize kWindow = QSize(1040, 1080);

  QTemporaryDir folder_;
  std::pair<const char*, QByteArray> saved_[2] = {{"OMBREL_UPDATE_SCREENSHOTS", {}},
                                                  {"OMBREL_SCREENSHOT_DRIFT", {}}};
};

TEST_F(ScreenshotCompareTest, PassesOnlyWhatDrawsTheSame) {
  // Shifts the colour channels in the top left dx by dy pixels by exactly `by`, without leaving 0
  // to 255. With 2, a surface value of 254 becomes 252 and a text value of 0 becomes 2.
  const auto nudged = [](int dx, int dy, int by) {
    QImage image = row(Qt::black);
    for (int y = 0; y < dy; ++y)
      for (int x = 0; x < dx; ++x) {
        // Darker where there is room, lighter where not.
        const auto move = [by](int v) { return v >= by ? v - by : v + by; };
        const QColor c = image.pixelColor(x, y);
        image.setPixelColor(x, y, QColor(move(c.red()), move(c.green()), move(c.blue())));
      }
    return image;
  };
  // The 4 by 8 patch is 32 of the row's 38,400 pixels and passes despite its strong change. A
  // title in a slightly different colour must fail, even in a window of 1,123,200 pixels, where it
  // covers a tiny share.
  const struct {
    const char* what;
    QImage image;
    bool passes;
  } cases[] = {
      {"the same", row(Qt::black), true},
      {"every pixel rounded otherwise", nudged(480, 80, 2), true},
      {"a few edge pixels moved far", nudged(4, 8, 120), true},
      {"the title in the line's colour", row(QColor(0x49, 0x45, 0x4f)), false},
      {"the title gone", row(QColor(0xfe, 0xf7, 0xff)), false},
      // As small a part of the largest window as of the row.
      {"the same window", row(Qt::black, kSurface, kWindow), true},
      {"a few edge pixels of a window moved far",
       [&] {
         QImage image = row(Qt::black, kSurface, kWindow);
         for (int x = 0; x < 32; ++x)
           image.setPixelColor(x, 0, Qt::black);
         return image;
       }(),
       true},
      {"a window's title in the line's colour", row(QColor(0x49, 0x45, 0x4f), kSurface, kWindow), false},
      // About as far as the palette's two text colours are apart.
      {"a window's title a shade lighter", row(QColor(0x2c, 0x2c, 0x2c), kSurface, kWindow), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare(c.image).isEmpty(), c.passes) << c.what << ": " << compare(c.image).toStdString();
  // The pixels of this image are never filled in, so only its size, one line more than the
  // reference, can decide the answer.
  EXPECT_TRUE(compare(QImage(480, 81, QImage::Format_ARGB32)).startsWith("size differs"));
}

TEST_F(ScreenshotCompareTest, TheDriftListNamesEveryImageThatDiffersAtAll) {
  QTemporaryDir drift;
  // SetUp has cleared this variable, so it is set here after the references are saved; TearDown
  // restores the run's own value.
  qputenv("OMBREL_SCREENSHOT_DRIFT", drift.path().toUtf8());
  QImage image = row(Qt::black);
  // The surface has a blue value of 255, so a black pixel moves that channel by the full 255
  // expected in the list.
  image.setPixelColor(0, 0, QColor(0, 0, 0));
  image.setPixelColor(1, 0, QColor(0, 0, 0));
  // The comparison still passes, so the list also records differences too small to fail a test.
  EXPECT_EQ(compare(image), "");
  EXPECT_EQ(compare(row(Qt::black)), "");

  QFile list(drift.filePath(QStringLiteral("drift.tsv")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  // One line ending in a newline splits into two parts, the second empty; a second entry would
  // make three.
  const QList<QByteArray> lines = list.readAll().split('\n');
  // One line for the image that drifted (two pixels, by up to 255), none for the one that did not.
  ASSERT_EQ(lines.size(), 2);
  const QList<QByteArray> fields = lines[0].split('\t');
  ASSERT_EQ(fields.size(), 5);
  // The first field is also the stem of the two image files checked below.
  EXPECT_TRUE(fields[0].endsWith("-row"));
  EXPECT_EQ(fields[1], "2");
  EXPECT_EQ(fields[3], "255");
  EXPECT_TRUE(QFile::exists(drift.filePath(QString::fromUtf8(fields[0]) + "-actual.png")));
  EXPECT_TRUE(QFile::exists(drift.filePath(QString::fromUtf8(fields[0]) + "-diff.png")));
}

}  // namespace
}  // namespace ombrel
