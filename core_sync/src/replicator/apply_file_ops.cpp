/*
 * Applies file ops to the "files" table: adds, new metadata, private flags, trash state and
 * deletion. An applier turns the op's stamp into text, reads the row, and writes a group of
 * columns when that text sorts after the group's own stored stamp. Because ensureFile supplies a
 * bare row, a flag or trash op can land before the add it belongs to. A set deleted_hlc ends this:
 * from then on only a later delete changes the row. Sealed metadata is written first and then
 * handed to openMeta.
 */
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/replicator.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

// Every column of a files row but the id and the tombstone stamp, back to its empty state.
const db::ColumnMap& emptiedFileColumns() {
  // Built on the first call and shared afterwards, so callers copy it before adding columns of
  // their own.
  static const db::ColumnMap columns = [] {
    db::ColumnMap out;
    // Stamps go back to empty text rather than null, the value that loses to every op in
    // rows::later.
    for (const char* text : {"created_hlc", "meta_sealed", "meta_hlc", "favorite_hlc", "archived_hlc",
                             "hidden_hlc", "trash_hlc"})
      out.emplace_back(text, DbValue(std::string()));
    for (const char* nullable :
         {"meta_json", "primary_collection_id", "capture_ms", "tz_offset_min", "content_hash", "mime", "kind",
          "width", "height", "duration_ms", "size_bytes", "file_name", "pair_id", "pair_role", "lat", "lon",
          "capture_source", "edit_json", "trashed_ms"})
      out.emplace_back(nullable, DbValue{});
    for (const char* zero : {"original_bytes", "thumb_s_bytes", "thumb_l_bytes", "file_enc_version",
                             "blob_enc_version", "quarter_turns", "favorite", "archived", "hidden"})
      out.emplace_back(zero, DbValue(int64_t{0}));
    return out;
  }();
  return columns;
}

}  // namespace

bool IndexReplicator::applyFileAdded(db::DbContext& context, const FileAdded& op) {
  const std::string hlc = op.hlc.toString();
  db::FileRow row = rows::ensureFile(context, db_, op.fileId);
  // A tombstone beats an add whatever the stamps are, so a deleted file does not come back.
  if (row.deletedHlc()) return false;
  db::ColumnMap values;
  bool created = false;
  bool metaTaken = false;
  // An empty created_hlc means no add has been applied yet, though the row may exist because of an
  // earlier flag or trash op. A second add finds the stamp set and leaves these columns alone.
  if (row.createdHlc().empty()) {
    created = true;
    values.emplace_back("created_hlc", DbValue(hlc));
    values.emplace_back("primary_collection_id", DbValue(op.collectionId));
    values.emplace_back("original_bytes", DbValue(op.originalBytes));
    values.emplace_back("thumb_s_bytes", DbValue(op.thumbSBytes));
    values.emplace_back("thumb_l_bytes", DbValue(op.thumbLBytes));
    values.emplace_back("file_enc_version", DbValue(op.fileEncVersion));
    values.emplace_back("blob_enc_version", DbValue(op.blobEncVersion));
  }
  // Metadata is judged apart from creation. If an update stamped 7 came before this add stamped 5,
  // the creation columns are filled but the update's metadata stays.
  if (rows::later(hlc, row.metaHlc())) {
    metaTaken = true;
    values.emplace_back("meta_sealed", DbValue(op.meta));
    values.emplace_back("meta_hlc", DbValue(hlc));
    values.emplace_back("meta_json", DbValue{});
  }
  rows::updateFile(context, op.fileId, values);
  // Has to come before openMeta, which opens metadata through the file's memberships and so needs
  // the wrapped key stored here.
  bool member = applyMembershipAdded(context, op.fileId, op.collectionId, op.fileKeyByCollectionKey, hlc);
  // The row still holds what was read before the writes. A null meta_json there means older
  // metadata had not opened, and this op's membership may bring the key for it.
  if (metaTaken || !row.metaJson()) openMeta(context, op.fileId);
  return created || metaTaken || member;
}

bool IndexReplicator::applyMetaUpdated(db::DbContext& context, const FileMetaUpdated& op) {
  const std::string hlc = op.hlc.toString();
  db::FileRow row = rows::ensureFile(context, db_, op.fileId);
  // An equal stamp is not later, so applying the same op twice changes nothing the second time.
  if (row.deletedHlc() || !rows::later(hlc, row.metaHlc())) return false;
  // The derived columns keep their values until the new meta opens and replaces them.
  rows::updateFile(context, op.fileId,
                   {{"meta_sealed", DbValue(op.meta)}, {"meta_json", DbValue{}}, {"meta_hlc", DbValue(hlc)}});
  openMeta(context, op.fileId);
  return true;
}

bool IndexReplicator::applyPrivateFlags(db::DbContext& context, const FilePrivateUpdated& op) {
  const std::string hlc = op.hlc.toString();
  db::FileRow row = rows::ensureFile(context, db_, op.fileId);
  if (row.deletedHlc()) return false;
  db::ColumnMap values;
  // Flags win or lose one by one. With favorite stamped 5 and hidden stamped 9, an op stamped 7
  // that carries both writes favorite only. A flag the op leaves out keeps its value and its
  // stamp.
  auto take = [&](const std::optional<bool>& flag, const char* column, const std::string& stamp,
                  const char* stampColumn) {
    if (!flag || !rows::later(hlc, stamp)) return;
    values.emplace_back(column, DbValue(int64_t{*flag}));
    values.emplace_back(stampColumn, DbValue(hlc));
  };
  take(op.favorite, "favorite", row.favoriteHlc(), "favorite_hlc");
  take(op.archived, "archived", row.archivedHlc(), "archived_hlc");
  take(op.hidden, "hidden", row.hiddenHlc(), "hidden_hlc");
  if (values.empty()) return false;
  rows::updateFile(context, op.fileId, values);
  return true;
}

bool IndexReplicator::applyTrashState(db::DbContext& context, const std::string& fileId, const Hlc& hlc,
                                      bool trashed) {
  db::FileRow row = rows::ensureFile(context, db_, fileId);
  KnownTrashState state{row.deletedHlc().has_value(), row.trashHlc()};
  return applyTrashState(context, fileId, hlc, trashed, state);
}

// Decides from the given state alone, without reading or creating the row. The state must describe
// an existing row, as the UPDATE matches nothing for a missing id.
bool IndexReplicator::applyTrashState(db::DbContext& context, const std::string& fileId, const Hlc& hlc,
                                      bool trashed, KnownTrashState& state) {
  std::string text = hlc.toString();
  if (state.deleted || !rows::later(text, state.trashHlc)) return false;
  // The time the op was written on its device, so every device shows the same trash date.
  rows::updateFile(
      context, fileId,
      {{"trashed_ms", trashed ? DbValue(hlc.wallMs()) : DbValue{}}, {"trash_hlc", DbValue(text)}});
  // Lets the next trash op on this file compare with the new stamp without a read. The text is
  // moved only after the write has used it.
  state.trashHlc = std::move(text);
  return true;
}

bool IndexReplicator::applyFileDeleted(db::DbContext& context, const FileDeleted& op) {
  const std::string hlc = op.hlc.toString();
  // Looked up without ensureFile, because a missing row is inserted directly as a tombstone. Ops
  // for this file that arrive afterwards find it and stop.
  auto row = rows::fileById(context, db_, op.fileId);
  if (!row) {
    context.execute("INSERT INTO \"files\" (\"id\", \"deleted_hlc\") VALUES (?, ?)",
                    {DbValue(op.fileId), DbValue(hlc)});
  } else {
    // The tombstone ends on the highest stamp in either order: 5 then 8 stores 8, and 8 then 5
    // keeps 8. A first delete is not compared with the row's other stamps.
    if (row->deletedHlc() && !rows::later(hlc, *row->deletedHlc())) return false;
    db::ColumnMap values = emptiedFileColumns();
    values.emplace_back("deleted_hlc", DbValue(hlc));
    rows::updateFile(context, op.fileId, values);
  }
  // Memberships can arrive before any files row exists; they go with the file either way, or the order of
  // arrival would decide whether a deleted file keeps them.
  context.execute("DELETE FROM \"file_collections\" WHERE \"file_id\" = ?", {DbValue(op.fileId)});
  return true;
}

}  // namespace ombrel::sync
