/*
 * Looks for the key bundle first, since finding it settles both cases; only without it do joining
 * and creating part ways.
 */
#include "features/onboarding/flow/home_folder_check.h"

namespace ombrel {

std::optional<std::string> checkHomeFolder(storage::ObjectStore& store, bool joining,
                                           std::string_view folderWord) {
  const std::string word(folderWord);
  if (store.head("keys/bundle.v1")) return std::nullopt;
  if (joining)
    return "No library found in this " + word + ". Check that it is the one your first device uses.";
  storage::ListOptions options;
  options.maxKeys = 20;
  for (const storage::ObjectInfo& object : store.list("", options).objects) {
    // A key such as "photos/a.jpg" refuses the folder, while "probe/x" is passed over.
    if (!object.key.starts_with("probe/") && !object.key.starts_with("_mirror/")) {
      return "This " + word + " holds other files and no library. Use an empty one.";
    }
  }
  return std::nullopt;
}

}  // namespace ombrel
