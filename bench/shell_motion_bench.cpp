// Frame times of the shell's motions on the software renderer: 200 branch switches, 200 page pushes and
// pops in a branch, and 200 pages growing out of a tile and shrinking back (container transform). Each
// frame advances 16 ms of animation time, lets bindings run and renders; the frame time covers all of it.
// The peer is the same window rendering frames with nothing moving; the target is a frame under 16 ms.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <memory>

#include "bench/frame_timing.h"
#include "core/shell/app_root.h"
#include "core/shell/page_motion.h"
#include "core/shell/tests/fake_shell_session.h"
#include "core/theme/theme.h"

namespace {

using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

// The root has to be a Window, because main casts the loaded object to QQuickWindow and gives up
// when that fails.
const char* shellQml = R"(
import QtQuick
import Ombrel.Ui
Window {
  width: 1200; height: 800; visible: true; color: Theme.surface
  AppRootView { anchors.fill: parent }
}
)";

// A page with a grid of tiles, each opening its own page.
const char* tilesQml = R"(
import QtQuick
import Ombrel.Ui
Window {
  width: 1200; height: 800; visible: true; color: Theme.surface
  function push(i) {
    PageMotion.arm("/album/" + i)
    stack.pages = [{key: "home", tag: "/albums"}, {key: "album" + i, tag: "/album/" + i, title: "Album " + i}]
  }
  function pop() { stack.pages = [{key: "home", tag: "/albums"}] }
  PageStack {
    id: stack
    anchors.fill: parent
    pages: [{key: "home", tag: "/albums"}]
    pageComponent: Component {
      Rectangle {
        property var page
        color: Theme.surface
        Text { x: 24; y: 16; text: page && page.title ? page.title : "Albums"; font: Theme.titleLarge; color: Theme.onSurface }
        Grid {
          visible: page && page.key === "home"
          x: 24; y: 64; columns: 6; spacing: 16
          Repeater {
            model: 24
            ContainerSource {
              required property int index
              tag: "/album/" + index
              width: 170; height: 140
              Rectangle { anchors.fill: parent; radius: 12; color: Theme.storeColor(index % 6) }
              Text { x: 12; y: 108; text: "Album " + index; color: "white"; font: Theme.titleSmall }
            }
          }
        }
      }
    }
  }
}
)";

// The caller owns the returned object, which outlives the component but must go before the engine.
// On a QML error it prints the reason and returns null; the cast in main then gives null as well
// and the bench exits with 1.
std::unique_ptr<QObject> load(QQmlEngine& engine, const char* qml) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  if (!root) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ombrel;
  // Qt reads the platform when the application object is constructed, and the graphics API has to
  // be chosen before the first window, so both lines come ahead of app.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  // Installed before any scene loads, so animations advance by the fixed step and not by real
  // time; a slow frame can't skip part of a motion.
  driver.install();
  Theme::instance().setReducedMotion(false);

  auto session = std::make_shared<testing::FakeShellSession>();
  session->setState(SessionStateKind::Unlocked);
  ProviderContainer container({shellSessionProvider.overrideWithValue(session)});
  AppRoot::instance().install(container);
  ShellController& shell = *AppRoot::instance().shell();

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  Frames idle, branches, pages, grows;
  {
    // Owned by this block, so the first window is gone before the second scene loads in the same
    // engine.
    auto root = load(engine, shellQml);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) return 1;
    shell.go("/albums");
    Frames warmUp;  // the first frames build the pages and fill caches
    for (int i = 0; i < 30; ++i)
      frame(window, driver, warmUp);
    for (int i = 0; i < 200; ++i)
      frame(window, driver, idle);
    // The remainder changes on every turn, so each selection differs from the one before. A switch
    // gets 18 frames, 288 ms of animation time, which makes 3,600 frames in all.
    for (int i = 0; i < 200; ++i) {
      shell.select(i % 4);
      for (int f = 0; f < 18; ++f)
        frame(window, driver, branches);
    }
    // The last selection was 199 % 4 = 3; this puts the shell on a known route before the pushes.
    shell.go("/albums");
    for (int i = 0; i < 200; ++i) {
      // A new route each turn, a0 to a199, so no push repeats an earlier page. Push gets 21 frames
      // and pop 18, both counted in the same set.
      shell.push(QStringLiteral("/album/a%1").arg(i));
      for (int f = 0; f < 21; ++f)
        frame(window, driver, pages);
      shell.pop();
      for (int f = 0; f < 18; ++f)
        frame(window, driver, pages);
    }
  }
  {
    auto root = load(engine, tilesQml);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) return 1;
    Frames warmUp;
    for (int f = 0; f < 30; ++f)
      frame(window, driver, warmUp);
    for (int i = 0; i < 200; ++i) {
      // An untyped QML parameter is a QVariant, and the call finds the function only with that
      // type. The remainder keeps to the 24 tiles that exist: i = 25 pushes "/album/1", the tag of
      // the second tile, so the page has a tile to grow from.
      QMetaObject::invokeMethod(window, "push", Q_ARG(QVariant, i % 24));
      for (int f = 0; f < 21; ++f)
        frame(window, driver, grows);
      QMetaObject::invokeMethod(window, "pop");
      for (int f = 0; f < 18; ++f)
        frame(window, driver, grows);
    }
  }
  // AppRoot outlives main's locals, so it lets go of the container before that is destroyed. The
  // shell reference is not used after this.
  AppRoot::instance().uninstall();

  // Handed to every row as the base, the idle row's own included.
  const double idle99 = idle.percentile(0.99);
  const auto print = [&](const char* name, Frames& frames) { bench::printFrames(name, frames, idle99); };
  print("idle shell (peer)", idle);
  print("200 branch switches", branches);
  print("200 page pushes and pops", pages);
  print("200 container transforms", grows);
  return 0;
}
