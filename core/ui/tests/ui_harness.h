#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <memory>

namespace ombrel::testing {

// Loads kit QML into an offscreen window with the fixed test font, the Basic style and the module's
// import path.
class UiHarness {
 public:
  UiHarness();
  ~UiHarness();

  // `body` is the content of a Window of the given size; returns the window (owned here).
  QQuickWindow* load(const QString& body, int width = 800, int height = 600);
  QObject* find(const QString& objectName) const;
  // Lets queued work and zero-length animations finish.
  void settle(int rounds = 5);
  QImage grab();
  QQmlEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> root_;
};

// Compares with the reference image beside the tests; OMBREL_UPDATE_SCREENSHOTS=1 writes it instead.
// Returns an empty string when they match within the tolerance.
QString compareWithReference(const QImage& image, const QString& name);

}  // namespace ombrel::testing
