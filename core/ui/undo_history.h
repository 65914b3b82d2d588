#pragma once

#include <QObject>
#include <optional>
#include <string>

namespace ombrel {

class UndoStack;

// What the undo keys and the Edit menu need of an undo history: the labels of the entries an undo or a
// redo would take, the two moves, and changed() after every change of either list.
class UndoHistory : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The application's own history: the process-wide undo stack.
  static UndoHistory& application();

  // The label of the entry an undo (redo) would take back, none when that list is empty.
  virtual std::optional<std::string> nextUndoLabel() const = 0;
  virtual std::optional<std::string> nextRedoLabel() const = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;

 Q_SIGNALS:
  void changed();
};

// An undo stack seen as the keys' and menus' history.
class StackUndoHistory : public UndoHistory {
  Q_OBJECT
 public:
  explicit StackUndoHistory(UndoStack& stack, QObject* parent = nullptr);
  std::optional<std::string> nextUndoLabel() const override;
  std::optional<std::string> nextRedoLabel() const override;
  // The runs go on by themselves; their outcomes reach the person as the stack's toasts.
  void undo() override;
  void redo() override;

 private:
  UndoStack& stack_;
};

}  // namespace ombrel
