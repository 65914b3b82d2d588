#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
namespace library {
class HandOutPrompts;
}
}  // namespace ombrel

namespace ombrel::folder_import {

class WatchedFoldersModel;
class FolderCompareModel;

// The watched folders screen joined to the live app: its model follows the folder list, the import
// controller, the folder watch and the upload queue, and its actions run through the import controller.
class WatchedFoldersWiring : public QObject {
 public:
  // Folders are chosen through the desktop's portal on `channels`, else Qt's own dialog.
  WatchedFoldersWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~WatchedFoldersWiring() override;

  WatchedFoldersModel* model() const { return model_.get(); }
  FolderCompareModel* compare() const { return compare_.get(); }

 private:
  struct Live;
  void followQueue();

  ProviderContainer& container_;
  std::shared_ptr<library::HandOutPrompts> prompts_;
  std::unique_ptr<WatchedFoldersModel> model_;
  std::unique_ptr<FolderCompareModel> compare_;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel::folder_import
