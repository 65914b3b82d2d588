// Frame times of the kit's busiest motions on the software renderer: 200 dialog open/close cycles and
// 200 toasts, each frame advanced by 16 ms of animation time, its bindings run and rendered at once. The peer
// is the same window rendering frames with nothing moving; the target is a frame under 16 ms.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

#include "bench/frame_timing.h"
#include "core/theme/theme.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

// The C++ side calls these functions by name, so renaming one breaks its `invokeMethod` call
// without a compile error. `closeDialog` acts on whatever `openDialog` last stored in `dialog`, so
// the two must run in turn.
const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1040; height: 800; visible: true; color: Theme.surface
  property var dialog: null
  function openDialog() {
    dialog = Dialogs.confirmDialog(contentItem, {title: "Move to trash?", text: "2 photos go to the trash.",
                                                 confirmLabel: "Move to Trash"}, null)
  }
  function closeDialog() { dialog.finish(false) }
  function toast(i) { toasts.host.show("Copied " + i + " photos.", {action: {label: "Undo", onPressed: () => {}}}) }
  function dismissToast() { toasts.host.dismiss() }
  Gallery { anchors.fill: parent }
  ToastLayer { id: toasts; anchors.fill: parent }
}
)";

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application object is built, so this has to come first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  ombrel::Theme::instance().setReducedMotion(false);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  // Declared after the engine, so the window is destroyed before the engine it runs in.
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  // Null both when the QML fails to load and when its root is no window.
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }

  Frames idle, dialogs, toasts;
  for (int i = 0; i < 200; ++i)
    frame(window, driver, idle);
  for (int i = 0; i < 200; ++i) {
    QMetaObject::invokeMethod(window, "openDialog");
    // 12 frames of 16 ms give each direction 192 ms of animation time; a cycle adds 24 frames,
    // 4,800 in all.
    for (int f = 0; f < 12; ++f)
      frame(window, driver, dialogs);
    QMetaObject::invokeMethod(window, "closeDialog");
    for (int f = 0; f < 12; ++f)
      frame(window, driver, dialogs);
  }
  for (int i = 0; i < 200; ++i) {
    // An untyped QML parameter is a QVariant to the meta-object system, so the int is wrapped to
    // match the signature.
    QMetaObject::invokeMethod(window, "toast", Q_ARG(QVariant, i));
    for (int f = 0; f < 14; ++f)
      frame(window, driver, toasts);
    // Dismissed after 14 frames (224 ms), then followed for 8 more (128 ms), so both ends land in
    // `toasts`.
    QMetaObject::invokeMethod(window, "dismissToast");
    for (int f = 0; f < 8; ++f)
      frame(window, driver, toasts);
  }

  const double idle99 = idle.percentile(0.99);
  const auto print = [&](const char* name, Frames& frames) {
    ombrel::bench::printFrames(name, frames, idle99);
  };
  print("idle window (peer)", idle);
  print("200 dialog open/close", dialogs);
  print("200 toasts", toasts);
  return 0;
}
