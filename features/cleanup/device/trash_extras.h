#pragma once

// What the cleanup does in the Trash after a move: putting a file back where it came from and moving an
// emptied folder there. Called and answered on the UI thread.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

#include "features/cleanup/device/local_trash.h"

namespace ombrel::cleanup {

class TrashExtras {
 public:
  virtual ~TrashExtras() = default;
  // None when the file is back, else the refusal's code ("taken" when something is in its place).
  virtual QCoro::Task<std::optional<std::string>> putBack(std::string from, std::string path,
                                                          std::string root) = 0;
  virtual QCoro::Task<TrashResult> trashEmptyFolder(std::string path, std::string root) = 0;
};

// Over the host's file_trash channel.
class NativeTrashExtras final : public TrashExtras {
 public:
  explicit NativeTrashExtras(std::shared_ptr<NativeLocalTrash> trash) : trash_(std::move(trash)) {}
  QCoro::Task<std::optional<std::string>> putBack(std::string from, std::string path,
                                                  std::string root) override {
    return trash_->putBack(std::move(from), std::move(path), std::move(root));
  }
  QCoro::Task<TrashResult> trashEmptyFolder(std::string path, std::string root) override {
    return trash_->trashEmptyFolder(std::move(path), std::move(root));
  }

 private:
  std::shared_ptr<NativeLocalTrash> trash_;
};

}  // namespace ombrel::cleanup
