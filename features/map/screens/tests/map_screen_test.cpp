// The map screen offscreen over the real world outline and town labels: it loads without a warning,
// shows its empty and failed views, and looks right in both palettes at zoom 2 and 12.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/theme/theme.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/library/screens/thumb_loader.h"
#include "features/map/paint/map_painters.h"
#include "features/map/screens/map_controller.h"
#include "features/map/screens/map_screen.h"
#include "features/places/places/place_index.h"

namespace ombrel {
namespace {

QByteArray geoAssetBytes(const char* name) {
  QFile file(QStringLiteral(GEO_ASSET_DIR "/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

std::shared_ptr<const WorldOutline> realOutline() {
  static auto outline = [] {
    QByteArray bytes = geoAssetBytes("world_outline.bin");
    return std::make_shared<const WorldOutline>(
        WorldOutline::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())));
  }();
  return outline;
}

std::shared_ptr<const MapLabels> realLabels() {
  static auto labels = [] {
    QByteArray text = geoAssetBytes("places.csv");
    return std::make_shared<const MapLabels>(MapLabels::build(
        PlaceIndex::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())))));
  }();
  return labels;
}

// Photos around Europe: a city break, a home town and a few single shots.
std::shared_ptr<const ClusterIndex> europeTrips() {
  MapPoints points;
  auto spot = [&](const char* name, double lat, double lon, int n) {
    for (int i = 0; i < n; ++i)
      points.add(std::string(name) + std::to_string(i), lat + i * 0.0004, lon + i * 0.0003);
  };
  spot("bonn", 50.7374, 7.0982, 140);
  spot("paris", 48.8566, 2.3522, 35);
  spot("rome", 41.9028, 12.4964, 6);
  spot("lisbon", 38.7223, -9.1393, 1);
  spot("oslo", 59.9139, 10.7522, 3);
  spot("cologne", 50.9375, 6.9603, 12);
  return std::make_shared<const ClusterIndex>(
      ClusterIndex::build(std::make_shared<const MapPoints>(std::move(points))));
}

// Every file's small thumbnail in memory: a little landscape in a colour of its own.
class MapThumbs final : public library::ThumbSource {
 public:
  Picture memoryHit(std::string_view fileId, ThumbKind) override {
    QImage image(96, 96, QImage::Format_RGB32);
    const int hue = static_cast<int>(std::hash<std::string_view>()(fileId) % 360);
    image.fill(QColor::fromHsv(hue, 90, 230));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 120) % 360, 140, 150));
    painter.drawEllipse(QRect(-30, 50, 160, 90));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  }
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
};

// As the app's launcher: each page asks it for a controller of its own.
class FakeMapLauncher : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QObject* open(const QString& pageKey, QObject* owner) {
    keys.append(pageKey);
    auto* map = new MapController(MapScreenDeps{}, std::nullopt, owner);
    map->setReducedMotion(true);
    made = map;
    return map;
  }
  QStringList keys;
  QPointer<MapController> made;
};

class MapScreenTest : public ::testing::Test {
 protected:
  MapScreenTest() {
    registerMapScreen();
    ThumbLoader::setSource(std::make_shared<MapThumbs>());
  }
  ~MapScreenTest() override { ThumbLoader::setSource(nullptr); }

  QQuickWindow* show(int width = 900, int height = 600) {
    QQuickWindow* window = ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("MapScreen"), {model: FeatureScreens.modelOf("MapTest")})
  })"),
                                    width, height);
    ui_.settle();
    return window;
  }
  void SetUp() override {}
  void TearDown() override { FeatureScreens::instance().setModel(QStringLiteral("MapTest"), nullptr); }

  std::unique_ptr<MapController> make(std::optional<MapFocus> focus = std::nullopt) {
    auto map = std::make_unique<MapController>(MapScreenDeps{}, focus);
    map->setReducedMotion(true);
    FeatureScreens::instance().setModel(QStringLiteral("MapTest"), map.get());
    return map;
  }
  // Over the real outline and town labels, with the photos around Europe.
  std::unique_ptr<MapController> overEurope() {
    auto map = make();
    map->setOutline(realOutline());
    map->setLabels(realLabels());
    map->setClusters(europeTrips());
    return map;
  }
  // Waits until the map shows thumbnails and each shows its picture. Each is decoded on a pool thread
  // after the camera moves: on a busy machine the next frames still show empty rings.
  bool thumbsShown(QQuickWindow* window) {
    QQuickItem* layer = testing::findShownItem(window, QStringLiteral("mapThumbs"));
    if (!layer) return false;
    return ui_.settleUntil([&] {
      const QList<QQuickItem*> top = layer->childItems();
      std::vector<QQuickItem*> items(top.begin(), top.end());
      int loaders = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->isVisible()) continue;
        const QList<QQuickItem*> inside = items[i]->childItems();
        items.insert(items.end(), inside.begin(), inside.end());
        auto* loader =
            items[i]->findChild<ThumbLoader*>(QStringLiteral("thumbLoader"), Qt::FindDirectChildrenOnly);
        if (!loader) continue;
        ++loaders;
        if (!loader->showingWanted()) return false;
      }
      return loaders > 0;
    });
  }

  testing::UiHarness ui_;
};

TEST_F(MapScreenTest, ScreenshotsAtZoomTwoAndTwelve) {
  auto map = overEurope();
  QQuickWindow* window = show();
  ASSERT_TRUE(window);
  ASSERT_NE(testing::findShownItem(window, QStringLiteral("mapArea")), nullptr);
  map->setCamera(MapCamera((8.0 + 180) / 360, mercatorY(50.0), 3.6));
  ASSERT_TRUE(thumbsShown(window));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("map_europe")).toStdString(), "");
  map->setCamera(MapCamera(0.5, 0.5, 2));
  ASSERT_TRUE(thumbsShown(window));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("map_zoom2")).toStdString(), "");
  map->setCamera(MapCamera((7.0982 + 180) / 360, mercatorY(50.7374), 12));
  ASSERT_TRUE(thumbsShown(window));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("map_zoom12")).toStdString(), "");
}

// The layers drawn onto the window show what a plain paint of the scene shows, below the app bar, with the
// dots blended over the land; a faded dot layer fades as one picture, its rings not showing through.
TEST_F(MapScreenTest, TheWindowShowsAPlainPaintOfTheSceneAlsoWhenFaded) {
  auto map = overEurope();
  QQuickWindow* window = show();
  ASSERT_TRUE(window);
  map->setCamera(MapCamera((8.0 + 180) / 360, mercatorY(50.0), 3.6));
  ui_.settle();
  QQuickItem* area = testing::findShownItem(window, QStringLiteral("mapArea"));
  QQuickItem* thumbs = testing::findShownItem(window, QStringLiteral("mapThumbs"));
  QQuickItem* markers = testing::findShownItem(window, QStringLiteral("mapMarkers"));
  ASSERT_TRUE(area && thumbs && markers);
  thumbs->setVisible(false);
  const QRect shownArea = area->mapRectToScene(area->boundingRect()).toRect();
  ASSERT_GT(shownArea.top(), 0);
  const QPainter::RenderHints hints =
      QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
  for (const double opacity : {1.0, 0.5}) {
    markers->setOpacity(opacity);
    ui_.settle();
    const QImage shown =
        window->grabWindow().copy(shownArea).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    MapScene& scene = map->mapScene();
    const MapColors colors = mapColorsOf(Theme::instance());
    QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&expected);
    painter.setRenderHints(hints);
    paintMapBase(painter, scene, colors);
    QImage dots(shown.size(), QImage::Format_ARGB32_Premultiplied);
    dots.fill(Qt::transparent);
    QPainter dotPainter(&dots);
    dotPainter.setRenderHints(hints);
    paintMapMarkers(dotPainter, scene, colors);
    dotPainter.end();
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), dots);
    painter.end();
    // The count chip and the zoom buttons lie over the bottom rows.
    int far = 0, compared = 0;
    QRect differs;
    for (int y = 0; y < shown.height() - 160; ++y) {
      for (int x = 0; x < shown.width(); ++x, ++compared) {
        const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
        const int delta = std::max(
            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        if (delta > 3) {
          ++far;
          differs |= QRect(x, y, 1, 1);
        }
      }
    }
    EXPECT_LE(far, compared / 2000) << "opacity " << opacity << ", differing within (" << differs.left()
                                    << ", " << differs.top() << ") to (" << differs.right() << ", "
                                    << differs.bottom() << ")";
  }
}

TEST_F(MapScreenTest, AFocusShowsItsPinWithoutPhotos) {
  auto map = make(MapFocus{41.9028, 12.4964});
  map->setOutline(realOutline());
  map->setLabels(realLabels());
  map->setClusters(
      std::make_shared<const ClusterIndex>(ClusterIndex::build(std::make_shared<const MapPoints>())));
  QQuickWindow* window = show(700, 500);
  ASSERT_TRUE(window);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("mapEmpty")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("mapCountChip")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("map_focus")), "");
}

TEST_F(MapScreenTest, APageTakesItsOwnControllerFromTheLauncher) {
  FakeMapLauncher launcher;
  FeatureScreens::instance().setModel(QStringLiteral("MapTest"), &launcher);
  QQuickWindow* window = show(700, 500);
  ASSERT_TRUE(window);
  ASSERT_TRUE(launcher.made);
  EXPECT_EQ(launcher.keys, QStringList{QString()});
  // The map area gave the controller its size.
  EXPECT_GT(launcher.made->mapScene().size.width, 0);
  EXPECT_EQ(launcher.made->load(), "loading");
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("mapProgress")), nullptr);
}

// A wheel notch over the shown map reaches the controller: it zooms half a level.
TEST_F(MapScreenTest, AWheelNotchOverTheMapZoomsHalfALevel) {
  auto map = overEurope();
  QQuickWindow* window = show();
  ASSERT_TRUE(window);
  const double before = map->flightTargetZoom();
  const QPointF at(450, 300);
  QWheelEvent notch(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &notch);
  ui_.settle();
  EXPECT_NEAR(map->flightTargetZoom(), before + 0.5, 1e-9);
}

// The zoom buttons are plain items over the map: a click steps the zoom and stops there, and assistive
// tools find each as a button with its name.
TEST_F(MapScreenTest, TheZoomButtonsStepTheZoomAndNameThemselves) {
  auto map = overEurope();
  QQuickWindow* window = show();
  ASSERT_TRUE(window);
  struct Case {
    const char* button;
    int direction;
    const char* name;
  };
  const Case cases[] = {{"mapZoomIn", 1, "Zoom in (+)"}, {"mapZoomOut", -1, "Zoom out (-)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    QQuickItem* button = testing::findShownItem(window, QString::fromLatin1(c.button));
    ASSERT_TRUE(button);
    const double before = map->flightTargetZoom();
    QSignalSpy opened(map.get(), &MapController::openGridRequested);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ui_.settle();
    EXPECT_GT((map->flightTargetZoom() - before) * c.direction, 0.5);
    EXPECT_EQ(opened.count(), 0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(c.name));
  }
}

// The grid page a cluster opens is compiled only on that tap, so nothing else would show that it loads.
TEST_F(MapScreenTest, TheClusterGridPageLoads) {
  QQmlComponent page(&ui_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Map/qml/MapGridPage.qml")));
  EXPECT_TRUE(page.isReady()) << page.errorString().toStdString();
}

TEST_F(MapScreenTest, EmptyAndFailedViews) {
  auto map = make();
  map->setClustersFailed(true);
  QQuickWindow* window = show(700, 500);
  ASSERT_TRUE(window);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("mapFailed")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("mapArea")), nullptr);
  // "Try again" asks the controller for the located files again.
  QQuickItem* retry = testing::findShownItem(window, QStringLiteral("mapRetry"));
  ASSERT_TRUE(retry);
  QSignalSpy retried(map.get(), &MapController::retryRequested);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
  EXPECT_EQ(retried.count(), 1);
  map->setClusters(
      std::make_shared<const ClusterIndex>(ClusterIndex::build(std::make_shared<const MapPoints>())));
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("mapEmpty")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("mapArea")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("map_empty")), "");
}

}  // namespace
}  // namespace ombrel

#include "map_screen_test.moc"
