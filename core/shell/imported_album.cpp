#include "core/shell/imported_album.h"

namespace ombrel {

void openImportedAlbum(Router& router, const std::string& albumId) {
  // Every pushed page closes, innermost first: the full-window pages, then those of the branch that
  // shows, down to its own first page. The import's own page is among them, so none stays behind,
  // still busy, in a branch the album's page leaves.
  while (router.canPop() && router.pop()) {
  }
  router.push("/album/" + albumId);
}

}  // namespace ombrel
