#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>

#include "core/container/provider_container.h"

namespace ombrel::testing {

// The remote hands of a test program inside a test build of the app: one JSON request a line on a local
// socket, answered with one JSON line. It only does what a person at the window could (click a named
// item, type, press keys, drop files, look at what is shown), plus a screenshot and the peak memory.
// Compiled only into the test build of the program (`ombrel_driven`); the product has none of it.
class DriveChannel : public QObject {
 public:
  DriveChannel(const QString& socketPath, QQuickWindow* window, ProviderContainer& container);
  ~DriveChannel() override;

 private:
  void accept();
  void readFrom(QLocalSocket* socket);
  QJsonObject answer(const QJsonObject& request);

  QLocalServer server_;
  QPointer<QQuickWindow> window_;
  ProviderContainer& container_;
  // Set once the program's own loop returned.
  bool ending_ = false;
  // Where each named item was when last asked: a click waits until it stood still.
  QHash<QString, QRectF> lastSeen_;
};

}  // namespace ombrel::testing
