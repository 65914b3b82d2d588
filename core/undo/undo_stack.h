#pragma once

// The process-wide undo and redo of library actions. The shell's keys, menus and toasts use it through
// this header only: the lists, the changed() signal, undo/redo/forget/clear, and the reporter through
// which outcomes are shown as toasts.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/shared_future.h"

namespace ombrel {

struct UndoEntry {
  std::string label;                  // "Move", "Enhance", ...
  std::optional<std::string> detail;  // "3 photos"
  std::function<QCoro::Task<>()> undo;
  std::function<QCoro::Task<>()> redo;                             // none: cannot be redone
  std::function<QCoro::Task<std::optional<std::string>>()> check;  // a reason not to run now
  std::optional<std::string> undoneMessage;                        // set by undo to report a partial result

  std::string description() const { return detail ? label + ", " + *detail : label; }
};

using UndoEntryRef = std::shared_ptr<UndoEntry>;

// One outcome to show: a message, an optional action ("Undo", "Redo") and whether it is an error.
struct UndoToast {
  std::string message;
  std::optional<std::string> actionLabel;
  std::function<void()> action;
  bool failed = false;
  std::optional<std::chrono::milliseconds> stay;
};

class UndoStack : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kCapacity = 50;
  static UndoStack& instance();

  // The shell's toast host shows the outcomes; without one they are dropped.
  void setReporter(std::function<void(const UndoToast&)> reporter) { reporter_ = std::move(reporter); }

  const std::vector<UndoEntryRef>& undoList() const { return undo_; }
  const std::vector<UndoEntryRef>& redoList() const { return redo_; }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }

  // The newest entry of the undo list, or none.
  UndoEntryRef lastEntry() const { return undo_.empty() ? nullptr : undo_.back(); }
  // When an action run since `seenBefore` was read pushed an entry of its own, that entry now reads
  // `title` in the menu, says `message` once undone, and cannot be redone.
  void retitleLast(const UndoEntryRef& seenBefore, const std::string& message, const std::string& title);

  void push(UndoEntryRef entry);
  // Pushes the entry and shows the message with an "Undo" action for this very entry.
  void offer(const std::string& message, UndoEntryRef entry,
             std::optional<std::chrono::milliseconds> stay = std::nullopt);
  // The given entry, or the newest; completes when its run is over. Failures never escape.
  QCoro::Task<> undo(UndoEntryRef entry = nullptr);
  QCoro::Task<> redo(UndoEntryRef entry = nullptr);
  void forget(const UndoEntryRef& entry);
  void clear();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> runUndo(UndoEntryRef entry, SharedFuture<Done> previous, SharedFuture<Done> done);
  QCoro::Task<> runRedo(UndoEntryRef entry, SharedFuture<Done> previous, SharedFuture<Done> done);
  QCoro::Task<bool> checked(const UndoEntryRef& entry, const std::string& word);
  void report(UndoToast toast) const;

  std::vector<UndoEntryRef> undo_;
  std::vector<UndoEntryRef> redo_;
  SharedFuture<Done> chain_ = SharedFuture<Done>::ready(Done{});
  std::function<void(const UndoToast&)> reporter_;
};

// Pushes the entry and shows the message with an "Undo" action for this very entry.
void offerUndo(const std::string& message, UndoEntryRef entry,
               std::optional<std::chrono::milliseconds> stay = std::nullopt);

}  // namespace ombrel
