/*
 * Answers two questions from names and paths passed in: what a folder scan skips, and under which
 * kinds and keys its results are kept. The name tests compare whole names or extensions with fixed
 * tables, and isReachableName applies them to each part of a relative path. No function keeps
 * state, so they can be called in any order.
 */
#include "features/folder_import/scan/scan_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core_media/src/media_kind.h"

namespace ombrel::folder_import {
namespace {

// Entries must be in lower case: isSystemName compares exactly and leaves the lowering to its
// caller.
constexpr std::array<std::string_view, 12> kSystemNames{".ds_store",
                                                        ".appledouble",
                                                        ".lsoverride",
                                                        ".apdisk",
                                                        ".volumeicon.icns",
                                                        ".trashes",
                                                        ".spotlight-v100",
                                                        ".fseventsd",
                                                        ".temporaryitems",
                                                        ".documentrevisions-v100",
                                                        ".pkinstallsandboxmanager",
                                                        ".pkinstallsandboxmanager-systemsoftware"};
constexpr std::array<std::string_view, 7> kForeignClutter{
    "thumbs.db", "ehthumbs.db", "desktop.ini", "icon\r", "$recycle.bin", "system volume information",
    "__macosx"};
// Lower case with the leading dot, the form hasPackageExtension cuts from a name.
constexpr std::array<std::string_view, 9> kPackageExtensions{".photoslibrary", ".lrcat",     ".lrdata",
                                                             ".lrlibrary",     ".app",       ".bundle",
                                                             ".framework",     ".fcpbundle", ".aplibrary"};
// Compared without lowering, so "Pods" matches and "pods" does not.
constexpr std::array<std::string_view, 10> kGeneratedFolders{
    "node_modules", "__pycache__", ".venv",   "venv", "build",
    "dist",         "target",      ".gradle", "Pods", "DerivedData"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string sourceKindFor(FolderContent content) {
  return content == FolderContent::files ? "folder_file" : "macos_file";
}

bool isSystemName(std::string_view lowerName) {
  return contains(kSystemNames, lowerName) || contains(kForeignClutter, lowerName);
}

// Tests only what follows the last dot: "Old.PhotosLibrary" is a package, "Old.photoslibrary.zip"
// is not. A name that is nothing but an extension, such as ".app", counts too.
bool hasPackageExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return contains(kPackageExtensions, lowerAscii(name.substr(dot)));
}

bool isGeneratedFolderName(std::string_view name) {
  return contains(kGeneratedFolders, name);
}

bool isFilesFolderClutter(std::string_view name) {
  if (name.starts_with("._")) return true;
  std::string low = lowerAscii(name);
  return low.starts_with(".com.apple.timemachine.") || isSystemName(low);
}

bool isMediaName(std::string_view name) {
  auto kind = media::mediaKindOf(media::mimeTypeFor(std::nullopt, name));
  return kind == media::MediaKind::image || kind == media::MediaKind::video || kind == media::MediaKind::raw;
}

// Walks the parts between slashes and stops at the first one refused. Empty parts and "." are
// passed over, so "", "." and "a//b" cause no refusal by themselves.
bool isReachableName(std::string_view relativePath, bool filesFolder, bool isFile) {
  size_t start = 0;
  while (start <= relativePath.size()) {
    size_t slash = relativePath.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view part = relativePath.substr(start, last ? std::string_view::npos : slash - start);
    // Past the last part, start goes beyond the size to end the loop: for "a/b" it runs 0, 2, 4.
    start = last ? relativePath.size() + 1 : slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    // A photo folder refuses every dot name, a files folder only clutter: ".config/x" is reachable
    // in the second but not in the first.
    if (filesFolder ? isFilesFolderClutter(part) : part.starts_with(".")) return false;
    if (isFile && last) continue;
    if (hasPackageExtension(part)) return false;
  }
  return true;
}

std::string collectionKindFor(FolderContent content, bool oneTime, std::string_view relativeDir) {
  if (content == FolderContent::files) return "file_folder";
  // Only the root of a standing folder is a "source"; its subfolders, and every folder of a
  // one-time import, are albums.
  return !oneTime && relativeDir == "." ? "source" : "album";
}

// A standing folder is keyed by its id, so its keys do not depend on its path; a one-time import
// is keyed by the path. Files folder "7" with "Trip/Day1" gives "filesFolder:7/Trip/Day1", and its
// root gives "filesFolder:7".
std::string sourceKeyFor(FolderContent content, bool oneTime, std::string_view folderId,
                         std::string_view folderPath, std::string_view relativeDir) {
  std::string tail = relativeDir == "." || relativeDir.empty() ? "" : "/" + std::string(relativeDir);
  bool files = content == FolderContent::files;
  if (oneTime) return (files ? "files:" : "drop:") + std::string(folderPath) + tail;
  return (files ? "filesFolder:" : "macos:") + std::string(folderId) + tail;
}

}  // namespace ombrel::folder_import
