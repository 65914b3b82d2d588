#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

bool FilesMoveRequest::canMoveInto(const FolderKey& folderId) const {
  if (count() < 1) return false;
  if (folderId && blocked.count(*folderId)) return false;
  if (hasSingleSource()) return *sources.begin() != folderId;
  return true;
}

}  // namespace ombrel::files
