#include "core/shell/imported_album.h"

namespace ombrel {

void openImportedAlbum(Router& router, const std::string& albumId) {
  // Every pushed page closes, innermost first, until only the root navigator's first page stays.
  while (router.rootStack().size() > 1 && router.pop()) {
  }
  router.push("/album/" + albumId);
}

}  // namespace ombrel
