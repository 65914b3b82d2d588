// The burst screen offscreen: two panes wide, one pane narrow and a zoomed pane, in both palettes, and the
// pane's gestures as the window receives them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "core/ui/tests/ui_harness.h"
#include "features/bursts/screens/burst_screen_controller.h"
#include "features/bursts/screens/tests/burst_fakes.h"
#include "features/edit/pictures/edited_frame.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/screens/thumb_picture.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::bursts::screen_test {

// A frame of a little scene where the ball moves a bit further each frame.
QImage sceneOf(std::string_view fileId, int width) {
  const int height = width * 2 / 3;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(120, 170, 215));
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 150, 80));
  p.drawRect(0, height * 2 / 3, width, height / 3);
  const int step = fileId.empty() ? 0 : fileId.back() - 'a';
  p.setBrush(QColor(230, 120, 60));
  const int r = height / 8;
  p.drawEllipse(QPoint(width / 4 + step * width / 8, height / 2 - step * r / 2), r, r);
  p.end();
  return image;
}

class BurstThumbs final : public library::ThumbSource {
 public:
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    ++reads;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sceneOf(fileId, kind == ThumbKind::large ? 480 : 120).save(&buffer, "PNG");
    return std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  }
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  int quarterTurns(std::string_view fileId) override {
    auto it = turns.find(std::string(fileId));
    return it == turns.end() ? 0 : it->second;
  }
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override {
    auto it = edits.find(std::string(fileId));
    return it == edits.end() ? std::nullopt : std::optional(it->second);
  }

  int reads = 0;
  std::map<std::string, media::PhotoEdit> edits;
  std::map<std::string, int> turns;
};

BurstShot shownFrame(const std::string& id, int64_t ms, int64_t bytes) {
  BurstShot s;
  s.id = id;
  s.captureMs = 1'709'474'700'000 + ms;
  s.tzOffsetMin = 60;
  s.width = 6000;
  s.height = 4000;
  s.sizeBytes = bytes;
  return s;
}

class BurstScreenTest : public ::testing::Test {
 protected:
  BurstScreenTest() { ThumbLoader::setSource(thumbs_); }
  ~BurstScreenTest() override {
    controller_.reset();
    EXPECT_TRUE(testing::spinUntil([this] { return fetcher_->settled(); }));
    ThumbLoader::setSource(nullptr);
  }

  QQuickWindow* show(int width, int height) {
    BurstServices s;
    s.shots = [](const std::string&, auto onShots) {
      onShots(std::vector<BurstShot>{shownFrame("a", 0, 2'400'000), shownFrame("b", 400, 2'600'000),
                                     shownFrame("c", 1000, 3'100'000), shownFrame("d", 1400, 2'500'000)});
      return std::shared_ptr<void>();
    };
    s.looks = [](const std::string&, auto onLooks) {
      BurstLooks looks;
      for (const char* id : {"a", "b", "c", "d"})
        looks.looks[id].sharpness = std::string(id) == "c" ? 80 : 20;
      looks.facesKnown = true;
      onLooks(looks);
      return std::shared_ptr<void>();
    };
    s.fetcher = fetcher_;
    s.facts = thumbs_;
    s.timers = &timers_;
    s.merge = [](std::vector<std::string>, std::optional<std::string>) {};
    s.captureDate = [](const BurstShot&, bool withTime) {
      return std::string(withTime ? "3 Mar 2024, 15:05" : "3 Mar 2024");
    };
    BurstArgs args;
    args.files = {"a", "b", "c", "d"};
    controller_ = std::make_unique<BurstScreenController>(std::move(s), std::move(args));
    controller_->setReducedMotion(true);
    controller_->open();
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("burstCtl"), controller_.get());
    QQuickWindow* window = ui_.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Bursts/qml/BurstCompare.qml", {"ctl": burstCtl})
      })"),
                                    width, height);
    if (window) settleThumbs(window);
    return window;
  }

  // The thumbnail loaders of the items, also of those a repeater made (which have no object parent).
  static void loadersIn(QQuickItem* item, QList<ThumbLoader*>& out) {
    out.append(item->findChildren<ThumbLoader*>(Qt::FindDirectChildrenOnly));
    for (QQuickItem* child : item->childItems())
      loadersIn(child, out);
  }
  static QList<ThumbLoader*> loadersOf(QQuickWindow* window) {
    QList<ThumbLoader*> out;
    loadersIn(window->contentItem(), out);
    return out;
  }

  // Every thumbnail shown has decoded (they decode on a pool thread).
  void settleThumbs(QQuickWindow* window) {
    ui_.settle();
    const bool drawn = ui_.settleUntil([window] {
      const auto loaders = loadersOf(window);
      if (loaders.isEmpty()) return false;
      for (const ThumbLoader* loader : loaders)
        if (loader->state() != ThumbLoader::Picture) return false;
      return true;
    });
    if (!drawn)
      for (const ThumbLoader* loader : loadersOf(window))
        ADD_FAILURE() << loader->fileId().toStdString() << " " << int(loader->state()) << " "
                      << loader->large();
    ui_.settle();
  }

  QQuickItem* item(QQuickWindow* window, const QString& name) { return testing::findShownItem(window, name); }

  std::shared_ptr<BurstThumbs> thumbs_ = std::make_shared<BurstThumbs>();
  testing::UiHarness ui_;
  testing::FakeUiTimers timers_;
  std::shared_ptr<fakes::GatedFetcher> fetcher_ = std::make_shared<fakes::GatedFetcher>();
  std::unique_ptr<BurstScreenController> controller_;
};

TEST_F(BurstScreenTest, TwoPanesWideInBothPalettes) {
  auto* window = show(1100, 720);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(item(window, "burstPane A"), nullptr);
  ASSERT_NE(item(window, "burstPane B"), nullptr);
  EXPECT_NE(item(window, "burstLegend"), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui_, "burst-wide");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(BurstScreenTest, OnePaneNarrowInBothPalettes) {
  auto* window = show(420, 760);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(item(window, "burstPane A"), nullptr);
  EXPECT_EQ(item(window, "burstPane B"), nullptr);
  EXPECT_EQ(item(window, "burstLegend"), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui_, "burst-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(BurstScreenTest, AZoomedPaneInBothPalettes) {
  auto* window = show(1100, 720);
  ASSERT_NE(window, nullptr);
  QTest::keyClick(window, Qt::Key_Z, Qt::NoModifier);
  ASSERT_TRUE(controller_->view().zoomed());
  // Actual pixels need the originals of both frames shown.
  std::vector<std::filesystem::path> files;
  for (const char* id : {"c", "d"}) {
    files.push_back(fakes::tempFile(std::string("burst-zoom-") + id + ".jpg"));
    ASSERT_TRUE(sceneOf(id, 2400).save(QString::fromStdString(files.back().string()), "JPEG", 90));
    fetcher_->answer(id, files.back());
  }
  ASSERT_TRUE(ui_.settleUntil([this] {
    return !controller_->picture(true)["loading"].toBool() &&
           !controller_->picture(false)["loading"].toBool();
  }));
  EXPECT_TRUE(controller_->picture(true)["hasOriginal"].toBool());
  settleThumbs(window);
  const QString problems = testing::screenshotsInBothPalettes(ui_, "burst-zoomed");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  for (const auto& file : files)
    std::filesystem::remove(file);
}

// The panes draw a frame as the grid and the viewer do: c keeps its left half, brightened, and d is turned a
// quarter, at the fit and zoomed onto their originals.
TEST_F(BurstScreenTest, EditedFramesInTheirPanesInBothPalettes) {
  thumbs_->edits["c"] = media::PhotoEdit({0, 0, 0.5, 1}, 0, 0.4, {});
  thumbs_->turns["d"] = 1;
  auto* window = show(1100, 720);
  ASSERT_NE(window, nullptr);
  const auto aspect = [this](bool sideA) {
    const auto pic = controller_->picture(sideA);
    return pic["width"].toDouble() / pic["height"].toDouble();
  };
  EXPECT_NEAR(aspect(true), 0.75, 1e-6);
  EXPECT_NEAR(aspect(false), 4000.0 / 6000.0, 1e-6);
  QString problems = testing::screenshotsInBothPalettes(ui_, "burst-edited");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  QTest::keyClick(window, Qt::Key_Z, Qt::NoModifier);
  std::vector<std::filesystem::path> files;
  for (const char* id : {"c", "d"}) {
    files.push_back(fakes::tempFile(std::string("burst-edited-") + id + ".jpg"));
    ASSERT_TRUE(sceneOf(id, 2400).save(QString::fromStdString(files.back().string()), "JPEG", 90));
    fetcher_->answer(id, files.back());
  }
  ASSERT_TRUE(ui_.settleUntil([this] {
    return !controller_->originals()->pictureOf("c").isNull() &&
           !controller_->originals()->pictureOf("d").isNull();
  }));
  // 2,400 x 1,600 originals drawn whole and upright: the panes' frames crop c and turn d.
  EXPECT_EQ(controller_->originals()->pictureOf("c").size(), QSize(2400, 1600));
  EXPECT_EQ(controller_->originals()->pictureOf("d").size(), QSize(2400, 1600));
  auto* frame = qobject_cast<edit::EditedFrame*>(
      item(window, "burstPane A")->findChild<QQuickItem*>(QStringLiteral("paneFrame")));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->framing());
  EXPECT_EQ(frame->edit().crop(), (media::EditCrop{0, 0, 0.5, 1}));
  settleThumbs(window);
  problems = testing::screenshotsInBothPalettes(ui_, "burst-edited-zoomed");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  for (const auto& file : files)
    std::filesystem::remove(file);
}

// Each frame of a zoom shows the pane's rounded thumbnail larger: the scene scales the picture, and only its
// corners and edges are drawn again (a copy at the zoomed size was 96 MB a frame for a 6,000 x 4,000 frame);
// a thumbnail shown whole is not decoded again for the wider pane.
TEST_F(BurstScreenTest, AZoomDrawsOnlyTheThumbnailsCornersAndEdgesEachFrame) {
  auto* window = show(1100, 720);
  ASSERT_NE(window, nullptr);
  QQuickItem* pane = item(window, "burstPane A");
  ASSERT_NE(pane, nullptr);
  auto* thumb = pane->findChild<QQuickItem*>(QStringLiteral("paneThumb"));
  ASSERT_NE(thumb, nullptr);
  auto* picture = thumb->findChild<ThumbPicture*>(QStringLiteral("thumbPicture"));
  ASSERT_NE(picture, nullptr);
  ui_.grab();
  const int side = int(std::ceil(4 * window->effectiveDevicePixelRatio()));
  const double fitted = thumb->width();
  for (int frame = 0; frame < 6; ++frame) {
    const double before = thumb->width();
    const qint64 copied = picture->copiedPixels();
    const int reads = thumbs_->reads;
    controller_->wheel(true, pane->width() / 2, pane->height() / 2, -60);
    ui_.grab();
    EXPECT_GT(thumb->width(), before) << frame;
    // The corners, and at most a pixel along each edge.
    const double edges =
        2 * std::ceil((thumb->width() + thumb->height()) * window->effectiveDevicePixelRatio());
    EXPECT_LE(picture->copiedPixels() - copied, 4 * side * side + edges) << frame;
    // The thumbnail is shown whole already: neither pane reads or decodes it again.
    ui_.settle();
    EXPECT_EQ(thumbs_->reads, reads) << frame;
  }
  EXPECT_GT(thumb->width(), 4 * fitted);
}

}  // namespace ombrel::bursts::screen_test

namespace ombrel::bursts::screen_test {

// A mouse drag across pane B in `steps` moves of `dx` each, `ms` apart.
void dragAcross(QQuickWindow* window, QQuickItem* pane, double dx, int steps, int ms) {
  const QPointF start = pane->mapToScene(QPointF(pane->width() / 2, pane->height() / 2));
  QPoint at = start.toPoint();
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 1; i <= steps; ++i) {
    at = (start + QPointF(dx * i, 0)).toPoint();
    QTest::mouseMove(window, at, ms);
  }
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at, ms);
}

TEST_F(BurstScreenTest, PaneDragsStepBetweenFramesOrPanWhenZoomed) {
  struct Case {
    const char* name;
    double dx;
    int steps;
    int ms;
    int step;
  };
  const Case cases[] = {
      {"60 px to the right", 10, 6, 20, -1},
      {"50 px slowly to the left", -5, 10, 100, 0},
      {"50 px at about 600 px/s to the left", -10, 5, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* window = show(1100, 720);
    ASSERT_NE(window, nullptr);
    QQuickItem* pane = item(window, "burstPane B");
    ASSERT_NE(pane, nullptr);
    controller_->showInHighlighted(1);  // B shows the second frame, so it can step either way
    const int before = controller_->state()->bIndex();
    dragAcross(window, pane, c.dx, c.steps, c.ms);
    ui_.settle();
    EXPECT_EQ(controller_->state()->bIndex(), before + c.step);
  }

  // Zoomed in, a mouse drag pans the shared view and never steps.
  auto* window = show(1100, 720);
  QQuickItem* pane = item(window, "burstPane B");
  ASSERT_NE(pane, nullptr);
  QTest::keyClick(window, Qt::Key_Z);
  ASSERT_TRUE(controller_->view().zoomed());
  const int before = controller_->state()->bIndex();
  const PointD centre = controller_->view().centre();
  dragAcross(window, pane, 20, 6, 10);
  ui_.settle();
  EXPECT_EQ(controller_->state()->bIndex(), before);
  EXPECT_LT(controller_->view().centre().x, centre.x);
}

// The named item under `item`, shown or not.
QQuickItem* itemUnder(QQuickItem* item, const QString& name) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = itemUnder(child, name)) return found;
  }
  return nullptr;
}

// A step hands the stepped pane and the row's tiles their new frames: the same items, and the pane's
// thumbnail the next frame's picture, not the one it showed before.
TEST_F(BurstScreenTest, AStepShowsTheNextFrameInTheSamePaneAndTiles) {
  auto* window = show(1100, 720);
  ASSERT_NE(window, nullptr);
  controller_->showInHighlighted(1);
  settleThumbs(window);
  QList<QQuickItem*> tiles;
  for (int i = 0; i < 4; ++i)
    tiles.push_back(item(window, QStringLiteral("stripTile %1").arg(i)));
  ASSERT_FALSE(tiles.contains(nullptr));
  const bool highlightA = controller_->state()->highlightA();
  const QString name = highlightA ? QStringLiteral("burstPane A") : QStringLiteral("burstPane B");
  QQuickItem* pane = item(window, name);
  ASSERT_NE(pane, nullptr);

  QTest::keyClick(window, Qt::Key_Right);
  settleThumbs(window);
  const int index = highlightA ? controller_->state()->aIndex() : controller_->state()->bIndex();
  ASSERT_EQ(index, 2);
  EXPECT_EQ(item(window, name), pane);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(item(window, QStringLiteral("stripTile %1").arg(i)), tiles[i]) << i;
  QQuickItem* thumb = itemUnder(pane, QStringLiteral("paneThumb"));
  ASSERT_NE(thumb, nullptr);
  auto* loader = thumb->property("thumbLoader").value<ThumbLoader*>();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->fileId(), QStringLiteral("c"));
  // The ball of frame c is where no other frame has it.
  const QImage& image = loader->image();
  ASSERT_FALSE(image.isNull());
  const QColor ball =
      image.pixelColor(int(image.width() * (0.25 + 2 / 8.0)), int(image.height() * (0.5 - 2 / 16.0)));
  EXPECT_GT(ball.red(), 200) << ball.name().toStdString();
  EXPECT_LT(ball.blue(), 100) << ball.name().toStdString();

  // One pane and two again: the pane past the end goes and comes back.
  controller_->setTwoPanes(false);
  settleThumbs(window);
  EXPECT_EQ(int(item(window, QStringLiteral("burstPane A")) != nullptr) +
                int(item(window, QStringLiteral("burstPane B")) != nullptr),
            1);
  controller_->setTwoPanes(true);
  settleThumbs(window);
  EXPECT_NE(item(window, QStringLiteral("burstPane A")), nullptr);
  EXPECT_NE(item(window, QStringLiteral("burstPane B")), nullptr);
}

}  // namespace ombrel::bursts::screen_test

namespace ombrel::bursts::screen_test {

// The window's class is known when the screen first lays out, so a narrow window starts with one frame.
TEST_F(BurstScreenTest, TheFirstLayoutFollowsTheWindowsWidth) {
  for (int width : {420, 1100}) {
    SCOPED_TRACE(width);
    auto* window = show(width, 720);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(controller_->twoPanes(), width >= 720);
    EXPECT_EQ(controller_->highlightA(), width < 720);
  }
}

}  // namespace ombrel::bursts::screen_test

namespace ombrel::bursts::screen_test {

// The route's screen makes its controller from the launcher the app registers, with the page's argument:
// given with the screen, or, as the app's page does, handed over once the screen is made.
TEST_F(BurstScreenTest, TheRoutesScreenStartsFromItsLauncher) {
  std::vector<std::string> asked;
  BurstLauncher launcher(
      [&asked] {
        BurstServices s;
        s.shots = [&asked](const std::string& key, auto onShots) {
          asked.push_back(key);
          onShots(std::vector<BurstShot>{shownFrame("a", 0, 1'000'000), shownFrame("b", 1000, 1'000'000)});
          return std::shared_ptr<void>();
        };
        return s;
      },
      [](const std::string& pageKey) -> std::optional<BurstArgs> {
        if (pageKey != "page-1") return std::nullopt;
        BurstArgs args;
        args.files = {"a", "b"};
        args.picked = true;
        return args;
      });
  ui_.engine().rootContext()->setContextProperty(QStringLiteral("burstLauncher"), &launcher);
  const std::pair<const char*, const char*> ways[] = {{"with the screen", R"(
    Loader {
      anchors.fill: parent
      focus: true
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Bursts/qml/BurstScreen.qml",
                                       {"model": burstLauncher, "routePage": {"key": "page-1"}})
    })"},
                                                      {"after the screen is made", R"(
    Loader {
      anchors.fill: parent
      focus: true
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Bursts/qml/BurstScreen.qml", {"model": burstLauncher})
      onLoaded: item.routePage = {"key": "page-1"}
    })"}};
  for (const auto& [way, qml] : ways) {
    asked.clear();
    QQuickWindow* window = ui_.load(QString::fromUtf8(qml), 900, 600);
    ASSERT_NE(window, nullptr) << way;
    ui_.settle();
    EXPECT_EQ(asked, (std::vector<std::string>{"a|b"})) << way;
    auto* title = testing::findShownItem(window, "burstTitle");
    ASSERT_NE(title, nullptr) << way;
    EXPECT_EQ(title->property("text").toString(), "Compare photos") << way;
    EXPECT_NE(testing::findShownItem(window, "burstPane A"), nullptr) << way;
  }
}

}  // namespace ombrel::bursts::screen_test
