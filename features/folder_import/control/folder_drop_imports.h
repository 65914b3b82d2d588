#pragma once

// The import controller's side of the drops: dropped folders become one-time imports, and folders the
// library already watches are scanned again where they lie.
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/drops/drop_import.h"

#include <memory>

namespace ombrel::folder_import {

class FolderDropImports final : public DropFolderImports {
 public:
  explicit FolderDropImports(std::weak_ptr<ImportController> controller)
      : controller_(std::move(controller)) {}

  QCoro::Task<bool> importFolderOnce(std::string path, int64_t expected,
                                     std::optional<std::string> intoAlbum) override;
  QCoro::Task<std::optional<ScanResult>> rescanPath(std::string path) override;
  QCoro::Task<std::optional<ScanResult>> scanFolder(std::string folderId,
                                                    std::set<std::string> files) override;
  QCoro::Task<bool> importFilesFolderOnce(std::string path, int64_t expected,
                                          std::optional<std::string> intoFolder, bool skipGenerated) override;
  QCoro::Task<std::optional<ScanResult>> rescanFilesPath(std::string path) override;

 private:
  std::weak_ptr<ImportController> controller_;
};

}  // namespace ombrel::folder_import
