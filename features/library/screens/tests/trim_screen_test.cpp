#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/viewer/video/tests/fake_players.h"
#include "testing/src/spin_until.h"

namespace ombrel::library {
namespace {

// Ten stills of a sunset-like gradient, each a little further along.
ChannelList trimScreenFrames() {
  ChannelList frames;
  for (int i = 0; i < 10; ++i) {
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 120);
    sky.setColorAt(0, QColor::fromHsv(20 + i * 18, 160, 230));
    sky.setColorAt(1, QColor::fromHsv(220, 120, 90 + i * 8));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 236, 170));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(30 + i * 10, 70 - i * 3), 14, 14);
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    frames.emplace_back(Bytes(out.begin(), out.end()));
  }
  return frames;
}

class TrimScreenTest : public ::testing::Test {
 protected:
  TrimScreenTest() {
    host.setCallHandler(
        [](const MethodCall&, const ChannelResult& result) { result.success(trimScreenFrames()); });
    window = ui.load("", 900, 640);
    window->requestActivate();
    ui.settle();
  }
  QQuickItem* item(const char* name) { return ombrel::testing::findShownItem(window, name); }
  void click(const char* name) { ASSERT_TRUE(ombrel::testing::clickItem(ui, window, name)) << name; }

  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("trim"), ChannelSide::Host};
  std::shared_ptr<viewer::fixtures::FakePlayers> players = std::make_shared<viewer::fixtures::FakePlayers>();
  DesktopTrimScreens screens{registry, players};
};

TEST_F(TrimScreenTest, TheSelectionIsChosenOnTheStripAndConfirmedAsARange) {
  auto showing = screens.showTrimScreen(nullptr, "Copy", "/videos/sunset.mp4");
  ui.settle();
  ASSERT_NE(players->last(), nullptr);
  EXPECT_EQ(players->opened[0]->source, QUrl::fromLocalFile("/videos/sunset.mp4"));
  players->last()->ready(1920, 1080, 83'456'000);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return item("trimFrames") && item("trimPanel"); }));
  // The panel is laid out once it shows: the strip must span the window before a handle is dragged.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return item("trimStrip")->width() == window->width(); }));
  ui.settle();
  EXPECT_EQ(item("trimWholeVideo"), nullptr) << "the whole video is selected";
  // Drag the start handle a fifth of the way in, then tap the strip before it.
  QQuickItem* start = item("trimStartHandle");
  ASSERT_NE(start, nullptr);
  const QPoint from = start->mapToScene(QPointF(start->width() / 2, start->height() / 2)).toPoint();
  const QPoint to = from + QPoint(170, 0);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
  for (int step = 1; step <= 10; ++step)
    QTest::mouseMove(window, from + (to - from) * step / 10);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
  ui.settle();
  ASSERT_NE(item("trimWholeVideo"), nullptr);
  EXPECT_TRUE(item("trimRange")->property("text").toString().startsWith("0:16."))
      << item("trimRange")->property("text").toString().toStdString();
  QTest::mouseMove(window, QPoint(450, 300));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return item("trimFrames")->property("opacity").toDouble() == 1.0 &&
           item("trimWholeVideo")->property("opacity").toDouble() == 1.0;
  }));
  ui.settle();
  const QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "trim-screen");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  click("trimConfirm");
  auto choice = QCoro::waitFor(std::move(showing));
  ASSERT_TRUE(choice && choice->range);
  EXPECT_GT(choice->range->startMs, 15'000);
  EXPECT_EQ(choice->range->endMs, 83'456);
}

TEST_F(TrimScreenTest, AVideoThatDoesNotPlayTellsSoAndEscapeCancels) {
  auto showing = screens.showTrimScreen(nullptr, "Save", "/videos/broken.avi");
  ui.settle();
  ASSERT_NE(players->last(), nullptr);
  players->last()->fail("no decoder");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return item("trimFailure") != nullptr; }));
  EXPECT_EQ(item("trimFailure")->property("text").toString(),
            "This video does not play here, so it cannot be trimmed. Save still gives the whole video.");
  EXPECT_EQ(item("trimPanel"), nullptr);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return item("trimCannotPlay") && item("trimCannotPlay")->property("opacity").toDouble() == 1.0;
  }));
  const QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "trim-screen-failed");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(showing)), std::nullopt);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return players->opened[0]->disposed; }))
      << "the screen lets go of its player";
}

TEST_F(TrimScreenTest, ReturnConfirmsTheWholeVideoOnceTheVideoIsOpen) {
  auto showing = screens.showTrimScreen(nullptr, "Share", "/videos/short.mov");
  ui.settle();
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_FALSE(showing.isReady()) << "the confirm button waits for the video";
  players->last()->ready(1280, 720, 600'000);
  ui.settle();
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_TRUE(players->last()->state().playing);
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(showing)), std::optional(kWholeVideo));
}

}  // namespace
}  // namespace ombrel::library
