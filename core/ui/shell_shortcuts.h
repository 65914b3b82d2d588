#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include "core/ui/shell_keys.h"
#include "core/ui/undo_history.h"
#include "core_base/src/clock.h"

namespace ombrel {

// The application's undo and redo keys and the state of its menu bar. The keys go to a text field or an
// open pop-up untouched, to the focused screen's own history when it has one, else to the undo stack.
class UndoShortcuts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(bool typing READ typing NOTIFY changed)
  Q_PROPERTY(bool inPopup READ inPopup NOTIFY changed)
  Q_PROPERTY(bool textCopy READ textCopy NOTIFY changed)
  Q_PROPERTY(QString undoText READ undoText NOTIFY changed)
  Q_PROPERTY(QString redoText READ redoText NOTIFY changed)
  Q_PROPERTY(bool undoEnabled READ undoEnabled NOTIFY changed)
  Q_PROPERTY(bool redoEnabled READ redoEnabled NOTIFY changed)

 public:
  explicit UndoShortcuts(QObject* parent = nullptr);
  ~UndoShortcuts() override;

  // The history the keys and the Edit menu act on: the application's undo stack unless another is set.
  void setHistory(UndoHistory* history);
  void setClock(const Clock* clock) { clock_ = clock; }

  int revision() const { return revision_; }
  bool typing() const;
  bool inPopup() const;
  // A text (editable or selectable) has the focus: Copy and Select All act on it.
  bool textCopy() const;
  QString undoText() const { return text(false); }
  QString redoText() const { return text(true); }
  bool undoEnabled() const { return enabled(false); }
  bool redoEnabled() const { return enabled(true); }

  Q_INVOKABLE bool photoEnabled(int command) const;
  Q_INVOKABLE void triggerPhoto(int command);
  Q_INVOKABLE void triggerUndo(bool redo);
  // "cut", "copy", "paste" or "selectAll", sent to the focused text.
  Q_INVOKABLE void textRequest(const QString& request);
  Q_INVOKABLE QString keyLabel(int command) const;
  Q_INVOKABLE QString rateLabel(int stars) const;
  // While the menu bar's own menus are open, items follow the focus from before they opened.
  Q_INVOKABLE void freeze(bool open);

 public Q_SLOTS:
  void historyChanged();

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QQuickItem* focusItem() const;
  QString text(bool redo) const;
  bool enabled(bool redo) const;
  void refresh();

  QPointer<UndoHistory> history_;
  QMetaObject::Connection historyConnection_;
  const Clock* clock_ = nullptr;
  TrashRepeatGuard trashGuard_;
  int revision_ = 0;
  QMetaObject::Connection focusConnection_;
  QPointer<QObject> watchedScreen_, watchedTarget_;
  int openMenus_ = 0;
  QPointer<QQuickItem> frozenFocus_;
};

// The last stop of a key press on a screen: back keys, "?" for the shortcut list, the rest to the shell.
class AppShortcuts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool canGoBack READ canGoBack WRITE setCanGoBack NOTIFY factsChanged)
  Q_PROPERTY(bool shellMounted READ shellMounted WRITE setShellMounted NOTIFY factsChanged)

 public:
  using QObject::QObject;
  bool canGoBack() const { return canGoBack_; }
  void setCanGoBack(bool value);
  bool shellMounted() const { return shellMounted_; }
  void setShellMounted(bool value);

  Q_INVOKABLE bool handleKey(QQuickItem* receiver, int key, int modifiers, bool autoRepeat,
                             const QString& text);

 Q_SIGNALS:
  void factsChanged();
  void backRequested();
  void helpRequested();
  // The shell's key handler answers through `handled`.
  void shellKey(int key, int modifiers, const QString& text, bool* handled);

 private:
  bool canGoBack_ = false;
  bool shellMounted_ = false;
};

}  // namespace ombrel
