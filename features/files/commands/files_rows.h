#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/files/index/files_index.h"

namespace ombrel::files {

// The rows the Files screen lists. Folder and file rows point into the index of the listing that holds
// them, so a listing of thousands of matches copies no name; waiting rows are at most 50 and held whole.
struct FolderRowItem {
  const FilesFolder* folder = nullptr;
  const std::string* path = nullptr;  // in search results
  bool operator==(const FolderRowItem&) const = default;
};
struct PlainRowItem {
  const PlainFileRow* file = nullptr;
  const FolderKey* listedIn = nullptr;  // the folder it is listed under; never null
  const std::string* path = nullptr;    // in search results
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

// "dir:" + folder id, "queue:" + queue row id, a plain file's id, "queue" for the summary row.
std::string keyOf(const FilesRow& row);

// What one folder (or one search) lists, in display order, with the summary row in front when there is
// one. It holds the index its rows point into, so a new index can replace the screen's at any time.
class FilesListing {
 public:
  FilesListing() = default;
  explicit FilesListing(FilesIndexPtr index) : index_(std::move(index)) {}

  // The summary row goes first, and only once.
  void add(FilesRow row);
  void reserve(size_t rows) { shown_.reserve(rows); }

  const FilesIndexPtr& index() const { return index_; }
  const std::vector<FilesRow>& shown() const { return shown_; }
  int leading() const { return leading_; }

  // The selectable rows, all but the summary, by their place.
  size_t size() const { return shown_.size() - static_cast<size_t>(leading_); }
  bool empty() const { return size() == 0; }
  const FilesRow& at(size_t i) const { return shown_[static_cast<size_t>(leading_) + i]; }
  std::string keyAt(size_t i) const { return keyOf(at(i)); }
  // The selectable row of a key, or none.
  const FilesRow* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The keys of the selectable rows in order. Only a range, select-all or a lookup needs them, so they
  // are made then, not for every keystroke of a search.
  const std::vector<std::string>& keys() const;

 private:
  FilesIndexPtr index_;
  std::vector<FilesRow> shown_;
  int leading_ = 0;
  mutable std::optional<std::vector<std::string>> keys_;
  // The places of `keys_`, sorted by key.
  mutable std::optional<std::vector<uint32_t>> byKey_;
};

}  // namespace ombrel::files
