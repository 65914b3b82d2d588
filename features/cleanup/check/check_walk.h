#pragma once

// Walking what was dropped on Check files: regular files with their dropped folder, and what was left
// out (system files, links, packages, unreadable entries). Links are never followed, so cycles end at once;
// folders are walked with a stack, never by recursion. Blocking; runs off the UI thread.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/cleanup/check/check_book.h"

namespace ombrel::cleanup {

// A folder the app never enters: a photo library, a catalogue, an application bundle.
bool isPackagePath(std::string_view path);

DroppedFiles walkDropped(const std::vector<std::string>& paths, const std::function<bool()>& stopped);

// A folder with nothing in it but the systems' clutter (.DS_Store, ._ forks, Thumbs.db) and folders
// already known to be empty. Any error answers false.
bool isEmptyFolder(const std::string& folder, const std::set<std::string>& knownEmpty);
// The folders strictly inside their roots that the moved files left empty, deepest first.
std::vector<EmptyFolder> findEmptyFolders(const std::vector<EmptyFolder>& moved);

}  // namespace ombrel::cleanup
