// Frame times of the near-duplicates screen's set view flung at 3,000 px/s for 10 s on the software renderer,
// 20,000 groups over 100,000 files (5,000 groups of five in the set), every thumbnail already in memory:
// each frame advanced by 16 ms, its bindings run and rendered at once. The peer is the same set view at rest;
// the target is a p99 frame under 16 ms.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core/theme/theme.h"
#include "features/duplicates/screens/near_duplicates_model.h"
#include "features/library/screens/thumb_loader.h"

namespace {

using namespace ombrel;
using namespace ombrel::duplicates;
using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

// 20,000 groups of five make the 100,000 files that main also gives as the scan counts.
constexpr int kGroups = 20'000;
constexpr int kFilesPerGroup = 5;

// The model goes in with setSource, so the screen has it from its creation. The name nearModel is
// looked up in the root context, where main must have set it before the component is created.
const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1280; height: 800; visible: true; color: Theme.surface
  Loader {
    objectName: "loader"
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Duplicates/qml/NearDuplicatesScreen.qml",
                                     {"model": nearModel})
  }
}
)";

std::vector<NearGroup> benchGroups() {
  std::vector<NearGroup> out;
  out.reserve(kGroups);
  for (int g = 0; g < kGroups; ++g) {
    NearGroup group;
    // The remainder deals the groups evenly over the set values 0 to 3, which is how the one set
    // shown comes to hold 5,000 groups.
    group.set = NearSet(g % 4);
    for (int f = 0; f < kFilesPerGroup; ++f) {
      NearInput file;
      file.id = "g" + std::to_string(g) + "f" + std::to_string(f);
      file.width = 4032;
      file.height = 3024;
      file.sizeBytes = 2'000'000 + f;
      file.captureMs = 1'700'000'000'000 + int64_t(g) * 60'000;
      file.tzOffsetMin = 60;
      file.captureSource = "exif";
      file.fileName = "IMG_" + std::to_string(g) + "_" + std::to_string(f) + ".jpg";
      group.files.push_back(std::move(file));
    }
    out.push_back(std::move(group));
  }
  return out;
}

// Sixteen small JPEGs handed out by file id: each cell decodes its own, as from the app's memory cache.
class WarmSource final : public library::ThumbSource {
 public:
  // The last hue is 15 * 22 = 330, still inside the circle. The lower band adds 120, which would
  // give 450, so it is wrapped to 90.
  WarmSource() {
    for (int i = 0; i < 16; ++i) {
      QImage image(256, 192, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 22, 120, 210));
      QPainter painter(&image);
      painter.fillRect(0, 120, 256, 72, QColor::fromHsv((i * 22 + 120) % 360, 140, 140));
      // Painting has to be finished before the image is saved.
      painter.end();
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 85);
      pictures_.push_back(std::make_shared<const Bytes>(data.begin(), data.end()));
    }
  }
  // The hash picks one of the sixteen by id, so a file gets the same picture each time it is asked
  // for, whatever the kind.
  Picture memoryHit(std::string_view fileId, ThumbKind) override {
    ++handed;
    return pictures_[std::hash<std::string_view>()(fileId) % pictures_.size()];
  }
  // The callback runs before this returns. Nothing is left to wait for or to cancel, so the hold
  // is null, drop does nothing and isPending is false.
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  // Counts direct hits and requests alike, since request goes through memoryHit.
  int handed = 0;

 private:
  std::vector<Picture> pictures_;
};

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QGuiApplication is constructed, so this has to be set before it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);
  auto thumbs = std::make_shared<WarmSource>();
  ThumbLoader::setSource(thumbs);

  ProviderContainer container;
  NearDuplicatesModel model(container, NearScreenParts{});
  // The groups are put straight into the state, so no scan has to produce them.
  model.state().nearGroups = std::make_shared<const std::vector<NearGroup>>(benchGroups());
  model.state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
  model.state().counts = NearScanCounts{100'000, 100'000};

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("nearModel"), &model);
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  // Declared after the model and the engine, so the early returns below also destroy the window
  // before either of them.
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  // Covers both a component that failed to load, where root is null, and a root object that is not
  // a window.
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  model.pick(int(NearSet::thumbCopy) + 1);
  Frames warm, idle, flinging;
  // These 60 frames let the picked set load and settle. Their times are never printed.
  for (int i = 0; i < 60; ++i)
    frame(window, driver, warm);
  auto* list = root->findChild<QQuickItem*>(QStringLiteral("nearSetList"));
  if (!list || !list->isVisible()) {
    std::fprintf(stderr, "no set view\n");
    return 1;
  }
  const int rows = model.rowCount();
  for (int i = 0; i < 300; ++i)
    frame(window, driver, idle);

  // 3,000 px/s in 16 ms frames for 10 s.
  const double startMb = bench::residentMb();
  // Taken here so that the thumbnails handed out while warming up and at rest are not counted for
  // the fling.
  const int handedBefore = thumbs->handed;
  double offset = 0;
  // The meter spans the fling loop only.
  const bench::CostMeter meter(bench::CpuOf::process);
  for (int i = 0; i < 625; ++i) {
    // Each frame moves 48 px, so 625 frames cover 30,000 px in 10 s of stepped time.
    offset += 3000.0 * 0.016;
    // Setting the position directly keeps the speed constant, where a real flick would slow down.
    list->setProperty("contentY", offset);
    frame(window, driver, flinging);
  }
  const bench::Cost cost = meter.stop();
  // Read back from the list, so the report shows where the view ended and not merely what was
  // asked for.
  const double reached = list->property("contentY").toDouble();

  // The frames at rest are the reference for both printed lines, their own included.
  const double idle99 = idle.percentile(0.99);
  bench::printFrames("set view at rest", idle, idle99);
  bench::printFrames("fling at 3,000 px/s", flinging, idle99);
  const double p99 = flinging.percentile(0.99);
  std::printf("set view of %d groups (row %.0f px), flung %.0f px; p99 %.2f ms (target at most 16)%s\n", rows,
              model.rowExtent(), reached, p99, p99 <= 16 ? "" : " MISSED");
  std::printf("thumbnails handed %d; resident %.1f MB before the fling, %.1f MB after\n",
              thumbs->handed - handedBefore, startMb, bench::residentMb());
  std::printf("fling took %.3f s wall, %.3f CPU-s (%zu frames)\n", cost.wall, cost.cpu, flinging.ms.size());
  std::printf("%s\n", bench::loadNow().c_str());

  // The window goes first, so no thumbnail cell is alive when the source is taken away.
  root.reset();
  ThumbLoader::setSource(nullptr);
  return 0;
}
