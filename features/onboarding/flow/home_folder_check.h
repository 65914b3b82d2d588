#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_storage/src/common/object_store.h"

namespace ombrel {

// Whether a folder can become the library's home: joining needs a library there, creating needs a folder
// with nothing but a library or the app's own test files. None when it fits, else the text to show.
// Blocking: runs on a worker.
std::optional<std::string> checkHomeFolder(storage::ObjectStore& store, bool joining,
                                           std::string_view folderWord);

}  // namespace ombrel
