/*
 * Looks up a file id in the library database and describes where that file is kept. libraryPlaceOf
 * runs both queries inside one db.call, the first for kind and name, the second for collections,
 * with isMediaKindName deciding the media flag; placeText turns the finished place into text.
 */
#include "features/cleanup/check/library_place.h"

#include "core_sync/src/db/library_db.h"

namespace ombrel::cleanup {

using sync::db::DbValue;

bool isMediaKindName(const std::optional<std::string>& kind) {
  return !kind || *kind == "image" || *kind == "video" || *kind == "raw";
}

std::string placeText(const LibraryPlace& place) {
  std::string text;
  for (const auto& album : place.albums)
    text += (text.empty() ? "" : ", ") + album;
  if (text.empty() && !place.isMedia) text = "Files";
  return text;
}

std::optional<LibraryPlace> libraryPlaceOf(sync::db::LibraryDb& db, const std::string& fileId) {
  return db.call([&](sync::db::DbContext& context) -> std::optional<LibraryPlace> {
    std::optional<LibraryPlace> place;
    context.eachRow("SELECT kind, file_name FROM files WHERE id = ?", {DbValue(fileId)},
                    [&](const sync::db::RowView& row) {
                      place.emplace();
                      place->isMedia = isMediaKindName(
                          row.isNull(0) ? std::nullopt : std::optional<std::string>(row.text(0)));
                      if (!row.isNull(1)) place->name = std::string(row.text(1));
                    });
    // Without a files row the callback never ran, and the empty optional is the answer.
    if (!place) return place;
    context.eachRow(
        "SELECT c.id, c.kind, c.name FROM file_collections fc JOIN collections c ON c.id = fc.collection_id "
        "WHERE fc.file_id = ? AND fc.removed = 0 AND c.deleted_hlc IS NULL ORDER BY c.name",
        {DbValue(fileId)}, [&](const sync::db::RowView& row) {
          const std::string_view kind = row.text(1);
          if (kind == "file_folder") {
            // Rows arrive by collection name, so of several folders the first by name is kept.
            if (!place->folderId) place->folderId = std::string(row.text(0));
          } else if (kind != "file_root" && !row.isNull(2) && !row.text(2).empty()) {
            place->albums.push_back(std::string(row.text(2)));
          }
        });
    return place;
  });
}

}  // namespace ombrel::cleanup
