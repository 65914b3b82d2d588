// Frame times of the activity page on the software renderer while 1,000 files in flight update their
// progress 4 times a second (every 15th frame of 60), each frame advanced by 16 ms, its bindings run and
// rendered at once. The peer is the same page with nothing changing; the target is a frame under 16 ms.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

#include "bench/frame_timing.h"
#include "core/theme/theme.h"
#include "features/upload/screens/upload_details.h"
#include "features/upload/screens/upload_status_hub.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

// `setSource` hands the model over as an initial property, so the screen has it from creation. The
// name `detailsModel` resolves through the engine's root context.
const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1040; height: 800; visible: true; color: Theme.surface
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Upload/qml/UploadDetailsScreen.qml", {model: detailsModel})
  }
}
)";

// Builds the whole status for one update. Only `done`, the overall fraction and each file's share
// depend on `tick`; ids, names and the other texts stay the same, so successive views differ in
// progress alone.
ombrel::UploadStatusView busyView(int tick) {
  ombrel::UploadStatusView v;
  v.available = true;
  v.busy = true;
  v.pending = 4'000;
  v.active = 1'000;
  v.done = 120 + tick;
  v.fraction = 0.2 + tick * 0.0001;
  v.bytesText = "1.2 of about 9.8 GB";
  v.rateText = "24 MB/s";
  v.timeLeft = "about 6 min left";
  for (int64_t id = 1; id <= 1'000; ++id) {
    // File 1 goes from 37/1000 at tick 0 ("1 of 48 MB") to 48/1000 at tick 1 ("2 of 48 MB"). The
    // modulo keeps the share below 1, so a file that passes the end starts again near 0.
    const double share = double((id * 37 + tick * 11) % 1000) / 1000.0;
    v.lines.push_back(ombrel::UploadFileLine{.id = id,
                                             .name = "DSC_" + std::to_string(10'000 + id) + ".ARW",
                                             .phase = ombrel::InFlightPhase::uploading,
                                             .label = "Uploading",
                                             .detail = std::to_string(int(share * 48)) + " of 48 MB",
                                             .timeLeft = "12 s left",
                                             .fraction = share,
                                             .sending = true});
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  ombrel::Theme::instance().setReducedMotion(false);

  ombrel::UploadStatusHub hub(nullptr);
  // A fixed clock, so the model is given the same time on every run.
  ombrel::UploadDetailsModel model(hub, [] { return int64_t(1'700'000'000'000); });
  // Shown before the page exists, so the idle frames already carry the 1,000 files.
  hub.show(busyView(0));

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Must be set before `create`, whose Loader reads the name on completion. The engine takes no
  // ownership: the model, declared earlier, outlives it.
  engine.rootContext()->setContextProperty(QStringLiteral("detailsModel"), &model);
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }

  Frames idle, updating;
  for (int i = 0; i < 300; ++i)
    frame(window, driver, idle);
  for (int i = 0; i < 1'200; ++i) {
    // Frame 0 shows tick 1, since tick 0 is already up, and frame 1185 shows tick 80. Updates fall
    // on 80 of 1,200 frames, more than 1%, so slow ones reach the 99th percentile.
    if (i % 15 == 0) hub.show(busyView(i / 15 + 1));
    frame(window, driver, updating);
  }

  const double idle99 = idle.percentile(0.99);
  ombrel::bench::printFrames("idle activity page", idle, idle99);
  ombrel::bench::printFrames("1,000 files at 4 updates/s", updating, idle99);
  return 0;
}
