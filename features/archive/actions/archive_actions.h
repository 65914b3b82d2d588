#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/undo/undo_stack.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::archive {

// A hide undone (or an unhide redone) later than this, with the gate closed, is refused: the file is behind
// the gate by then.
inline constexpr int64_t kHiddenUndoGraceMs = 60'000;

struct ArchiveActionsParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::function<QCoro::Task<std::shared_ptr<sync::OpWriter>>()> writer;
  std::function<bool()> hiddenOpen = [] { return false; };
  std::function<int64_t()> nowMs;
  // Announces a user edit before each write; optional.
  std::function<void()> touched;
  // The undo stack's offer; offerUndo when none.
  std::function<void(const std::string& message, UndoEntryRef entry)> offer;
};

// Archives and unarchives, hides and unhides chosen files, each change one undoable step with a toast.
class ArchiveActions final : public viewer::ViewerArchiveActions {
 public:
  explicit ArchiveActions(ArchiveActionsParts parts);
  QCoro::Task<> setArchived(std::vector<std::string> ids, bool archived,
                            std::function<void()> onUndo) override;
  QCoro::Task<> setHidden(std::vector<std::string> ids, bool hidden, std::function<void()> onUndo) override;

 private:
  QCoro::Task<> change(std::vector<std::string> ids, bool value, bool gated, std::function<void()> onUndo);
  std::shared_ptr<const ArchiveActionsParts> parts_;
};

// "1 item", "3 items".
std::string itemCountText(size_t count);

extern const Provider<std::shared_ptr<ArchiveActions>> archiveActionsProvider;

}  // namespace ombrel::archive
