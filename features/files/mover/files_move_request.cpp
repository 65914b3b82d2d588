/*
 * Tests a target and words a label from the request's own fields, without reading the database.
 */
#include "features/files/mover/files_move_request.h"

#include "core/ui/count_format.h"

namespace ombrel::files {

bool FilesMoveRequest::canMoveInto(const FolderKey& folderId) const {
  if (count() < 1) return false;
  if (folderId && blocked.count(*folderId)) return false;
  // With several sources one of them may be the target, since the others still move.
  if (hasSingleSource()) return *sources.begin() != folderId;
  return true;
}

std::string FilesMoveRequest::labelText() const {
  return label ? *label : movedItemsText(count());
}

std::string movedItemsText(int64_t count) {
  return count == 1 ? "1 item" : formatCount(count) + " items";
}

}  // namespace ombrel::files
