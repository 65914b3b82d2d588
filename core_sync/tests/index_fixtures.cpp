/*
 * Builds index files for the database tests, among them files shaped like those of earlier schema
 * versions. An old file starts as the current schema made by LibraryDb, from which the later
 * additions are taken away, newest first, before the old version number is written. A new schema
 * step therefore needs its undo step here as well, or the built file would already hold what the
 * upgrade is meant to add. schemaShape turns a schema into a set of strings, so two files can be
 * compared without regard to order.
 */
#include "core_sync/tests/index_fixtures.h"

#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::sync::db::fixtures {

std::shared_ptr<const IndexKey> testKey(uint8_t fill) {
  // Equal fills give equal keys, so a test can reopen its file; another fill gives a well-formed
  // key that does not fit.
  return IndexKey::fromBytes(Bytes(32, fill));
}

std::unique_ptr<Connection> openRaw(const std::filesystem::path& path,
                                    const std::shared_ptr<const IndexKey>& key) {
  auto connection = std::make_unique<Connection>(path.string(), Connection::Mode::readWriteCreate);
  // The hook runs before the connection is handed out, because an encrypted file cannot be read
  // until its key is set.
  indexOpenHook(key)(*connection);
  return connection;
}

namespace {

// SQLite drops one column per statement and refuses a column that an index still uses. Steps that
// remove both therefore drop the index first.
void dropColumns(Connection& c, const char* table, std::initializer_list<const char*> columns) {
  for (const char* column : columns) {
    c.execScript((std::string("ALTER TABLE ") + table + " DROP COLUMN " + column).c_str());
  }
}

}  // namespace

void buildIndexAtVersion(const std::filesystem::path& path, int version,
                         const std::shared_ptr<const IndexKey>& key) {
  {
    // The scope closes LibraryDb before the raw connection starts to take the schema apart.
    LibraryDb db(path.string(), indexOpenHook(key));
    db.call([](DbContext&) {});
  }
  auto connection = openRaw(path, key);
  Connection& c = *connection;
  auto run = [&](const char* sql) { c.execScript(sql); };
  // Each condition names the version that added something, and the block undoes it. Version 25,
  // for example, goes through the blocks for 30, 29, 28, 27 and 26 and skips the rest. Keep the
  // blocks in descending order, since later versions built on tables that earlier ones added.
  if (version < 30) run("DROP INDEX ml_text_two_character_bodies");
  if (version < 29) run("DROP INDEX files_zones");
  if (version < 28) {
    for (const char* table : {"files", "file_stores", "file_collections"})
      for (const char* change : {"insert", "delete", "update"})
        run(("DROP TRIGGER " + std::string(table) + "_counts_" + change).c_str());
    run("DROP TABLE store_counts; DROP TABLE collection_counts; DROP TABLE shared_members");
  }
  if (version < 27) {
    run("DROP INDEX files_filters");
    // An older form of the filter index, which the version-27 step replaces.
    if (version >= 24) run("CREATE INDEX files_filters ON files (capture_ms DESC, id ASC)");
  }
  if (version < 26) {
    run("DROP TABLE device_revocations");
    dropColumns(c, "devices", {"refused_batches", "refused_records"});
  }
  if (version < 25)
    dropColumns(c, "devices", {"sign_key", "signed_from_seq", "signed_since", "first_seen_ms"});
  if (version < 23) run("DROP TABLE leaving_copies");
  if (version < 22) {
    run("DROP TABLE deleted_contents");
    dropColumns(c, "source_items", {"left_out"});
  }
  if (version < 21) run("DROP TABLE file_stores; DROP TABLE placement_rules");
  if (version < 20) {
    run("DROP INDEX files_edited");
    dropColumns(c, "files", {"edit_json"});
  }
  if (version < 19) run("DROP TABLE ml_clip");
  if (version < 18) run("DROP INDEX files_unopened");
  if (version < 17) {
    run("DROP TRIGGER ml_text_fts_insert; DROP TRIGGER ml_text_fts_delete; DROP TABLE ml_text_fts; "
        "DROP TABLE ml_text");
  }
  if (version < 16) run("DROP TABLE restore_jobs; DROP TABLE restore_items");
  if (version < 15) {
    run("DROP TABLE upload_operations; DROP INDEX upload_queue_status; DROP INDEX upload_queue_source; "
        "DROP INDEX upload_queue_collection; DROP INDEX upload_queue_operation");
    dropColumns(c, "upload_queue", {"operation_id"});
    // Two of the dropped indexes come back with the columns listed here; those on collection and
    // operation stay away.
    run("CREATE INDEX upload_queue_status ON upload_queue (status, id, size_bytes); "
        "CREATE INDEX upload_queue_source ON upload_queue (source_kind, source_id, status)");
  }
  if (version < 14) run("DROP INDEX upload_queue_unprepared; DROP INDEX upload_queue_parts");
  if (version < 13) run("DROP TABLE thumb_pack_entries; DROP TABLE thumb_pack_indexes");
  if (version < 12) run("DROP INDEX files_grid");
  if (version < 11) run("DROP TABLE near_hashes; DROP TABLE near_dismissals");
  if (version < 10) {
    run("DROP INDEX files_capture_source; DROP INDEX files_quarter_turns");
    dropColumns(c, "files", {"capture_source", "quarter_turns"});
  }
  if (version < 9) dropColumns(c, "collections", {"cover_file_id", "cover_hlc"});
  // Equal to 7, not below some later version: the next block drops persons altogether for versions
  // under 7, so only a version 7 file has the table without these columns.
  if (version == 7) dropColumns(c, "persons", {"cover_face_id", "cover_hlc"});
  if (version < 7) {
    run("DROP TABLE faces; DROP TABLE face_scans; DROP TABLE ml_shards; DROP TABLE persons; "
        "DROP TABLE face_assignments");
  }
  if (version < 6) {
    run("DROP INDEX files_lat_lon");
    dropColumns(c, "files", {"lat", "lon"});
  }
  if (version < 5) {
    dropColumns(c, "upload_queue",
                {"prepared_ms", "capture_ms", "tz_offset_min", "width", "height", "media_kind", "duration_ms",
                 "mime", "capture_source", "preview_hidden"});
  }
  if (version < 4) {
    run("DROP INDEX files_pair_id");
    dropColumns(c, "files", {"pair_id", "pair_role"});
  }
  if (version < 3) dropColumns(c, "collections", {"parent_id", "parent_hlc"});
  if (version < 2) run("DROP TABLE library_settings");
  c.execScript(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

std::set<std::string> schemaShape(Connection& connection) {
  std::set<std::string> shape;
  for (const auto& row : connection.query(
           "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    std::string type = convertText(row.at(0));
    std::string name = convertText(row.at(1));
    if (type == "table") {
      // The SQL of a table is left out, because ALTER TABLE rewrites it and a table that grew
      // would differ from one created whole.
      shape.insert("table " + name);
      for (const auto& column : connection.query(
               "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {DbValue(name)})) {
        // A nullable TEXT column note without a default in table t becomes: column
        // t|note|TEXT|0|null|0.
        std::string text = "column " + name;
        for (size_t i = 0; i < column.size(); ++i) {
          text += "|" + (isNull(column.at(i)) ? std::string("null") : convertText(column.at(i)));
        }
        shape.insert(text);
      }
    } else {
      shape.insert(type + " " + name + " " +
                   (isNull(row.at(2)) ? std::string("null") : convertText(row.at(2))));
    }
  }
  return shape;
}

}  // namespace ombrel::sync::db::fixtures
