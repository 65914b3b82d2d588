#pragma once

// Where the library keeps the file a checked file matches: a photo with its albums, or a plain file in a
// folder of the Files area.

#include <optional>
#include <string>
#include <vector>

namespace ombrel::sync::db {
class LibraryDb;
}

namespace ombrel::cleanup {

struct LibraryPlace {
  bool isMedia = true;
  std::string name;
  std::vector<std::string> albums;
  std::optional<std::string> folderId;
  bool operator==(const LibraryPlace&) const = default;
};

// A kind of none, "image", "video" or "raw" is media; anything else a plain file.
bool isMediaKindName(const std::optional<std::string>& kind);
// The albums joined, else "Files" for a plain file, else nothing.
std::string placeText(const LibraryPlace& place);
// None when the index holds no such file. Blocking.
std::optional<LibraryPlace> libraryPlaceOf(sync::db::LibraryDb& db, const std::string& fileId);

}  // namespace ombrel::cleanup
