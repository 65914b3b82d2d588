// The add-a-store dialog switching steps, on the software renderer and the real animation clock: 20
// switches between its first three steps (kind, provider, connection and back), each followed through the
// 200 ms cross-fade of the two step layers. The worst frame (from the switch to its first frame, or between
// two frames of the fade) is compared with one 16.7 ms frame by wall time; by CPU, the GUI thread's time in
// the switch itself. Beside it, what the worst gap is made of: the animation clock's ticks, each frame's
// delay after its tick and its own work.
#include <sodium.h>

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core/log/log.h"
#include "core/theme/theme.h"
#include "core/ui/feature_screens.h"
#include "features/stores/add/store_flow_model.h"
#include "features/stores/screens/store_flows.h"

namespace {

using namespace ombrel;

constexpr int kSwitches = 20;
// A switch is followed until its fade is over (200 ms) and the leaving layer gone (250 ms).
constexpr int kSettleMs = 320;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Stores
ApplicationWindow {
  width: 1000; height: 760; visible: true; color: Theme.surface
  Component.onCompleted: StoreFlows.showStoreFlow(contentItem, StoreFlows.storeFlowComponent, {flow: shownFlow},
                                                  null)
}
)";

// Runs with each switch's fade and notes when the animation clock advances it: Qt advances every running
// animation in one tick. It lasts as long as the new step's fade, which starts a frame or two after the
// switch.
class TickProbe : public QAbstractAnimation {
 public:
  explicit TickProbe(const QElapsedTimer& clock) : clock_(clock) {}
  int duration() const override { return 250; }
  std::vector<double> at;

 protected:
  void updateCurrentTime(int) override { at.push_back(clock_.nsecsElapsed() / 1e6); }

 private:
  const QElapsedTimer& clock_;
};

// Notes when the window's update request arrives: its frame's own work starts there.
class RequestWatch : public QObject {
 public:
  explicit RequestWatch(const QElapsedTimer& clock) : clock_(clock) {}
  double last = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) last = clock_.nsecsElapsed() / 1e6;
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

QQuickItem* shownItem(QQuickItem* under, const QString& name) {
  if (!under) return nullptr;
  if (under->objectName() == name && under->isVisible() && under->opacity() > 0) return under;
  for (auto* child : under->childItems())
    if (auto* found = shownItem(child, name)) return found;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  bench::useKitLook();
  Log::setConsole(false);
  // The fade is what is timed: the desktop's "reduce motion" would make each switch one frame.
  Theme::instance().setReducedMotion(false);

  stores::StoreFlows flows(nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), &flows);
  stores::StoreFlowModel flow(nullptr, std::nullopt);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("shownFlow"), &flow);
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/StoreFlow.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  // As the app's QQmlApplicationEngine does for its window: what the QML asks to make a piece at a time is
  // made between the window's frames.
  engine.setIncubationController(window->incubationController());
  // Frames as the window shows them: the time of each finished frame on the real animation clock.
  QElapsedTimer clock;
  clock.start();
  std::vector<double> shownAt;
  // Per shown frame, when its update request arrived.
  std::vector<double> requestedAt;
  RequestWatch requests(clock);
  window->installEventFilter(&requests);
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
    shownAt.push_back(clock.nsecsElapsed() / 1e6);
    requestedAt.push_back(requests.last);
  });
  TickProbe ticks(clock);
  // The loop runs as the app's does, asleep between events.
  auto runFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  // The dialog opens and its first step fades in.
  for (int n = 0; n < 50 && !shownItem(window->contentItem(), QStringLiteral("kindS3")); ++n)
    runFor(20);
  runFor(500);
  if (!shownItem(window->contentItem(), QStringLiteral("kindS3"))) {
    std::fprintf(stderr, "the store dialog did not show its first step\n");
    return 1;
  }

  // Forward through kind, provider and connection, then back: four switches a cycle.
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"provider", [&] { flow.chooseKind(QStringLiteral("s3")); }},
      {"connect", [&] { flow.chooseOffer(0); }},
      {"provider", [&] { flow.back(); }},
      {"kind", [&] { flow.back(); }},
  };
  const double stolenBefore = bench::stolenSeconds();
  // Per switch: from the switch to its first frame (the new step made and drawn), then the gaps between
  // the frames of the fade; the GUI thread's CPU over the same span.
  bench::Frames switching;
  bench::Frames fading;
  bench::Cost worst;
  double worstSwitchCpu = 0;
  size_t fadeFrames = 0;
  int wrongSteps = 0;
  // The gaps between the clock's ticks, and the worst frame gap taken apart: its two frames' ticks, their
  // delays after them and their own work.
  std::vector<double> tickGaps;
  struct Parts {
    double gap = 0, tickGap = -1, delayBefore = 0, delay = 0, workBefore = 0, work = 0;
  } worstParts;
  auto tickBefore = [&](double t) {
    double found = -1;
    for (double tick : ticks.at)
      if (tick <= t) found = tick;
    return found;
  };
  const bench::CostMeter meter(bench::CpuOf::process);
  for (int n = 0; n < kSwitches; ++n) {
    const auto& [expected, move] = moves[static_cast<size_t>(n) % moves.size()];
    shownAt.clear();
    requestedAt.clear();
    ticks.at.clear();
    const double at = clock.nsecsElapsed() / 1e6;
    const double cpuAt = bench::threadCpuMs();
    // As a click's handler does: the switch runs in an event, the frames follow.
    move();
    ticks.start();
    // Starting notes the time once; the clock's ticks follow.
    ticks.at.clear();
    const double switchCpu = bench::threadCpuMs() - cpuAt;
    runFor(kSettleMs);
    if (flow.stepName() != QString::fromLatin1(expected)) ++wrongSteps;
    if (shownAt.empty()) {
      std::fprintf(stderr, "a switch drew no frame\n");
      return 1;
    }
    const double firstMs = shownAt.front() - at;
    switching.ms.push_back(firstMs);
    worst.wall = std::max(worst.wall, firstMs / 1e3);
    worstSwitchCpu = std::max(worstSwitchCpu, switchCpu);
    for (size_t f = 1; f < shownAt.size(); ++f) {
      fading.ms.push_back(shownAt[f] - shownAt[f - 1]);
      worst.wall = std::max(worst.wall, (shownAt[f] - shownAt[f - 1]) / 1e3);
      if (shownAt[f] - shownAt[f - 1] > worstParts.gap) {
        const double tick = tickBefore(requestedAt[f]);
        const double tickBeforeIt = tickBefore(requestedAt[f - 1]);
        worstParts = {shownAt[f] - shownAt[f - 1],
                      tick >= 0 && tickBeforeIt >= 0 ? tick - tickBeforeIt : -1,
                      tickBeforeIt >= 0 ? requestedAt[f - 1] - tickBeforeIt : -1,
                      tick >= 0 ? requestedAt[f] - tick : -1,
                      shownAt[f - 1] - requestedAt[f - 1],
                      shownAt[f] - requestedAt[f]};
      }
    }
    for (size_t t = 1; t < ticks.at.size(); ++t)
      tickGaps.push_back(ticks.at[t] - ticks.at[t - 1]);
    fadeFrames += shownAt.size();
  }
  worst.cpu = worstSwitchCpu / 1e3;
  const bench::Cost all = meter.stop();
  if (wrongSteps > 0) {
    std::fprintf(stderr, "%d switches did not reach the step they asked for\n", wrongSteps);
    return 1;
  }

  bench::RatioReport report;
  report.what = "worst frame of 20 step switches in the add-a-store dialog";
  report.ours = "a switch to its first frame, then the gaps between the fade's frames (software renderer)";
  report.peer = "one frame of 16.7 ms";
  report.goal = bench::atMost(1.0);
  // By CPU: the GUI thread's time in the switch's own handler, the part no frame can hide.
  report.ways = {{"", worst, {1.0 / 60.0, 1.0 / 60.0}}};
  report.stolenBefore = stolenBefore;
  char line[300];
  std::snprintf(
      line, sizeof line,
      "to the switch's first frame: p50 %.2f ms, worst %.2f ms; between the fade's %zu frames: p50 %.2f ms, "
      "worst %.2f ms; 20 switches and their fades %.2f s wall, %.2f CPU-s",
      switching.percentile(0.5), switching.percentile(1.0), fadeFrames, fading.percentile(0.5),
      fading.percentile(1.0), all.wall, all.cpu);
  report.notes = {line};
  bench::Frames tickFrames;
  tickFrames.ms = tickGaps;
  std::snprintf(
      line, sizeof line,
      "the animation clock's ticks: p50 %.2f ms apart, worst %.2f ms (%zu gaps); the worst gap (%.2f ms): "
      "its frames' ticks %.2f ms apart, the frames %.2f and %.2f ms after them, their own work %.2f and %.2f "
      "ms",
      tickFrames.percentile(0.5), tickFrames.percentile(1.0), tickGaps.size(), worstParts.gap,
      worstParts.tickGap, worstParts.delayBefore, worstParts.delay, worstParts.workBefore, worstParts.work);
  report.notes.push_back(line);
  bench::printRatio(report);
  FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), nullptr);
  return 0;
}
