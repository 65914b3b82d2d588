/*
 * Works out what deleting albums would do and words the dialog that asks about it. The chosen
 * albums can be widened to a set of ids, for which the database gives the photos affected and the
 * unfinished uploads. Those results reach the dialog through AlbumDeletionInput; building the
 * dialog reads no database, so its numbers are only as current as that input.
 */
#include "features/albums/flows/album_deletion.h"

#include <map>
#include <set>

#include "core/ui/size_format.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel {

namespace {

using sync::groupedCount;
using sync::db::DbValue;

std::string textOf(const DbValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}
// Null or text gives 0, so a file without a recorded size adds nothing to a total. A real loses
// its fraction.
int64_t intOf(const DbValue& value) {
  if (auto* number = std::get_if<int64_t>(&value)) return *number;
  if (auto* real = std::get_if<double>(&value)) return int64_t(*real);
  return 0;
}

std::vector<DbValue> valuesOf(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

std::string joinedParagraphs(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  return out;
}

}  // namespace

std::vector<std::string> albumDeletionSet(const sync::CollectionTree* tree,
                                          const std::vector<sync::db::CollectionRow>& albums) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& album : albums) {
    // Chosen albums may lie inside one another. If A holds B and both are chosen, B is listed
    // once, where it was first met.
    for (const auto& id : tree ? tree->descendants(album.id()) : std::vector<std::string>{album.id()})
      if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

AlbumContents albumContents(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  AlbumContents contents;
  if (ids.empty()) return contents;
  const std::string in = sync::db::placeholders(ids.size());
  // The inner select finds files with a live membership in the given albums. The outer one returns
  // all live memberships of those files, also outside the set, because these decide whether a
  // photo stays. Trashed files and files with a pair role are left out, so they are in neither
  // count.
  const std::string sql =
      "SELECT m.file_id, m.collection_id, c.kind, f.original_bytes FROM file_collections m JOIN collections "
      "c ON "
      "c.id = m.collection_id JOIN files f ON f.id = m.file_id WHERE m.removed = 0 AND c.deleted_hlc IS NULL "
      "AND "
      "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.pair_role IS NULL AND (f.kind IS NULL OR f.kind "
      "IN "
      "('image', 'video', 'raw')) AND m.file_id IN (SELECT m2.file_id FROM file_collections m2 JOIN "
      "collections "
      "c2 ON c2.id = m2.collection_id WHERE m2.removed = 0 AND c2.deleted_hlc IS NULL AND m2.collection_id "
      "IN (" +
      in + ")) ORDER BY m.rowid";
  const std::set<std::string> deleting(ids.begin(), ids.end());
  struct Facts {
    int64_t bytes = 0;
    bool inOtherAlbum = false;
    bool inOtherFolder = false;
    bool inDeletedFolder = false;
  };
  // The map sorts by file id, so the order of first appearance is kept apart.
  std::vector<std::string> order;
  std::map<std::string, Facts> files;
  db.call([&](sync::db::DbContext& context) {
    for (const auto& row : context.select(sql, valuesOf(ids))) {
      const std::string file = textOf(row.at(0));
      auto [facts, fresh] = files.try_emplace(file);
      if (fresh) order.push_back(file);
      // Assigned, not added: a file has one row per membership, and a 4 MB photo in two deleted
      // albums must count as 4 MB, not 8.
      facts->second.bytes = intOf(row.at(3));
      const bool source = textOf(row.at(2)) == "source";
      if (!deleting.count(textOf(row.at(1)))) {
        (source ? facts->second.inOtherFolder : facts->second.inOtherAlbum) = true;
      } else if (source) {
        facts->second.inDeletedFolder = true;
      }
    }
  });
  for (const auto& file : order) {
    const Facts& facts = files[file];
    // A photo in a deleted ordinary album and in a remaining device folder still counts as left in
    // no album. Had the deleted one been a device folder too, the photo would stay.
    if (facts.inOtherAlbum || (facts.inDeletedFolder && facts.inOtherFolder)) {
      ++contents.stays;
    } else {
      contents.leftInNoAlbum.push_back(file);
      contents.leftBytes += facts.bytes;
    }
  }
  return contents;
}

QueuedUploads queuedUploadTotals(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  // The left join keeps queue rows that belong to no operation; an inner join would drop them from
  // the count.
  const std::string sql =
      "SELECT COUNT(*), COALESCE(SUM(q.size_bytes), 0) FROM upload_queue q LEFT JOIN upload_operations o ON "
      "o.id = "
      "q.operation_id WHERE q.collection_id IN (" +
      sync::db::placeholders(ids.size()) +
      ") AND q.status NOT IN ('done', 'duplicate') AND (q.operation_id IS NULL OR o.cancelled_ms IS NULL)";
  return db.call([&](sync::db::DbContext& context) {
    // An aggregate without GROUP BY returns one row even when nothing matches, so the first row
    // can be read unchecked. COALESCE turns the null sum of that case into 0.
    const auto rows = context.select(sql, valuesOf(ids));
    return QueuedUploads{intOf(rows.at(0).at(0)), intOf(rows.at(0).at(1))};
  });
}

std::string photoCountText(int64_t count) {
  return count == 1 ? "1 photo" : groupedCount(count) + " photos";
}

std::string albumRestoreLabel(int64_t photos) {
  return "Restore " + photoCountText(photos);
}

std::string albumRestoredMessage(int64_t photos) {
  return "Restored " + photoCountText(photos) + ". The album stays deleted.";
}

AlbumDeletionDialog albumDeletionDialog(const AlbumDeletionInput& input) {
  // The letters used below: n chosen albums, h photos left in no album and d their bytes, c photos
  // that stay, a albums inside, e queued uploads and f their bytes, b watched albums.
  const size_t n = input.titles.size();
  const int64_t h = int64_t(input.contents.leftInNoAlbum.size());
  const int64_t c = input.contents.stays;
  const int64_t d = input.contents.leftBytes;
  const int64_t a = input.inside;
  const int64_t e = input.queued.count;
  const int64_t f = input.queued.bytes;
  const int64_t b = input.watched;

  AlbumDeletionDialog dialog;
  dialog.title =
      n == 1 ? "Delete \"" + input.titles.front() + "\"?" : "Delete " + std::to_string(n) + " albums?";
  // Carries its own commas so that it fits between the count and the verb, and is empty when the
  // size is 0.
  const std::string sizeText = d >= 1 ? ", " + formatBytes(d) + "," : "";
  if (e > 0) {
    dialog.notes.push_back((e == 1 ? std::string("1 file") : groupedCount(e) + " files") +
                           " waiting to upload" + (f >= 1 ? ", " + formatBytes(f) + "," : "") + " " +
                           (e == 1 ? "is" : "are") + " not uploaded.");
  }
  if (b > 0) {
    dialog.notes.push_back((b == 1 ? std::string("One album here is a folder")
                                   : std::to_string(b) + " albums here are folders") +
                           " in Watched folders. The next scan that finds a new file there brings it back, "
                           "unless the folder comes "
                           "off that list. Files on this Mac are not touched.");
  }
  const std::string staysLine =
      c == 1 ? "1 stays, it is in another album" : groupedCount(c) + " stay, they are in other albums";
  std::optional<std::string> onlyLine;
  if (input.onlyInLibrary && input.onlyInLibrary->count != 0) {
    const int64_t g = input.onlyInLibrary->count;
    // With h = 5, g = 2 gives "2 of them are" and g = 5 gives "All 5 are"; with both 1 it is "It
    // is".
    const std::string lead = g < h ? groupedCount(g) + " of them " + (g == 1 ? "is" : "are")
                                   : (h != 1 ? "All " + groupedCount(h) + " are" : std::string("It is"));
    onlyLine = lead + " only in your library, gone for good after " +
               std::to_string(input.onlyInLibrary->retentionDays) + " days in the trash";
  }
  const std::string movesUp =
      a == 1 ? "The album inside moves up" : groupedCount(a) + " albums inside move up";
  const std::string deleted =
      a == 1 ? "1 album inside is deleted" : groupedCount(a) + " albums inside are deleted";

  // Without photos to lose or albums inside, both choices would do the same, so the plain
  // confirmation further down is used.
  if (h > 0 || a > 0) {
    AlbumDeletionChoice keep{AlbumDeletion::albumOnly, "", {}, false, true};
    AlbumDeletionChoice remove{AlbumDeletion::withContents, "", {}, true, false};
    // Only albums are at stake here, so the lines speak of them and the only-in-library warning is
    // not shown.
    if (h == 0) {
      keep.title = a == 1 ? "Keep the album inside" : "Keep the albums inside";
      keep.lines = {movesUp};
      remove.title = a == 1 ? "Also delete the album inside" : "Also delete the albums inside";
      remove.lines = {deleted};
      if (c > 0) remove.lines.push_back(staysLine);
      remove.lines.push_back("Albums cannot be restored");
    } else {
      keep.title = "Keep the photos";
      // Keeping concerns all the photos, also those that stay either way: h = 1 and c = 1 gives
      // "They stay", while the delete title below counts h alone.
      keep.lines = {c + h == 1 ? "It stays in the library" : "They stay in the library"};
      if (a > 0) keep.lines.push_back(movesUp);
      remove.title = h == 1 ? "Also delete the photo" : "Also delete the photos";
      remove.lines = {h == 1 ? "1 photo" + sizeText + " goes to the trash"
                             : groupedCount(h) + " photos" + sizeText + " go to the trash"};
      if (a > 0) remove.lines.push_back(deleted);
      if (c > 0) remove.lines.push_back(staysLine);
      remove.lines.push_back(std::string("Photos can be restored, ") +
                             (n == 1 ? "the album cannot" : "the albums cannot"));
      if (onlyLine) remove.lines.push_back(*onlyLine);
    }
    dialog.choices = {keep, remove};
    return dialog;
  }
  std::vector<std::string> paragraphs;
  const std::string owner = n == 1 ? "Its" : "Their";
  if (c == 1) paragraphs.push_back(owner + " photo stays, it is in another album.");
  if (c > 1) paragraphs.push_back(owner + " " + groupedCount(c) + " photos stay, they are in other albums.");
  // h and a are both 0 by now. Waiting uploads also rule out "empty", since their note would
  // contradict it.
  if (c == 0 && e == 0) paragraphs.push_back(n == 1 ? "The album is empty." : "The albums are empty.");
  // The notes are now both in the message and in dialog.notes; showing the two together would
  // repeat them.
  paragraphs.insert(paragraphs.end(), dialog.notes.begin(), dialog.notes.end());
  dialog.confirmMessage = joinedParagraphs(paragraphs);
  return dialog;
}

}  // namespace ombrel
