#pragma once

// The desktop's real Trash (the host's own implementation) under a temporary home, for tests of the layers
// that ask the host to move files there.

#include <memory>
#include <optional>
#include <string>

namespace ombrel::testing {

struct TrashAnswer {
  bool moved = false;
  std::optional<std::string> code;
  std::optional<int> errorNumber;
  std::optional<std::string> path;
  std::optional<bool> confirmed;
};

class DesktopTrash {
 public:
  explicit DesktopTrash(std::string homeTrash);
  ~DesktopTrash();
  TrashAnswer trash(const std::string& path, const std::string& root) const;
  TrashAnswer putBack(const std::string& from, const std::string& path, const std::string& root) const;
  TrashAnswer trashEmptyFolder(const std::string& path, const std::string& root) const;
  static bool canWrite(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::testing
