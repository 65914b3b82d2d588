/*
 * Holds the state behind the restore strip and the activity list's row. setView takes a controller
 * view and keeps it with two drawings made from it; the property getters only read those drawings,
 * and a single signal covers them all. Button presses go out through a set of callbacks, so the
 * model itself needs no controller or router.
 */
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "features/restore/screens/restore_texts.h"

namespace ombrel::restore {

// What the strip's buttons do; the app binds them to the controller, the router and the file manager.
struct RestoreBarActions {
  // Each action starts as a function that does nothing, because the invokables call them without a
  // check and calling an empty std::function throws. Code that replaces one must therefore supply
  // a callable.
  std::function<void()> cancel = [] {};
  std::function<void()> resume = [] {};
  std::function<void()> done = [] {};
  std::function<void(const std::string&)> reveal = [](const std::string&) {};
  std::function<void()> open = [] {};
};

// The restore strip's view object: the drawing of the controller's view and the strip's actions.
class RestoreStatusBarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool textIsError READ textIsError NOTIFY changed)
  Q_PROPERTY(QString failedLine READ failedLine NOTIFY changed)
  // "cancel", "resume", "retry" or "done".
  Q_PROPERTY(QString action READ action NOTIFY changed)
  Q_PROPERTY(bool showInFiles READ showInFiles NOTIFY changed)
  // The activity list's row.
  Q_PROPERTY(bool rowShown READ rowShown NOTIFY changed)
  Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
  Q_PROPERTY(QString rowLine READ rowLine NOTIFY changed)
  Q_PROPERTY(bool rowRunning READ rowRunning NOTIFY changed)
  Q_PROPERTY(double rowProgress READ rowProgress NOTIFY changed)
  Q_PROPERTY(QString rowAction READ rowAction NOTIFY changed)

 public:
  using Actions = RestoreBarActions;
  // With no actions given the model still draws, and its buttons do nothing.
  explicit RestoreStatusBarModel(Actions actions = {}, QObject* parent = nullptr);

  // Call this for every controller view; it is the only way new state gets in.
  void setView(const RestoreViewState& view);
  const RestoreBarDrawing& drawing() const { return drawing_; }

  bool shown() const { return drawing_.shown; }
  double progress() const { return drawing_.progress; }
  bool muted() const { return drawing_.muted; }
  QString text() const { return QString::fromStdString(drawing_.text); }
  bool textIsError() const { return drawing_.textIsError; }
  QString failedLine() const { return QString::fromStdString(drawing_.failedLine); }
  QString action() const { return QString::fromStdString(drawing_.action); }
  bool showInFiles() const { return drawing_.showInFiles; }
  const RestoreRowDrawing& row() const { return row_; }
  bool rowShown() const { return row_.shown; }
  QString rowTitle() const { return QString::fromStdString(row_.title); }
  QString rowLine() const { return QString::fromStdString(row_.line); }
  bool rowRunning() const { return row_.running; }
  double rowProgress() const { return row_.progress; }
  QString rowAction() const { return QString::fromStdString(row_.action); }

  Q_INVOKABLE void cancel() { actions_.cancel(); }
  Q_INVOKABLE void resume() { actions_.resume(); }
  Q_INVOKABLE void done() { actions_.done(); }
  // Does nothing unless the current view has a job with a target path, so a test restore reveals
  // nothing.
  Q_INVOKABLE void reveal();
  Q_INVOKABLE void open() { actions_.open(); }

 Q_SIGNALS:
  // Notifies every property at once, since strip and row are redrawn together.
  void changed();

 private:
  Actions actions_;
  // Kept beside the drawings because reveal needs the job's target path.
  RestoreViewState view_;
  RestoreBarDrawing drawing_;
  RestoreRowDrawing row_;
};

}  // namespace ombrel::restore
