#include "features/upload/screens/tests/upload_views.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"

namespace ombrel::testing {

QQuickWindow* loadUploadView(UiHarness& ui, const QString& file, const QVariantMap& objects, int width,
                             int height) {
  ui.engine().rootContext()->setContextProperty(QStringLiteral("viewObjects"), objects);
  const QString body = QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Upload/qml/%1.qml", viewObjects)
  })")
                           .arg(file);
  return ui.load(body, width, height);
}

QQuickItem* uploadView(UiHarness& ui) {
  auto* loader = ui.find(QStringLiteral("viewLoader"));
  return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
}

namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findIn(child, name)) return found;
  return nullptr;
}

}  // namespace

QQuickItem* findItem(QQuickWindow* window, const QString& objectName) {
  return window ? findIn(window->contentItem(), objectName) : nullptr;
}

bool clickItem(UiHarness& ui, QQuickWindow* window, const QString& objectName) {
  // A dialog opened by the click before may still be on its way in on a busy machine: click once the
  // item is shown and stands still.
  QQuickItem* item = nullptr;
  QPointF at(-1, -1);
  for (int round = 0; round < 100; ++round) {
    item = findItem(window, objectName);
    if (item && item->isVisible()) {
      const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      if (now == at) break;
      at = now;
    }
    QTest::qWait(10);
    ui.settle();
  }
  if (!item || !item->isVisible()) return false;
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
  ui.settle();
  return true;
}

QString screenshotsInBothPalettes(UiHarness& ui, const QString& name) {
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui.settle();
    const QString problem = compareWithReference(ui.grab(), name + (dark ? "-dark" : "-light"));
    if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
  }
  Theme::instance().setDark(false);
  return problems;
}

}  // namespace ombrel::testing
