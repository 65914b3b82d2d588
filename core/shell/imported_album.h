#pragma once

#include <string>

#include "core/router/router.h"

namespace ombrel {

// Shows an album that an import has just filled: back to the root navigator's first page, then the album.
void openImportedAlbum(Router& router, const std::string& albumId);

}  // namespace ombrel
