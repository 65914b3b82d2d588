// The placement picker over 10,000 albums in a window, on the software renderer: each of 100 search
// keystrokes is timed from the new query through the list's update and the delegates it fills to the
// rendered frame. The worst keystroke is compared with one 16.7 ms frame by wall time, and by the GUI
// thread's CPU time. Beside it: the most delegates the list holds after a keystroke (those for the rows in
// sight and its cache buffer, and those it keeps for reuse).
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/machine_load.h"
#include "bench/picker_fixture.h"
#include "bench/ratio_report.h"
#include "core/log/log.h"
#include "features/stores/pick/picker_models.h"

namespace {

using namespace ombrel;

// The picker as the dialog's step holds it: 520 wide, the list filling what the step leaves.
const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Stores
ApplicationWindow {
  width: 520; height: 600; visible: true; color: Theme.surface
  PlacementPicker { anchors.fill: parent; anchors.margins: 24; model: shownPicker }
}
)";

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  Log::setConsole(false);
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  bench::SteppedDriver driver;
  driver.install();

  const auto rows = bench::pickerAlbums();
  const auto inputs = bench::pickerInputs(rows);
  stores::PlacementPickerModel picker(nullptr, "s", {"t3", "t7-2"});
  picker.setInputs(inputs);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("shownPicker"), &picker);
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/PlacementPicker.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  bench::Frames idle;
  for (int n = 0; n < 30; ++n)
    bench::frameAsShown(window, driver, idle);
  auto* list = root->findChild<QQuickItem*>(QStringLiteral("pickerList"));
  auto* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
  if (!content || content->childItems().empty()) {
    std::fprintf(stderr, "the picker's list shows no rows\n");
    return 1;
  }

  const auto keystrokes = bench::pickerKeystrokes();

  const double stolenBefore = bench::stolenSeconds();
  bench::Frames frames;
  size_t mostDelegates = 0;
  for (const auto& keys : keystrokes) {
    // As the search field's edit does: the query changes in an event, the frame follows.
    bench::frameAsShown(window, driver, frames, [&] { picker.setQuery(keys); });
    mostDelegates = std::max(mostDelegates, static_cast<size_t>(content->childItems().size()));
  }

  bench::Cost worst{frames.percentile(1.0) / 1e3, frames.cpuPercentile(1.0) / 1e3};
  bench::RatioReport report;
  report.what = "worst of 100 search keystrokes in the placement picker's window over 10,000 albums";
  report.ours =
      "the query set, the list moved, its delegates made and the frame rendered (software renderer)";
  report.peer = "one frame of 16.7 ms";
  report.goal = bench::atMost(1.0);
  report.ways = {{"", worst, {1.0 / 60.0, 1.0 / 60.0}}};
  report.stolenBefore = stolenBefore;
  char line[300];
  std::snprintf(
      line, sizeof line,
      "keystroke frames p50 %.2f ms, p95 %.2f ms; idle frame p50 %.2f ms; most delegates held after "
      "a keystroke %zu",
      frames.percentile(0.5), frames.percentile(0.95), idle.percentile(0.5), mostDelegates);
  report.notes = {line};
  bench::printRatio(report);
  return 0;
}
