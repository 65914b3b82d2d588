#pragma once

// The album screens joined to the live app: "Library" at /albums and the services the album actions
// reach in other parts of the app.

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class AlbumCovers;
class AlbumPages;
class AlbumsScreenModel;

class AlbumScreensWiring {
 public:
  explicit AlbumScreensWiring(ProviderContainer& container);
  ~AlbumScreensWiring();

 private:
  std::unique_ptr<AlbumsScreenModel> albums_;
  std::unique_ptr<AlbumCovers> covers_;
  std::unique_ptr<AlbumPages> pages_;
};

}  // namespace ombrel
