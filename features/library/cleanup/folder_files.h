#pragma once

// The local files of a folder under cleanup, as the space freeing checks them against the library.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/library/cleanup/free_reason.h"

namespace ombrel::library {

// One local file (or phone asset) considered for freeing.
struct FreeItem {
  std::string path;  // the source id: a file's absolute path, or a phone asset's id
  int64_t size = 0;
  std::optional<std::string> fileId;
  std::optional<FreeReason> reason;
  std::optional<std::string> root;  // the folder it must stay inside; none: the run's root
  std::optional<std::string> pairId;
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;
  bool liveCopy = false;
  bool deletedInLibrary = false;

  bool operator==(const FreeItem&) const = default;
};

// What a file was when it was hashed: an edit of the same size still moves one of the times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

struct HashedItem {
  std::string hash;
  std::optional<FileStamp> stamp;
};

// The local side of the space freeing. Calls block on the disk and are safe from several threads.
class LocalItems {
 public:
  virtual ~LocalItems() = default;
  // The source kind of the items ("macos_file" for files of watched folders).
  virtual std::string kind() const = 0;
  // Refuses (FreeRefusal) unless the item is still what was surveyed.
  virtual void check(const FreeItem& item, std::optional<int64_t> size, const std::string& root) const = 0;
  // The content hash of the item's bytes; FreeRefusal when it changed while read, file errors as
  // std::system_error.
  virtual HashedItem hash(const FreeItem& item) const = 0;
  // Refuses changedLocally unless the item is still exactly as it was when `hashed` was taken.
  virtual void confirmUnchanged(const FreeItem& item, const HashedItem& hashed) const = 0;
};

// Whether `path` lies strictly below `root`, by text: no ".." segment, and `root` a leading folder of it.
bool liesInside(const std::string& path, const std::string& root);

class FolderFiles final : public LocalItems {
 public:
  // Hashes the open file; file errors throw std::system_error.
  using Hasher = std::function<std::string(int fd, const std::string& path)>;

  FolderFiles();
  explicit FolderFiles(Hasher hasher) : hasher_(std::move(hasher)) {}

  std::string kind() const override { return "macos_file"; }
  void check(const FreeItem& item, std::optional<int64_t> size, const std::string& root) const override;
  // One descriptor, opened without following a link: its stamp before and after the read must agree.
  HashedItem hash(const FreeItem& item) const override;
  void confirmUnchanged(const FreeItem& item, const HashedItem& hashed) const override;

 private:
  Hasher hasher_;
};

}  // namespace ombrel::library
