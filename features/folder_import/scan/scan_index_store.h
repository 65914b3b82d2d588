#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::folder_import {

// Path relative to the folder root ("/" separated) to the file's signature.
using ScanIndex = std::unordered_map<std::string, std::string>;

// "<size>:<modified ms>": enough to tell an unchanged file without reading it.
std::string fileSignature(int64_t sizeBytes, int64_t modifiedMs);

// The folder of a relative path: "." for the root's own files.
std::string_view relativeDirOf(std::string_view relativePath);

// Where the scan indexes live in the support folder, and where earlier versions kept them.
inline constexpr const char* kScanIndexFolder = "folder_scan_index";
inline constexpr const char* kOldScanIndexFolder = "macos_scan_index";

// Earlier versions' name of a file or folder of the support folder: moved to its new name when only the old
// one is there, contents and all. A failed move is logged and leaves the old one where it was.
void moveToNewName(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);

// The scan index of each folder. A folder's index is kept in parts, one JSON object per subfolder holding
// the entries of that subfolder's own files, in `<support>/folder_scan_index/<id>/`, with `dirs.json` naming
// the part of each subfolder; so a scan of a few subfolders reads and writes only theirs. An index kept whole
// in `<id>.json`, as earlier versions wrote it, is still read, and is split into parts at the first write.
class ScanIndexStore {
 public:
  // Takes over the indexes of an earlier version's folder first.
  explicit ScanIndexStore(std::filesystem::path supportDir);

  // The stored index; a missing, unreadable or malformed file reads as empty, entries that are not text are
  // dropped.
  ScanIndex read(const std::string& folderId) const;
  // Only the entries of the subfolders `wanted` accepts (by relative folder, "." for the root).
  ScanIndex read(const std::string& folderId, const std::function<bool(std::string_view dir)>& wanted) const;
  // Replaces the whole stored index.
  void write(const std::string& folderId, const ScanIndex& index) const;
  // Replaces the entries of the subfolders `dirs` with those of `index` that lie directly in them; a
  // subfolder left without entries is forgotten. Other subfolders are kept as stored. Each part goes through
  // a flushed temporary file. Paths that are not UTF-8 cannot be kept in JSON and are left out: their files
  // are decided again next time. Errors throw std::system_error.
  void update(const std::string& folderId, const ScanIndex& index, const std::set<std::string>& dirs) const;
  // Keeps an index whose keys are no paths (a Photos item's id) as one JSON object in `<id>.json`, through a
  // flushed temporary file; its entries are never split by folder. Keys that are not UTF-8 are left out.
  // read() gives it back. Errors throw std::system_error.
  void writeSingle(const std::string& id, const ScanIndex& index) const;
  // Whether anything is stored for the folder.
  bool exists(const std::string& folderId) const;
  // Forgets the folder's index; errors are ignored.
  void remove(const std::string& folderId) const;

  // Where earlier versions kept the folder's whole index.
  std::filesystem::path fileOf(const std::string& folderId) const;
  // Where the folder's parts are kept.
  std::filesystem::path dirOf(const std::string& folderId) const;

 private:
  using Parts = std::map<std::string, std::string>;  // relative folder to its part's file name
  std::optional<Parts> readParts(const std::string& folderId) const;
  void writeWhole(const std::string& folderId, const ScanIndex& index, const Parts& before) const;

  std::filesystem::path dir_;
};

}  // namespace ombrel::folder_import
