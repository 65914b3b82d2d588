/*
 * Puts an upload QML file into the test window through a Loader and gets the loaded view back out
 * of it.
 */
#include "features/upload/screens/tests/upload_views.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

namespace ombrel::testing {

QQuickWindow* loadUploadView(UiHarness& ui, const QString& file, const QVariantMap& objects, int width,
                             int height) {
  // Must come before ui.load(), because the Loader reads viewObjects as soon as it completes.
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

// Null when there is no Loader in the window or it holds no item.
QQuickItem* uploadView(UiHarness& ui) {
  auto* loader = ui.find(QStringLiteral("viewLoader"));
  return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
}

}  // namespace ombrel::testing
