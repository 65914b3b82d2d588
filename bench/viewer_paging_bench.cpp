// Holding the right-arrow key through 500 photos in the viewer on the software renderer: key repeats at
// 30 a second (every other 16 ms frame), each frame advanced by 16 ms, its bindings run and rendered at
// once. The peer is the same window at rest; the target is a p99 frame under 16 ms, and memory flat: only
// the shown page and its two neighbours are held, so what the process holds after 500 photos is what it
// held after the first few. It prints what it holds every 100 photos too, so a longer run (the count of
// photos as its argument) shows whether memory levels off.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/process_memory.h"
#include "core/theme/theme.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;
namespace fakes = ombrel::viewer::testing;

constexpr int kDefaultPhotos = 500;
constexpr int kSampleEvery = 100;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1280; height: 800; visible: true; color: "black"
  Loader {
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Viewer/qml/ViewerScreen.qml", {model: viewerLauncher})
  }
}
)";

void sendRight(QQuickWindow* window, bool repeat) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
  QCoreApplication::sendEvent(window, &press);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  const int photos = argc > 1 ? std::max(30, std::atoi(argv[1])) : kDefaultPhotos;
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  ombrel::Theme::instance().setReducedMotion(false);

  // Every photo has its small and large thumbnails and a 12 MP original on disk.
  QTemporaryDir dir;
  const std::filesystem::path original = std::filesystem::path(dir.path().toStdString()) / "original.jpg";
  fakes::scene(4000, 3000).save(QString::fromStdString(original.string()), "JPEG", 90);
  const ombrel::Bytes small = fakes::jpegBytes(fakes::scene(320, 240));
  const ombrel::Bytes large = fakes::jpegBytes(fakes::scene(1440, 1080));
  auto fetcher = std::make_shared<fakes::FakeFetcher>();
  auto entries = std::make_shared<fakes::FakeEntries>();
  auto thumbs = std::make_shared<fakes::MemoryThumbs>();
  std::vector<std::string> ids;
  for (int i = 0; i < photos; ++i) {
    const std::string id = "photo" + std::to_string(i);
    ids.push_back(id);
    fetcher->small[id] = small;
    fetcher->large[id] = large;
    fetcher->originals[id] = original;
    entries->entries[id] = fakes::entryOf(id, 4000, 3000);
  }
  ombrel::viewer::ViewerServices services;
  services.fetcher = fetcher;
  services.thumbs = thumbs;
  services.entriesFor =
      [entries](const ombrel::TimelineScope&) -> std::shared_ptr<ombrel::viewer::ViewerEntries> {
    return entries;
  };
  ombrel::viewer::ViewerLauncher launcher([services] { return services; });
  launcher.open(
      ombrel::ViewerArgs{.onMoved = {}, .ids = ids, .index = 0, .scope = ombrel::TimelineScope::timeline()});

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("viewerLauncher"), &launcher);
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* viewer = root->findChild<ombrel::viewer::ViewerController*>(QStringLiteral("viewerController"));
  if (!viewer) {
    std::fprintf(stderr, "no viewer\n");
    return 1;
  }
  window->requestActivate();

  Frames idle, paging;
  for (int i = 0; i < 120; ++i)
    frame(window, driver, idle);

  double earlyMb = 0;
  size_t mostPages = 0;
  std::string samples;
  int sampled = 0;
  sendRight(window, false);
  for (int i = 0; viewer->index() < photos - 1 && i < photos * 20; ++i) {
    if (i % 2 == 1) sendRight(window, true);
    frame(window, driver, paging);
    mostPages = std::max(mostPages, viewer->pages().size());
    if (viewer->index() == 20 && earlyMb == 0) earlyMb = ombrel::bench::residentMb();
    if (viewer->index() >= sampled + kSampleEvery) {
      sampled = viewer->index() / kSampleEvery * kSampleEvery;
      char sample[48];
      std::snprintf(sample, sizeof sample, " %d: %.0f", sampled, ombrel::bench::residentMb());
      samples += sample;
    }
  }
  // The last photo settles and its original decodes.
  for (int i = 0; i < 120; ++i)
    frame(window, driver, paging);
  const double endMb = ombrel::bench::residentMb();

  const double idle99 = idle.percentile(0.99);
  ombrel::bench::printFrames("viewer at rest", idle, idle99);
  const std::string motion = "right arrow held, " + std::to_string(photos) + " photos";
  ombrel::bench::printFrames(motion.c_str(), paging, idle99);
  std::printf("reached photo %d of %d; pages held at most %zu (target 3)\n", viewer->index() + 1, photos,
              mostPages);
  std::printf("resident memory (MB) by photo:%s\n", samples.c_str());
  std::printf("resident memory at photo 21 %.1f MB, at photo %d %.1f MB, growth %.1f MB (target flat)\n",
              earlyMb, photos, endMb, endMb - earlyMb);
  return 0;
}
