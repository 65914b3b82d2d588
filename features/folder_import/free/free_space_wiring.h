#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::folder_import {

class FreeSpaceController;
class FreeSpaceModel;

// The free-space screen joined to the live app: the engine over the library's index, the stores that
// hold each original, the host's Trash and the sync gate; the folder list and its access; the session.
class FreeSpaceWiring : public QObject {
 public:
  FreeSpaceWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~FreeSpaceWiring() override;

  FreeSpaceController* controller() const { return controller_.get(); }

 private:
  struct Live;
  std::unique_ptr<Live> live_;
  std::unique_ptr<FreeSpaceController> controller_;
  std::unique_ptr<FreeSpaceModel> model_;
};

}  // namespace ombrel::folder_import
