/*
 * Writes album ids as lines of text and reads them back, refusing the whole payload when one piece
 * breaks a limit.
 */
#include "features/albums/screens/album_drag.h"

namespace ombrel {

std::string encodeAlbumDrag(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out.push_back('\n');
    out += id;
  }
  return out;
}

std::optional<std::vector<std::string>> decodeAlbumDrag(const std::string& data) {
  std::vector<std::string> ids;
  size_t start = 0;
  // With <= a trailing newline gets one more round: "a\n" has size 2, start reaches 2, and the
  // empty piece is refused, as is empty data.
  while (start <= data.size()) {
    const size_t end = std::min(data.find('\n', start), data.size());
    std::string id = data.substr(start, end - start);
    if (id.empty() || id.size() > kMaxAlbumIdLength) return std::nullopt;
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative.
    for (char c : id)
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    ids.push_back(std::move(id));
    if (ids.size() > kMaxDraggedAlbums) return std::nullopt;
    start = end + 1;
  }
  return ids;
}

std::string albumDragLabel(const std::vector<std::string>& titles) {
  if (titles.size() == 1) return titles.front();
  return std::to_string(titles.size()) + " albums";
}

}  // namespace ombrel
