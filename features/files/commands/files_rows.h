#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "features/files/index/files_index.h"

namespace ombrel::files {

// The rows the Files screen lists, by key.
struct FolderRowItem {
  FilesFolder folder;
  std::optional<std::string> path;  // in search results
  bool operator==(const FolderRowItem&) const = default;
};
struct PlainRowItem {
  PlainFileRow file;
  FolderKey listedIn;
  std::optional<std::string> path;
  bool operator==(const PlainRowItem&) const = default;
};
struct WaitingRowItem {
  WaitingPlainFile file;
  bool operator==(const WaitingRowItem&) const = default;
};
struct WaitingCountItem {
  int64_t count = 0;
  int64_t bytes = 0;
  int64_t failed = 0;
  bool operator==(const WaitingCountItem&) const = default;
};
using FilesRow = std::variant<FolderRowItem, PlainRowItem, WaitingRowItem, WaitingCountItem>;
using FilesRows = std::map<std::string, FilesRow>;

}  // namespace ombrel::files
