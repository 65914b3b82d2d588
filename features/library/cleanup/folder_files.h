#pragma once

// The local files of a folder under cleanup, as the space freeing checks them against the library.

#include <functional>
#include <stdexcept>
#include <string>

namespace ombrel::library {

enum class FreeReason { changedLocally };

// Why a file is not freed.
class FreeRefusal : public std::runtime_error {
 public:
  explicit FreeRefusal(FreeReason reason) : std::runtime_error("not freed"), reason(reason) {}
  FreeReason reason;
};

// One local file that may be freed.
struct FreeItem {
  std::string path;
};

class FolderFiles {
 public:
  // Reads a file through and gives its content hash; file errors throw std::system_error.
  using Hasher = std::function<std::string(const std::string& path)>;

  FolderFiles();
  explicit FolderFiles(Hasher hasher) : hasher_(std::move(hasher)) {}

  // The content hash of the item's file, refused with FreeReason::changedLocally when its size or
  // modification time moved while it was read. Blocks on the disk: callers run it off the UI thread.
  std::string hash(const FreeItem& item) const;

 private:
  Hasher hasher_;
};

}  // namespace ombrel::library
