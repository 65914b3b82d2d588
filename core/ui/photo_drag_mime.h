#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// The private MIME type of photos dragged inside the app (from a grid to an album row, say).
inline constexpr char kPhotoDragMime[] = "application/x-ombrel-photos";

// A drag's photos: their file ids in selection order and the key of the grid's scope they came from.
struct PhotoDragPayload {
  std::vector<std::string> ids;
  std::string scopeKey;
  bool operator==(const PhotoDragPayload&) const = default;
};

// Limits on what a drop accepts, so a hostile or damaged payload cannot make the app hold much.
inline constexpr size_t kMaxDragIds = 200'000;
inline constexpr size_t kMaxDragIdLength = 256;

QByteArray encodePhotoDrag(const PhotoDragPayload& payload);
// None for anything that is not a well-formed payload within the limits.
std::optional<PhotoDragPayload> decodePhotoDrag(const QByteArray& data);

}  // namespace ombrel
