/*
 * Sends the file actions' messages to toasts and their undo entries to the process-wide stack, and
 * holds the one album picker that the album screens lend to the shell.
 */
#include "features/library/actions/action_notices.h"

#include "core/ui/toast_state.h"

namespace ombrel {

namespace {

class ShellActionNotices final : public ActionNotices {
 public:
  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }
  void offerUndo(const std::string& text, UndoEntryRef entry) override {
    UndoStack::instance().offer(text, std::move(entry));
  }
  void pushUndo(UndoEntryRef entry) override { UndoStack::instance().push(std::move(entry)); }
};

}  // namespace

std::shared_ptr<ActionNotices> shellActionNotices() {
  return std::make_shared<ShellActionNotices>();
}

namespace {

// Created on first use, so it can be set even during static initialisation; it holds an empty
// function until then.
ShellAlbumPicker& shellAlbumPicker() {
  static ShellAlbumPicker picker;
  return picker;
}

}  // namespace

void useShellAlbumPicker(ShellAlbumPicker picker) {
  shellAlbumPicker() = std::move(picker);
}

QCoro::Task<std::optional<std::string>> pickShellAlbum(QObject* context, std::string title,
                                                       std::optional<std::string> excludeId) {
  // A copy: the picker may be replaced while it is open.
  const ShellAlbumPicker picker = shellAlbumPicker();
  // Answers as a closed picker would, so callers need no separate case.
  if (!picker) co_return std::nullopt;
  co_return co_await picker(context, std::move(title), std::move(excludeId));
}

}  // namespace ombrel
