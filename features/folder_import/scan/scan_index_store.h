#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace ombrel::folder_import {

// Path relative to the folder root ("/" separated) to the file's signature.
using ScanIndex = std::unordered_map<std::string, std::string>;

// "<size>:<modified ms>": enough to tell an unchanged file without reading it.
std::string fileSignature(int64_t sizeBytes, int64_t modifiedMs);

// The scan index of each folder, one JSON object per folder in `<support>/macos_scan_index/<id>.json`.
class ScanIndexStore {
 public:
  explicit ScanIndexStore(std::filesystem::path supportDir);

  // The stored index; a missing, unreadable or malformed file reads as empty, entries that are not text are
  // dropped.
  ScanIndex read(const std::string& folderId) const;
  // Replaces the stored index through a flushed temporary file. Paths that are not UTF-8 cannot be kept in
  // JSON and are left out: their files are decided again next time. Errors throw std::system_error.
  void write(const std::string& folderId, const ScanIndex& index) const;

  std::filesystem::path fileOf(const std::string& folderId) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace ombrel::folder_import
