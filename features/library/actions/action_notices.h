#pragma once

// How the file actions reach the person and the shell: toasts, undo entries and the pickers of other
// screens. The shell's versions show real toasts and fill the process-wide undo stack; tests record.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/undo/undo_stack.h"

namespace ombrel {

class ActionNotices {
 public:
  virtual ~ActionNotices() = default;
  virtual void toast(const std::string& text, bool error) = 0;
  // Pushes the entry and shows the text with an "Undo" action.
  virtual void offerUndo(const std::string& text, UndoEntryRef entry) = 0;
  // Pushes the entry silently (the undo command still reaches it).
  virtual void pushUndo(UndoEntryRef entry) = 0;
};

// The mounted toast host and UndoStack::instance().
std::shared_ptr<ActionNotices> shellActionNotices();

// A wall-clock date and time as a picker gives it, without a zone.
struct WallClock {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const WallClock&) const = default;
};

struct ActionQuestion {
  std::string title;
  std::string text;
  std::string confirmLabel;
  std::string cancelLabel;
};

// The pickers and dialogs that screens of other parts of the app own. Without them (none given) the
// actions that need them do nothing.
class ActionPickers {
 public:
  virtual ~ActionPickers() = default;
  // An album id, or none when closed. `excludeId` is not offered.
  virtual QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, std::string title,
                                                            std::optional<std::string> excludeId) = 0;
  // Asks for a date (under "Date taken") and then a time; none when closed.
  virtual QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock start) = 0;
  virtual QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) = 0;
};

// The album choice of the shell's file actions: the album screens set it while they are loaded; until
// then it answers none.
using ShellAlbumPicker = std::function<QCoro::Task<std::optional<std::string>>(
    QObject* context, std::string title, std::optional<std::string> excludeId)>;
void useShellAlbumPicker(ShellAlbumPicker picker);
QCoro::Task<std::optional<std::string>> pickShellAlbum(QObject* context, std::string title,
                                                       std::optional<std::string> excludeId);

}  // namespace ombrel
