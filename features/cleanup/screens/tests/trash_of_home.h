#pragma once

// The desktop's real Trash under a temporary home, as the cleanup's put back and emptied-folder moves
// reach it.

#include "features/cleanup/device/trash_extras.h"
#include "testing/src/desktop_trash.h"

namespace ombrel::cleanup::screens_test {

class TrashOfHome final : public TrashExtras {
 public:
  explicit TrashOfHome(ombrel::testing::DesktopTrash& trash) : trash_(trash) {}
  QCoro::Task<std::optional<std::string>> putBack(std::string from, std::string path,
                                                  std::string root) override {
    auto answer = trash_.putBack(from, path, root);
    co_return answer.moved ? std::nullopt : std::optional<std::string>(answer.code.value_or("unknown"));
  }
  QCoro::Task<TrashResult> trashEmptyFolder(std::string path, std::string root) override {
    auto answer = trash_.trashEmptyFolder(path, root);
    if (answer.moved) co_return Trashed{answer.path, true};
    co_return TrashRefused{answer.code.value_or("unknown")};
  }

 private:
  ombrel::testing::DesktopTrash& trash_;
};

}  // namespace ombrel::cleanup::screens_test
