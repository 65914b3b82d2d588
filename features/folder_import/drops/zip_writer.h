#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::folder_import {

// One file to pack: its absolute path and its folder relative to the packed folder ("." for the top).
struct ZipSource {
  std::string path;
  std::string relativeDir;
};

struct ZipFailure {
  std::string path;
  std::string message;
  std::optional<int> error;
  bool operator==(const ZipFailure&) const = default;
};

struct ZipResult {
  int64_t entries = 0;
  std::vector<ZipFailure> failures;
  // A failure of the archive itself, which stopped it.
  std::optional<std::string> error;
  std::optional<int> errorNumber;
};

// One part of an entry name: slashes, backslashes, control and direction characters become "_", and so
// does a part that is empty or only dots. Bytes that are not UTF-8 become U+FFFD first.
std::string safeNameSegment(std::string_view segment);
// "<folder>/<dirs...>/<name>", every part safe.
std::string zipEntryName(std::string_view folderName, std::string_view relativeDir,
                         std::string_view baseName);
// The name, or with " (2)", " (3)", ... before the last part's extension until it is unused; taken.
std::string uniqueEntryName(const std::string& name, std::set<std::string>& used);
// The archive's file name for a folder: the safe name cut to 200 UTF-8 bytes, then ".zip".
std::string zipNameFor(std::string_view folderName);

// Packs the sources into one ZIP archive at `tempPath` (Zip64 where needed, UTF-8 names, sorted entries,
// no data descriptors). A file that cannot be read is cut back out and becomes a failure; a failure to
// write the archive ends the run with `error`. `onProgress(files, bytes)` at most every 200 ms and at the
// end; `stop` is checked per MiB and between files. Throws std::system_error when `tempPath` cannot be made.
ZipResult writeZip(std::string_view folderName, const std::function<void(int64_t, int64_t)>& onProgress,
                   const std::vector<ZipSource>& sources, const std::string& tempPath,
                   const std::function<bool()>& stop = {});

}  // namespace ombrel::folder_import
