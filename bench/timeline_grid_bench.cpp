// Frame times of the photo grid on the software renderer while a 100,000-file timeline is flung at 3,000
// px/s for 10 s, each frame advanced by 16 ms, its bindings run and rendered at once; thumbnails are warm
// in memory. The peer is the same grid standing still; the target is a frame under 16 ms. Also prints how
// many cells were live at most, against the cells of one screen.
#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/frame_timing.h"
#include "core/theme/theme.h"
#include "features/library/screens/thumb_loader.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_grid.h"
#include "features/timeline/screens/timeline_screens.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1200; height: 800; visible: true; color: Theme.surface
  Loader {
    objectName: "loader"
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml",
                                     {model: screens, routePage: page})
  }
}
)";

// A few pictures shared by every file: decoded once per cell as the app would, read from memory.
class WarmSource final : public ombrel::library::ThumbSource {
 public:
  WarmSource() {
    for (int i = 0; i < 16; ++i) {
      QImage image(256, 192, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 22, 120, 210));
      QPainter painter(&image);
      painter.fillRect(0, 120, 256, 72, QColor::fromHsv((i * 22 + 120) % 360, 140, 140));
      painter.end();
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 85);
      pictures_.push_back(std::make_shared<const ombrel::Bytes>(data.begin(), data.end()));
    }
  }
  Picture memoryHit(std::string_view fileId, ombrel::ThumbKind) override {
    return pictures_[std::hash<std::string_view>()(fileId) % pictures_.size()];
  }
  Hold request(const std::string& fileId, ombrel::ThumbKind kind,
               std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ombrel::ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

 private:
  std::vector<Picture> pictures_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  ombrel::Theme::instance().setReducedMotion(false);

  auto repository = std::make_shared<ombrel::testing_timeline::FakeTimelineRepository>();
  ombrel::ProviderContainer container{{ombrel::timelineRepositoryProvider.overrideWithValue(repository)}};
  ombrel::ThumbLoader::setSource(std::make_shared<WarmSource>());
  ombrel::TimelineScreens screens(container);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("screens"), &screens);
  engine.rootContext()->setContextProperty(
      QStringLiteral("page"),
      QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", "timeline"}}}});
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }

  // 100,000 files over about three years, up to 80 a day.
  auto entries = std::make_shared<std::vector<ombrel::TimelineEntry>>();
  const int64_t newest = 1'700'000'000'000;
  for (int i = 0; i < 100'000; ++i) {
    ombrel::TimelineEntry entry;
    entry.id = "f" + std::to_string(i);
    entry.captureMs = newest - int64_t(i) * 1'000'000;
    entry.tzOffsetMin = 0;
    entry.width = 4000;
    entry.height = 3000;
    entry.isVideo = i % 17 == 0;
    entry.durationMs = entry.isVideo ? std::optional<int64_t>(65'000) : std::nullopt;
    entry.favorite = i % 23 == 0;
    entries->push_back(std::move(entry));
  }
  Frames idle, flinging;
  for (int i = 0; i < 30 && !repository->isOpen("timeline"); ++i)
    frame(window, driver, idle);
  repository->push("timeline", entries);

  auto* loader = root->findChild<QObject*>(QStringLiteral("loader"));
  auto* screen = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
  auto* grid = screen ? screen->findChild<ombrel::TimelineGrid*>(QStringLiteral("timelineGrid")) : nullptr;
  auto* flick = screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineFlick")) : nullptr;
  if (!grid || !flick) {
    std::fprintf(stderr, "no grid\n");
    return 1;
  }
  for (int i = 0; i < 600 && !(grid->controller() && grid->controller()->geometry()); ++i)
    frame(window, driver, idle);
  idle.ms.clear();
  for (int i = 0; i < 300; ++i)
    frame(window, driver, idle);

  // 3,000 px/s in 16 ms frames for 10 s.
  int mostCells = 0;
  double offset = 0;
  for (int i = 0; i < 625; ++i) {
    offset += 3000.0 * 0.016;
    flick->setProperty("contentY", offset);
    frame(window, driver, flinging);
    mostCells = std::max(mostCells, grid->liveCells());
  }
  const double idle99 = idle.percentile(0.99);
  ombrel::bench::printFrames("grid standing still", idle, idle99);
  ombrel::bench::printFrames("fling at 3,000 px/s", flinging, idle99);
  const auto* geometry = grid->controller()->geometry();
  const int screenCells =
      geometry ? int(flick->height() / (geometry->cell() + geometry->gap()) + 1) * geometry->columns() : 0;
  std::printf("live cells at most %d, one screen %d\n", mostCells, screenCells);
  ombrel::ThumbLoader::setSource(nullptr);
  return 0;
}
