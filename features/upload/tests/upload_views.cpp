#include "features/upload/tests/upload_views.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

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
