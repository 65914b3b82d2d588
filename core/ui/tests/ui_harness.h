#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "testing/src/screenshot_compare.h"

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
  // Settles until `done` holds, sleeping between rounds until an event arrives (work on another thread
  // posts its result); false when it still does not after `limitMs`.
  bool settleUntil(const std::function<bool()>& done, int limitMs = 10'000);
  QImage grab();
  QQmlEngine& engine() { return *engine_; }
  // As on a machine without the module's package: the engine imports from a copy of Qt's QML folder made
  // of links, without the module (a URI such as "Qt.labs.folderlistmodel"). The copy lives as long as the
  // process: Qt remembers where it loaded plugins from. False when the process loaded the module before:
  // Qt then serves it from memory, and the test cannot hide it.
  bool hideModule(const QString& uri);

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> root_;
};

// Looks at both palettes: returns the problems of the comparison with "<name>-light" and "<name>-dark".
QString screenshotsInBothPalettesIn(const QString& folder, UiHarness& ui, const QString& name);

// A test program names its reference folder when it is built; the harness is compiled once for all.
#ifdef OMBREL_UI_SCREENSHOTS
inline QString compareWithReference(const QImage& image, const QString& name) {
  return compareWithReferenceIn(QStringLiteral(OMBREL_UI_SCREENSHOTS), image, name);
}
inline QString screenshotsInBothPalettes(UiHarness& ui, const QString& name) {
  return screenshotsInBothPalettesIn(QStringLiteral(OMBREL_UI_SCREENSHOTS), ui, name);
}
#endif

// What goes wrong when each QML file of the module `uri` (as "Ombrel.Ui") is compiled in `engine`, one line
// a file with its errors; empty when every file compiles. A file that no screen loads yet is checked too:
// compiled ahead of time, a misspelt type still builds and fails only when the file is loaded.
QStringList moduleFileErrors(QQmlEngine& engine, const QString& uri);

// An item of the window by its object name, also in list delegates and open dialogs.
QQuickItem* findItem(QQuickWindow* window, const QString& objectName);
// The same among the items shown: a hidden item and all inside it are passed over, so a page that left
// keeps none of its items in the way.
QQuickItem* findShownItem(QQuickWindow* window, const QString& objectName);
// Waits until the named item is shown and stands still (pages slide in, dialogs open, rows reveal), then
// clicks its middle and lets the window settle; false when it never does.
bool clickItem(UiHarness& ui, QQuickWindow* window, const QString& objectName);

// Names as another device or a server may send them: markup, an entity, a right-to-left override and a
// name longer than any line.
std::vector<QString> hostileNames();
// What is wrong with how the window's shown texts draw the given names: a text item that holds one of them
// and draws it as markup, or a name that no text item draws as it is. A name longer than its line counts
// by its start. Empty when every name is drawn literally.
QStringList hostileNameProblems(QQuickWindow* window, const std::vector<QString>& names);

// The focus ring a control's background draws, or none.
QQuickItem* focusRingOf(QQuickItem* control);

// Where Tab takes the keyboard focus from where it is: each item in turn, until the focus comes back to
// one it reached before or `limit` presses; and the texts of the buttons among them that drew no focus
// ring.
struct TabWalk {
  std::vector<QQuickItem*> reached;
  QStringList ringless;
  bool reaches(QQuickItem* item) const;
};
TabWalk tabThrough(UiHarness& ui, QQuickWindow* window, int limit = 60);

}  // namespace ombrel::testing
