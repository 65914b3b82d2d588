// GoogleTest main for the application's tests: a QGuiApplication on the offscreen platform, and any Qt
// warning (QML warnings included) fails the test that caused it, unless the test expects it.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QVariant>
#include <QtGlobal>
#include <cstdlib>

#include "core/async/orderly_end.h"
#include "core_base/src/loose_threads.h"
#include "testing/src/qt_warnings.h"

namespace {

void failOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (ombrel::testing::ExpectedQtWarnings::take(message)) return;
  // Qt's own bookkeeping, harmless: while only pauses run (a Timer, a PauseAnimation), Qt stops the
  // animation driver and waits on a wall-clock timer; when a closing window then stops those pauses in
  // some orders, Qt stops the already stopped driver once more and says so, changing nothing.
  if (message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running")) return;
  const char* file = context.file ? context.file : "";
  ADD_FAILURE() << "Qt warning: " << message.toStdString() << (*file ? " at " : "") << file
                << (*file ? ":" + std::to_string(context.line) : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application's controls style, also for QML a test loads before any harness sets it (the first
  // tool tip imports the controls, after which the style can no longer be set).
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
  // Qt warns about a missing runtime folder; tests get a private one.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
    QFile::setPermissions(runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
  }
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  qInstallMessageHandler(failOnWarning);
  const int result = RUN_ALL_TESTS();
  // Work whose owner went during a test comes back now, so none of it is left holding what it held when
  // the leak checker looks. The app library keeps the way to wait for it on the application.
  const QVariant awaitEnding = app.property(ombrel::kAwaitEndingWorkProperty);
  if (awaitEnding.isValid()) reinterpret_cast<bool (*)(int)>(awaitEnding.value<quintptr>())(10'000);
  // Threads that no owner waits for end and are joined before the leak checker looks (the pools' threads
  // go with the application object).
  ombrel::awaitLooseThreads();
  return result;
}
