// The editor's window on the software renderer, each frame advanced by 16 ms and rendered at once: a crop
// drag of 300 pointer moves (one a frame) against the idle editor's frames (p99 at most 1.2 times the idle
// one's, and under 16 ms), and a drag of 120 Exposure changes on a 1280 x 960 preview with denoise 0.3,
// whose frames must stay under 16 ms at the 99th percentile while the renders run on the workers. Last,
// the floor: the same crop drag with the picture and the overlay replaced by nodes that mark the same
// changed areas and paint nothing, which is what the renderer alone spends on a step.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bench/edit_bench_services.h"
#include "bench/frame_timing.h"
#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core/theme/theme.h"
#include "features/edit/screens/edit_painters.h"
#include "testing/src/spin_until.h"

namespace {

using namespace ombrel;
using namespace ombrel::edit;

const char* editWindowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
ApplicationWindow {
  width: 1280; height: 800; visible: true; color: "black"
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Edit/qml/EditScreen.qml", {model: editLauncher})
  }
}
)";

std::shared_ptr<const Bytes> previewJpeg(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = uchar(70 + x * 150 / width);
      row[x * 3 + 1] = uchar(60 + y * 160 / height + ((x * 7 ^ y * 3) & 15));
      row[x * 3 + 2] = uchar(220 - (x + y) * 120 / (width + height));
    }
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  return std::make_shared<const Bytes>(data.begin(), data.end());
}

// A render node that takes the renderer's notice as the editor's do, over its rectangle, and paints nothing.
class MarkingNode : public QSGRenderNode {
 public:
  explicit MarkingNode(bool opaque) : opaque_(opaque) {}
  void sync(const QRectF& rect) {
    rect_ = rect;
    markDirty(QSGNode::DirtyMaterial);
  }
  RenderingFlags flags() const override {
    return opaque_ ? BoundedRectRendering | OpaqueRendering : RenderingFlags(BoundedRectRendering);
  }
  QRectF rect() const override { return rect_; }
  void render(const RenderState*) override {}

 private:
  QRectF rect_;
  bool opaque_;
};

// Stands in for the picture (one opaque node over all of it) and the crop overlay (a node for each of its
// lines, marked where the overlay's band nodes are marked): the same changed areas each step, no pixels.
class MarkingOnly : public QQuickItem {
 public:
  explicit MarkingOnly(CropOverlay* overlay) : overlay_(overlay) {
    setFlag(ItemHasContents);
    QObject::connect(overlay, &CropOverlay::changed, this, [this] { update(); });
  }
  // How many band nodes each synced frame marked.
  std::vector<int> marked;

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    const QRectF frame = overlay_->frame(), crop = overlay_->crop();
    const bool dragging = overlay_->dragging();
    const bool made = old == nullptr;
    QSGNode* root = old ? old : new QSGNode;
    if (made) {
      auto* picture = new MarkingNode(true);
      picture->sync(boundingRect());
      root->appendChildNode(picture);
      for (int i = 0; i < CropOverlay::lineCount; ++i)
        root->appendChildNode(new MarkingNode(false));
    }
    const bool all = made || frame != shownFrame_ || frame.isEmpty();
    const int lines = all ? CropOverlay::allLines
                          : CropOverlay::linesToMark(frame, shownCrop_, shownDragging_, crop, dragging);
    int count = 0, i = 0;
    for (QSGNode* child = root->firstChild()->nextSibling(); child; child = child->nextSibling(), ++i) {
      if (!(lines & (1 << i))) continue;
      const QRect now = frame.isEmpty() ? QRect() : CropOverlay::bandOf(i, frame, crop, dragging);
      const QRect before =
          shownFrame_.isEmpty() ? QRect() : CropOverlay::bandOf(i, shownFrame_, shownCrop_, shownDragging_);
      static_cast<MarkingNode*>(child)->sync(QRectF(now.united(before)).intersected(boundingRect()));
      ++count;
    }
    marked.push_back(count);
    shownFrame_ = frame;
    shownCrop_ = crop;
    shownDragging_ = dragging;
    return root;
  }

 private:
  CropOverlay* overlay_;
  QRectF shownFrame_, shownCrop_;
  bool shownDragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  bench::SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);

  const EditServices services = bench::editBenchServices(previewJpeg(1280, 960));
  const EditArgs args{"bench", bench::editBenchDetails(4032, 3024)};
  EditLauncher launcher([services] { return services; },
                        [args](const std::string&) -> std::optional<EditArgs> { return args; });
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("editLauncher"), &launcher);
  QQmlComponent component(&engine);
  component.setData(editWindowQml, QUrl(QStringLiteral("qrc:/bench/EditMain.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* c = root->findChild<EditScreenController*>(QStringLiteral("editController"));
  if (!c) {
    std::fprintf(stderr, "no editor\n");
    return 1;
  }
  // Opened, decoded, its histogram and look tiles drawn: waits sleep in the event loop.
  bench::Frames settling;
  for (int i = 0; i < 3000 && !(c->phase() == QLatin1String("ready") && c->histogram().size() == 4 &&
                                !c->tileImage(7).isNull() && !c->frameRect().isEmpty());
       ++i) {
    ombrel::testing::awaitEvents(20);
    bench::frame(window, driver, settling);
  }
  if (c->phase() != QLatin1String("ready")) {
    std::fprintf(stderr, "the editor did not open\n");
    return 1;
  }
  for (int i = 0; i < 60; ++i)
    bench::frame(window, driver, settling);

  bench::Frames idle, crop, exposure;
  for (int i = 0; i < 300; ++i)
    bench::frame(window, driver, idle);

  // The crop's bottom-right corner dragged in and out again, one pointer move a frame.
  const QRectF start = c->cropRect();
  c->press(start.right(), start.bottom(), true, false);
  for (int i = 1; i <= 300; ++i) {
    const double t = i <= 150 ? i / 150.0 : (300 - i) / 150.0;
    c->move(start.right() - 300 * t, start.bottom() - 200 * t);
    bench::frame(window, driver, crop);
  }
  c->release(start.right(), start.bottom());

  // The same idle frames and drag as the app shows them, without the grab's copy of the window: the
  // frames the window swapped are counted, so a drag that rendered nothing would show.
  bench::Frames idleShown, cropShown;
  int swapped = 0;
  const auto swaps = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
  for (int i = 0; i < 300; ++i)
    bench::frameAsShown(window, driver, idleShown);
  const int idleSwapped = std::exchange(swapped, 0);
  const double cropShownCpuBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  QElapsedTimer cropShownWall;
  cropShownWall.start();
  c->press(start.right(), start.bottom(), true, false);
  for (int i = 1; i <= 300; ++i) {
    const double t = i <= 150 ? i / 150.0 : (300 - i) / 150.0;
    c->move(start.right() - 300 * t, start.bottom() - 200 * t);
    bench::frameAsShown(window, driver, cropShown);
  }
  c->release(start.right(), start.bottom());
  const double cropShownSeconds = cropShownWall.nsecsElapsed() / 1e9;
  const double cropShownCpu = bench::cpuSecondsOf(bench::CpuOf::process) - cropShownCpuBefore;
  const int cropSwapped = swapped;
  QObject::disconnect(swaps);

  c->beginRow(QStringLiteral("denoise"));
  c->setRow(QStringLiteral("denoise"), 0.3);
  c->endRow(QStringLiteral("denoise"), 0.3);
  const double cpuBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  QElapsedTimer wall;
  wall.start();
  c->beginRow(QStringLiteral("exposure"));
  for (int i = 1; i <= 120; ++i) {
    c->setRow(QStringLiteral("exposure"), i / 120.0);
    bench::frame(window, driver, exposure);
  }
  c->endRow(QStringLiteral("exposure"), 1.0);
  const double changesWall = wall.nsecsElapsed() / 1e9;
  // The last value's render still lands: frames go on until it shows, one as each result comes (or
  // 20 ms pass), not as fast as the thread can spin; spun, the wait's frames outnumbered the drag's and
  // diluted its percentiles.
  const int dragFrames = int(exposure.ms.size());
  for (int i = 0; i < 2000 && c->toneBusy(); ++i) {
    ombrel::testing::awaitEvents(20);
    bench::frame(window, driver, exposure);
  }
  const double dragWall = wall.nsecsElapsed() / 1e9;
  const double dragCpu = bench::cpuSecondsOf(bench::CpuOf::process) - cpuBefore;
  const int dragRenders = c->renders();

  // The same drag at the pace of a hand: a change a 16 ms frame, the thread asleep between frames (its
  // events wait for the next frame, so what a landed render costs is timed in it). Unpaced, the changes
  // outrun the renders and few land during the drag.
  bench::Frames paced;
  const double pacedCpuBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  QElapsedTimer pacedWall;
  pacedWall.start();
  c->beginRow(QStringLiteral("exposure"));
  for (int i = 119; i >= 0; --i) {
    QElapsedTimer slot;
    slot.start();
    c->setRow(QStringLiteral("exposure"), i / 120.0);
    bench::frame(window, driver, paced);
    const qint64 left = 16'000'000 - slot.nsecsElapsed();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  }
  c->endRow(QStringLiteral("exposure"), 0.0);
  const int pacedFrames = int(paced.ms.size());
  for (int i = 0; i < 2000 && c->toneBusy(); ++i) {
    ombrel::testing::awaitEvents(20);
    bench::frame(window, driver, paced);
  }
  const double pacedDragWall = pacedWall.nsecsElapsed() / 1e9;
  const double pacedCpu = bench::cpuSecondsOf(bench::CpuOf::process) - pacedCpuBefore;
  const int pacedRenders = c->renders() - dragRenders;

  // The floor: the picture and the overlay hidden, the stand-in over them, the same drag, grabbed as above.
  auto* picture = root->findChild<EditPicture*>(QStringLiteral("editedPicture"));
  auto* overlay = root->findChild<CropOverlay*>(QStringLiteral("cropOverlay"));
  if (!picture || !overlay) {
    std::fprintf(stderr, "no picture or overlay\n");
    return 1;
  }
  auto* marking = new MarkingOnly(overlay);
  marking->setParentItem(overlay->parentItem());
  marking->setPosition(overlay->position());
  marking->setSize(overlay->size());
  marking->stackAfter(overlay);
  picture->setVisible(false);
  overlay->setVisible(false);
  for (int i = 0; i < 30; ++i)
    bench::frame(window, driver, settling);
  bench::Frames floor;
  marking->marked.clear();
  const double floorCpuBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  QElapsedTimer floorWall;
  floorWall.start();
  c->press(start.right(), start.bottom(), true, false);
  for (int i = 1; i <= 300; ++i) {
    const double t = i <= 150 ? i / 150.0 : (300 - i) / 150.0;
    c->move(start.right() - 300 * t, start.bottom() - 200 * t);
    bench::frame(window, driver, floor);
  }
  c->release(start.right(), start.bottom());
  const double floorSeconds = floorWall.nsecsElapsed() / 1e9;
  const double floorCpu = bench::cpuSecondsOf(bench::CpuOf::process) - floorCpuBefore;
  std::vector<int> marked = marking->marked;
  std::sort(marked.begin(), marked.end());
  double markedMean = 0;
  for (int n : marked)
    markedMean += n;
  markedMean /= std::max<size_t>(1, marked.size());
  const bool stoodIn = !picture->isVisible() && !overlay->isVisible() && marked.size() >= 300;

  const double idle99 = idle.percentile(0.99);
  std::printf("== the editor's window on the software renderer, 1280 x 800, 16 ms frames\n");
  bench::printFrames("idle editor", idle, idle99);
  bench::printFrames("crop drag, 300 moves", crop, idle99);
  bench::printFrames("Exposure drag, 120 changes", exposure, idle99);
  const double crop99 = crop.percentile(0.99);
  const double exposure99 = exposure.percentile(0.99);
  std::printf("   crop drag: p99 %.2f ms, %.2f x the idle editor's (goal at most 1.20) and %s 16 ms: %s\n",
              crop99, idle99 > 0 ? crop99 / idle99 : 0, crop99 <= 16 ? "under" : "OVER",
              crop99 <= 16 && crop99 <= 1.2 * idle99 ? "met" : "MISSED");
  std::printf(
      "   Exposure drag: p99 %.2f ms (goal at most 16): %s; %d frames of changes and %d until the last "
      "render showed, %d renders, %.3f s wall (%.3f s of changes, %.3f s until the last render), %.3f "
      "CPU-s\n",
      exposure99, exposure99 <= 16 ? "met" : "MISSED", dragFrames, int(exposure.ms.size()) - dragFrames,
      dragRenders, dragWall, changesWall, dragWall - changesWall, dragCpu);
  bench::printFrames("Exposure drag, paced 16 ms", paced, idle99);
  const double paced99 = paced.percentile(0.99);
  std::printf(
      "   paced Exposure drag: p99 %.2f ms (goal at most 16): %s; %d frames of changes and %d until the last "
      "render showed, %d renders, %.3f s wall, %.3f CPU-s\n",
      paced99, paced99 <= 16 ? "met" : "MISSED", pacedFrames, int(paced.ms.size()) - pacedFrames,
      pacedRenders, pacedDragWall, pacedCpu);
  // As shown: the product's own frames, no grab.
  const double idleShown99 = idleShown.percentile(0.99);
  bench::printFramesAsShown("idle editor, as shown", idleShown, idleShown99);
  bench::printFramesAsShown("crop drag, as shown", cropShown, idleShown99);
  const double cropShown99 = cropShown.percentile(0.99);
  const double cropShownCpu99 = cropShown.cpuPercentile(0.99);
  const double idleShownCpu99 = idleShown.cpuPercentile(0.99);
  std::printf(
      "   crop drag as shown: p99 %.2f ms, %.2f x the idle editor's as shown (goal at most 1.20) and %s 16 "
      "ms: "
      "%s; GUI-thread CPU p99 %.2f ms, %.2f x idle's %.2f ms; %d frames swapped of 300 (idle %d); %.3f s "
      "wall, "
      "%.3f CPU-s (the process)\n",
      cropShown99, idleShown99 > 0 ? cropShown99 / idleShown99 : 0, cropShown99 <= 16 ? "under" : "OVER",
      cropShown99 <= 16 && cropShown99 <= 1.2 * idleShown99 ? "met" : "MISSED", cropShownCpu99,
      idleShownCpu99 > 0 ? cropShownCpu99 / idleShownCpu99 : 0, idleShownCpu99, cropSwapped, idleSwapped,
      cropShownSeconds, cropShownCpu);
  bench::printFrames("crop drag, marking only", floor, idle99);
  const double floor99 = floor.percentile(0.99);
  std::printf(
      "   floor: the same drag with nodes that mark the same changed areas and paint nothing: p99 %.3f ms, "
      "%.2f "
      "x the idle editor's %.3f ms (the drag's own p99 %.3f ms); p50 %.3f ms against the idle editor's %.3f "
      "ms; band nodes marked a step: mean %.2f, most %d, %zu frames%s; %.3f s wall, %.3f CPU-s (the "
      "process)\n",
      floor99, idle99 > 0 ? floor99 / idle99 : 0, idle99, crop99, floor.percentile(0.5), idle.percentile(0.5),
      markedMean, marked.empty() ? 0 : marked.back(), marked.size(),
      stoodIn ? "" : " (NOT STOOD IN: the picture or overlay showed)", floorSeconds, floorCpu);
  std::printf("   %s\n", bench::loadNow().c_str());
  return 0;
}
