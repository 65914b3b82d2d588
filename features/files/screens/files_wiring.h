#pragma once

// Hands the Files screen its controller while a library is open, joined to the library: the index and
// waiting files while the screen is shown, the folder shown, the writers, the trash and the queue.

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "features/files/screens/files_screen_controller.h"

namespace ombrel::files {

// Where "Move to..." asks for a target and where a move with a known target runs; whoever builds the
// move picker and the container's mover sets them. Without them those commands do nothing.
struct FilesMoveHooks {
  std::function<void(QObject* context, FilesMoveRequest request)> pick;
  std::function<void(FilesMoveRequest request, FolderKey target)> move;
  // The chooser of plain files and their import into a folder.
  std::function<QCoro::Task<std::optional<AddFilesOutcome>>(FolderKey folder)> addFiles;
  // "Keep in..." for a folder or for files.
  std::function<void(KeepInTarget target)> keepIn;
};

class FilesScreenWiring {
 public:
  explicit FilesScreenWiring(ProviderContainer& container, FilesMoveHooks hooks = {});
  ~FilesScreenWiring();
  FilesScreenWiring(const FilesScreenWiring&) = delete;
  FilesScreenWiring& operator=(const FilesScreenWiring&) = delete;

  FilesScreenController* controller() const { return controller_.get(); }
  void setHooks(FilesMoveHooks hooks) { hooks_ = std::move(hooks); }

 private:
  void make();
  void watch(bool shown);
  void followWaiting();

  ProviderContainer& container_;
  FilesMoveHooks hooks_;
  std::unique_ptr<FilesScreenController> controller_;
  Subscription database_;
  Subscription folder_;
  Subscription index_;
  Subscription waiting_;
  bool watching_ = false;
};

}  // namespace ombrel::files
