#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "features/folder_import/drops/drop_import.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel::folder_import {

inline QCoro::Task<std::shared_ptr<DropLibrary>> openedLibrary(std::shared_ptr<DropLibrary> library,
                                                               bool locked) {
  if (locked) throw ScanFailure("Unlock the library before scanning.");
  co_return library;
}

// The running app as a drop sees it, over a real index.
struct TestDropServices : DropServices {
  explicit TestDropServices(testing::PipelineRig& rig) : rig(rig) {
    library_ = std::make_shared<DropLibrary>();
    library_->db = std::shared_ptr<sync::db::LibraryDb>(rig.db.get(), [](auto*) {});
    library_->writer = std::shared_ptr<sync::OpWriter>(rig.writer.get(), [](auto*) {});
    library_->keys = std::shared_ptr<const crypto::LibraryKeys>(&rig.keys, [](auto*) {});
    library_->deviceId = "dev-1";
  }
  QCoro::Task<std::shared_ptr<DropLibrary>> library() override { return openedLibrary(library_, locked); }
  bool libraryLocked() const override { return locked; }
  std::filesystem::path supportDir() const override { return rig.dir / "support"; }
  void startUploads() override { ++started; }
  std::vector<WatchedFolder> lastingFilesFolders() override { return filesFolders; }

  testing::PipelineRig& rig;
  bool locked = false;
  int started = 0;
  std::vector<WatchedFolder> filesFolders;
  std::shared_ptr<DropLibrary> library_;
};

}  // namespace ombrel::folder_import
