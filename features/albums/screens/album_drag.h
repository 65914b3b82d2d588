#pragma once

// Albums dragged inside the window (onto another album, to move them there): a private MIME type that
// carries their ids.

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

inline constexpr char kAlbumDragMime[] = "application/x-ombrel-albums";
// Limits on what a drop accepts, so a damaged payload cannot make the app hold much.
inline constexpr size_t kMaxDraggedAlbums = 10'000;
inline constexpr size_t kMaxAlbumIdLength = 256;

// One id a line.
std::string encodeAlbumDrag(const std::vector<std::string>& ids);
// None for anything that is not a list of ids within the limits.
std::optional<std::vector<std::string>> decodeAlbumDrag(const std::string& data);

// The drag's label: the single album's title, else the number and " albums".
std::string albumDragLabel(const std::vector<std::string>& titles);

}  // namespace ombrel
