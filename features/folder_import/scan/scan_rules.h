#pragma once

#include <string>
#include <string_view>

namespace ombrel::folder_import {

// What a folder feeds: photos and videos for the library, or plain files for the Files area.
enum class FolderContent { photos, files };

// ASCII letters lower-cased; other bytes (UTF-8 included) kept.
std::string lowerAscii(std::string_view text);

// The upload source kind of a folder's files.
std::string sourceKindFor(FolderContent content);

// Names a walk never yields or enters.
bool isSystemName(std::string_view lowerName);
bool hasPackageExtension(std::string_view name);
bool isGeneratedFolderName(std::string_view name);
// An entry of a files folder that is skipped by name alone.
bool isFilesFolderClutter(std::string_view name);
// True when a photo folder takes a file of this name (image, video or raw by its name).
bool isMediaName(std::string_view name);

// True when every part of a path relative to the folder root passes the folder's name rules; ".." never
// does. With `isFile`, the last part is the file itself and is not tested for a package extension.
bool isReachableName(std::string_view relativePath, bool filesFolder, bool isFile = false);

// The collection kind of a folder of the scan ("." is the root).
std::string collectionKindFor(FolderContent content, bool oneTime, std::string_view relativeDir);

// The key under which a folder's collection is remembered ("sourceCollection:<key>").
std::string sourceKeyFor(FolderContent content, bool oneTime, std::string_view folderId,
                         std::string_view folderPath, std::string_view relativeDir);

}  // namespace ombrel::folder_import
