/*
 * Pins the exact SQL, the validation and the value behaviour of the library index's schema
 * classes. The schema tests build a LibraryTables over a bare address, as rendering statements
 * needs no open database, and compare its output with literals kept here. The integrity tests hand
 * companions, whose slots can be absent, null or set, to a table's checkIntegrity and read the
 * ordered report it returns. The row and companion tests cover equality, hashing, text form, JSON,
 * column maps and copying. The shared data is constant, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "core_sync/src/db/library_db_g.h"

namespace ombrel::sync::db {
namespace {

// Only the address of this object matters: LibraryTables takes a pointer, and table equality
// depends on which database that pointer names.
const int kDatabase = 0;
// Holds the same value as kDatabase on purpose. Two distinct objects have distinct addresses, so a
// comparison that looked at the value instead of the pointer would wrongly find the databases
// equal.
const int kOtherDatabase = 0;

// Pairs a table's SQL name with its full creation statement. The order of the array is part of the
// expectation, because entries are matched to allTables() by position.
struct DdlCase {
  const char* table;
  const char* statement;
};

// The table statements of a new index, written out in full.
const DdlCase kDdl[] = {
    {"files",
     "CREATE TABLE IF NOT EXISTS \"files\" (\"id\" TEXT NOT NULL, \"created_hlc\" TEXT NOT NULL DEFAULT '', "
     "\"meta_sealed\" TEXT NOT NULL DEFAULT '', \"meta_json\" TEXT NULL, \"meta_hlc\" TEXT NOT NULL DEFAULT "
     "'', \"primary_collection_id\" TEXT NULL, \"original_bytes\" INTEGER NOT NULL DEFAULT 0, "
     "\"thumb_s_bytes\" INTEGER NOT NULL DEFAULT 0, \"thumb_l_bytes\" INTEGER NOT NULL DEFAULT 0, "
     "\"file_enc_version\" INTEGER NOT NULL DEFAULT 0, \"blob_enc_version\" INTEGER NOT NULL DEFAULT 0, "
     "\"capture_ms\" INTEGER NULL, \"tz_offset_min\" INTEGER NULL, \"content_hash\" TEXT NULL, \"mime\" TEXT "
     "NULL, \"kind\" TEXT NULL, \"width\" INTEGER NULL, \"height\" INTEGER NULL, \"duration_ms\" INTEGER "
     "NULL, \"size_bytes\" INTEGER NULL, \"file_name\" TEXT NULL, \"pair_id\" TEXT NULL, \"pair_role\" TEXT "
     "NULL, \"lat\" REAL NULL, \"lon\" REAL NULL, \"capture_source\" TEXT NULL, \"quarter_turns\" INTEGER "
     "NOT NULL DEFAULT 0, \"edit_json\" TEXT NULL, \"favorite\" INTEGER NOT NULL DEFAULT 0 CHECK "
     "(\"favorite\" IN (0, 1)), \"favorite_hlc\" TEXT NOT NULL DEFAULT '', \"archived\" INTEGER NOT NULL "
     "DEFAULT 0 CHECK (\"archived\" IN (0, 1)), \"archived_hlc\" TEXT NOT NULL DEFAULT '', \"hidden\" "
     "INTEGER NOT NULL DEFAULT 0 CHECK (\"hidden\" IN (0, 1)), \"hidden_hlc\" TEXT NOT NULL DEFAULT '', "
     "\"trashed_ms\" INTEGER NULL, \"trash_hlc\" TEXT NOT NULL DEFAULT '', \"deleted_hlc\" TEXT NULL, "
     "PRIMARY KEY (\"id\"));"},
    {"collections",
     "CREATE TABLE IF NOT EXISTS \"collections\" (\"id\" TEXT NOT NULL, \"kind\" TEXT NOT NULL DEFAULT '', "
     "\"key_wrapped_json\" TEXT NOT NULL DEFAULT '', \"name_sealed\" TEXT NOT NULL DEFAULT '', \"name\" TEXT "
     "NULL, \"name_hlc\" TEXT NOT NULL DEFAULT '', \"source_device_id\" TEXT NULL, \"created_hlc\" TEXT NOT "
     "NULL DEFAULT '', \"deleted_hlc\" TEXT NULL, \"parent_id\" TEXT NULL, \"parent_hlc\" TEXT NOT NULL "
     "DEFAULT '', \"cover_file_id\" TEXT NULL, \"cover_hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY "
     "(\"id\"));"},
    {"file_collections",
     "CREATE TABLE IF NOT EXISTS \"file_collections\" (\"file_id\" TEXT NOT NULL, \"collection_id\" TEXT NOT "
     "NULL, \"file_key_wrapped_json\" TEXT NULL, \"hlc\" TEXT NOT NULL DEFAULT '', \"removed\" INTEGER NOT "
     "NULL DEFAULT 0 CHECK (\"removed\" IN (0, 1)), PRIMARY KEY (\"file_id\", \"collection_id\"));"},
    {"devices",
     "CREATE TABLE IF NOT EXISTS \"devices\" (\"id\" TEXT NOT NULL, \"name\" TEXT NOT NULL DEFAULT '', "
     "\"platform\" TEXT NOT NULL DEFAULT '', \"created_ms\" INTEGER NOT NULL DEFAULT 0, \"last_seen_ms\" "
     "INTEGER NOT NULL DEFAULT 0, \"is_self\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_self\" IN (0, 1)), "
     "\"sign_key\" TEXT NULL, \"signed_from_seq\" INTEGER NULL, \"signed_since\" TEXT NULL, "
     "\"first_seen_ms\" INTEGER NOT NULL DEFAULT 0, \"refused_batches\" INTEGER NOT NULL DEFAULT 0, "
     "\"refused_records\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"));"},
    {"sync_cursors",
     "CREATE TABLE IF NOT EXISTS \"sync_cursors\" (\"device_id\" TEXT NOT NULL, \"last_key\" TEXT NOT NULL, "
     "PRIMARY KEY (\"device_id\"));"},
    {"outbox",
     "CREATE TABLE IF NOT EXISTS \"outbox\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"op_json\" "
     "TEXT NOT NULL, \"hlc\" TEXT NOT NULL, \"created_ms\" INTEGER NOT NULL, \"uploaded_seq\" INTEGER "
     "NULL);"},
    {"kv",
     "CREATE TABLE IF NOT EXISTS \"kv\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY "
     "(\"key\"));"},
    {"upload_queue",
     "CREATE TABLE IF NOT EXISTS \"upload_queue\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "\"source_kind\" TEXT NOT NULL, \"source_id\" TEXT NOT NULL, \"display_name\" TEXT NOT NULL DEFAULT '', "
     "\"size_bytes\" INTEGER NOT NULL DEFAULT 0, \"collection_id\" TEXT NOT NULL, \"status\" TEXT NOT NULL "
     "DEFAULT 'pending', \"attempts\" INTEGER NOT NULL DEFAULT 0, \"last_error\" TEXT NULL, \"file_id\" TEXT "
     "NULL, \"temp_path\" TEXT NULL, \"multipart_upload_id\" TEXT NULL, \"parts_json\" TEXT NULL, "
     "\"created_ms\" INTEGER NOT NULL, \"updated_ms\" INTEGER NOT NULL, \"prepared_ms\" INTEGER NULL, "
     "\"capture_ms\" INTEGER NULL, \"tz_offset_min\" INTEGER NULL, \"width\" INTEGER NULL, \"height\" "
     "INTEGER NULL, \"media_kind\" TEXT NULL, \"duration_ms\" INTEGER NULL, \"mime\" TEXT NULL, "
     "\"capture_source\" TEXT NULL, \"preview_hidden\" INTEGER NOT NULL DEFAULT 0 CHECK (\"preview_hidden\" "
     "IN (0, 1)), \"operation_id\" INTEGER NULL);"},
    {"source_items",
     "CREATE TABLE IF NOT EXISTS \"source_items\" (\"source_kind\" TEXT NOT NULL, \"source_id\" TEXT NOT "
     "NULL, \"content_hash\" TEXT NULL, \"file_id\" TEXT NULL, \"backed_up_ms\" INTEGER NULL, \"left_out\" "
     "TEXT NULL, PRIMARY KEY (\"source_kind\", \"source_id\"));"},
    {"thumb_cache",
     "CREATE TABLE IF NOT EXISTS \"thumb_cache\" (\"file_id\" TEXT NOT NULL, \"kind\" TEXT NOT NULL, "
     "\"bytes\" INTEGER NOT NULL DEFAULT 0, \"last_access_ms\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY "
     "(\"file_id\", \"kind\"));"},
    {"unknown_ops",
     "CREATE TABLE IF NOT EXISTS \"unknown_ops\" (\"hlc\" TEXT NOT NULL, \"type\" TEXT NOT NULL, \"op_json\" "
     "TEXT NOT NULL, PRIMARY KEY (\"hlc\"));"},
    {"library_settings",
     "CREATE TABLE IF NOT EXISTS \"library_settings\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, "
     "\"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY (\"key\"));"},
    {"faces",
     "CREATE TABLE IF NOT EXISTS \"faces\" (\"id\" TEXT NOT NULL, \"file_id\" TEXT NOT NULL, \"version\" "
     "INTEGER NOT NULL, \"x\" REAL NOT NULL, \"y\" REAL NOT NULL, \"w\" REAL NOT NULL, \"h\" REAL NOT NULL, "
     "\"quality\" REAL NOT NULL, \"vec\" BLOB NOT NULL, \"cluster_id\" INTEGER NULL, PRIMARY KEY (\"id\"));"},
    {"face_scans",
     "CREATE TABLE IF NOT EXISTS \"face_scans\" (\"file_id\" TEXT NOT NULL, \"version\" INTEGER NOT NULL, "
     "\"face_count\" INTEGER NOT NULL, \"shipped\" INTEGER NOT NULL DEFAULT 0 CHECK (\"shipped\" IN (0, 1)), "
     "PRIMARY KEY (\"file_id\", \"version\"));"},
    {"ml_shards", "CREATE TABLE IF NOT EXISTS \"ml_shards\" (\"key\" TEXT NOT NULL, PRIMARY KEY (\"key\"));"},
    {"ml_text",
     "CREATE TABLE IF NOT EXISTS \"ml_text\" (\"file_id\" TEXT NOT NULL, \"version\" INTEGER NOT NULL, "
     "\"body\" TEXT NULL, \"shipped\" INTEGER NOT NULL DEFAULT 0 CHECK (\"shipped\" IN (0, 1)), PRIMARY KEY "
     "(\"file_id\", \"version\"));"},
    {"persons",
     "CREATE TABLE IF NOT EXISTS \"persons\" (\"id\" TEXT NOT NULL, \"name_sealed\" TEXT NOT NULL DEFAULT "
     "'', \"name_hlc\" TEXT NOT NULL DEFAULT '', \"hidden\" INTEGER NOT NULL DEFAULT 0 CHECK (\"hidden\" IN "
     "(0, 1)), \"hidden_hlc\" TEXT NOT NULL DEFAULT '', \"merged_into\" TEXT NULL, \"merged_hlc\" TEXT NOT "
     "NULL DEFAULT '', \"cover_face_id\" TEXT NULL, \"cover_hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY "
     "(\"id\"));"},
    {"face_assignments",
     "CREATE TABLE IF NOT EXISTS \"face_assignments\" (\"face_id\" TEXT NOT NULL, \"person_id\" TEXT NULL, "
     "\"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY (\"face_id\"));"},
    {"near_hashes",
     "CREATE TABLE IF NOT EXISTS \"near_hashes\" (\"file_id\" TEXT NOT NULL, \"version\" INTEGER NOT NULL, "
     "\"dhash\" INTEGER NOT NULL, \"gray\" BLOB NOT NULL, PRIMARY KEY (\"file_id\"));"},
    {"near_dismissals",
     "CREATE TABLE IF NOT EXISTS \"near_dismissals\" (\"file_a\" TEXT NOT NULL, \"file_b\" TEXT NOT NULL, "
     "PRIMARY KEY (\"file_a\", \"file_b\"));"},
    {"thumb_pack_entries",
     "CREATE TABLE IF NOT EXISTS \"thumb_pack_entries\" (\"file_id\" TEXT NOT NULL, \"pack_id\" TEXT NOT "
     "NULL, \"byte_offset\" INTEGER NOT NULL, \"byte_length\" INTEGER NOT NULL, PRIMARY KEY (\"file_id\"));"},
    {"thumb_pack_indexes",
     "CREATE TABLE IF NOT EXISTS \"thumb_pack_indexes\" (\"id\" TEXT NOT NULL, \"usable\" INTEGER NOT NULL "
     "CHECK (\"usable\" IN (0, 1)), PRIMARY KEY (\"id\"));"},
    {"upload_operations",
     "CREATE TABLE IF NOT EXISTS \"upload_operations\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "\"kind\" TEXT NOT NULL, \"name\" TEXT NOT NULL, \"group_key\" TEXT NULL, \"bookmark_id\" TEXT NULL, "
     "\"created_ms\" INTEGER NOT NULL, \"cancelled_ms\" INTEGER NULL, \"remove_uploaded\" INTEGER NOT NULL "
     "DEFAULT 0 CHECK (\"remove_uploaded\" IN (0, 1)));"},
    {"restore_jobs",
     "CREATE TABLE IF NOT EXISTS \"restore_jobs\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "\"mode\" TEXT NOT NULL, \"label\" TEXT NOT NULL, \"target_path\" TEXT NULL, \"bookmark\" TEXT NULL, "
     "\"sidecars\" INTEGER NOT NULL DEFAULT 0 CHECK (\"sidecars\" IN (0, 1)), \"state\" TEXT NOT NULL, "
     "\"stop_reason\" TEXT NULL, \"created_ms\" INTEGER NOT NULL);"},
    {"restore_items",
     "CREATE TABLE IF NOT EXISTS \"restore_items\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "\"job_id\" INTEGER NOT NULL, \"file_id\" TEXT NOT NULL, \"rel_path\" TEXT NOT NULL, \"size_bytes\" "
     "INTEGER NOT NULL, \"status\" TEXT NOT NULL DEFAULT 'pending', \"reason\" TEXT NULL, \"reserved_path\" "
     "TEXT NULL, \"final_path\" TEXT NULL, \"sidecar_missing\" INTEGER NOT NULL DEFAULT 0 CHECK "
     "(\"sidecar_missing\" IN (0, 1)));"},
    {"ml_clip",
     "CREATE TABLE IF NOT EXISTS \"ml_clip\" (\"file_id\" TEXT NOT NULL, \"version\" INTEGER NOT NULL, "
     "\"vec\" BLOB NULL, \"scale\" REAL NOT NULL DEFAULT 0.0, \"scanned_ms\" INTEGER NOT NULL, \"shipped\" "
     "INTEGER NOT NULL DEFAULT 0 CHECK (\"shipped\" IN (0, 1)), PRIMARY KEY (\"file_id\", \"version\"));"},
    {"file_stores",
     "CREATE TABLE IF NOT EXISTS \"file_stores\" (\"file_id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, "
     "\"present\" INTEGER NOT NULL CHECK (\"present\" IN (0, 1)), \"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY "
     "KEY (\"file_id\", \"store_id\"));"},
    {"placement_rules",
     "CREATE TABLE IF NOT EXISTS \"placement_rules\" (\"scope\" TEXT NOT NULL, \"target_id\" TEXT NOT NULL, "
     "\"stores\" TEXT NOT NULL DEFAULT '', \"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY (\"scope\", "
     "\"target_id\"));"},
    {"deleted_contents",
     "CREATE TABLE IF NOT EXISTS \"deleted_contents\" (\"fingerprint\" TEXT NOT NULL, \"deleted\" INTEGER "
     "NOT NULL CHECK (\"deleted\" IN (0, 1)), \"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY "
     "(\"fingerprint\"));"},
    {"leaving_copies",
     "CREATE TABLE IF NOT EXISTS \"leaving_copies\" (\"file_id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, "
     "\"since_ms\" INTEGER NULL, \"hlc\" TEXT NOT NULL DEFAULT '', PRIMARY KEY (\"file_id\", "
     "\"store_id\"));"},
    {"device_revocations",
     "CREATE TABLE IF NOT EXISTS \"device_revocations\" (\"target_id\" TEXT NOT NULL, \"revoker_id\" TEXT "
     "NOT NULL, \"hlc\" TEXT NOT NULL, \"seen_seq\" INTEGER NOT NULL, \"batch_seq\" INTEGER NULL, "
     "\"target_key\" TEXT NULL, \"target_signed_from\" INTEGER NULL, PRIMARY KEY (\"target_id\", "
     "\"revoker_id\", \"hlc\"));"},
};

// Compares every statement character by character, so a changed column order, default, CHECK or
// space fails here. Adding a table means adding its entry to kDdl at the same position as in
// allTables().
TEST(Schema, TablesRenderTheirCreationStatementsExactly) {
  LibraryTables tables(&kDatabase);
  auto all = tables.allTables();
  // Has to be a fatal assertion: the loop indexes kDdl by the size of the other list, and a longer
  // one would read past the end of the array.
  ASSERT_EQ(all.size(), std::size(kDdl));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->sqlName(), kDdl[i].table);
    // The streamed table name tells which of the long statements differs.
    EXPECT_EQ(all[i]->createStatement(), kDdl[i].statement) << kDdl[i].table;
  }
}

// The list holds 51 entities: 31 tables at positions 0 to 30, then 20 indexes at positions 31 to
// 50. A new table shifts every index position below as well as the counts.
TEST(Schema, EntitiesComeTablesFirstThenTheDeclaredIndexes) {
  LibraryTables tables(&kDatabase);
  auto entities = tables.schemaEntities();
  ASSERT_EQ(entities.size(), 51u);
  for (size_t i = 0; i < 31; ++i)
    EXPECT_TRUE(std::holds_alternative<const Table*>(entities[i]));
  // SQLite refuses an index on a table that does not exist, so running the list from front to back
  // works only with the tables first.
  for (size_t i = 31; i < 51; ++i)
    EXPECT_TRUE(std::holds_alternative<const IndexDefinition*>(entities[i]));
  // Position 11 is the twelfth table, the same place library_settings has in kDdl. It ties the
  // entity order to the order of allTables().
  EXPECT_EQ(std::get<const Table*>(entities[11])->sqlName(), "library_settings");
  // The first and the last index fix both ends of the index range. Unlike the table statements
  // they carry no IF NOT EXISTS, so running one a second time is an error in SQLite.
  EXPECT_STREQ(std::get<const IndexDefinition*>(entities[31])->sql,
               "CREATE INDEX files_capture_ms ON files (capture_ms)");
  EXPECT_STREQ(std::get<const IndexDefinition*>(entities[50])->sql,
               "CREATE INDEX file_stores_store ON file_stores (store_id, present)");
  // The column order is significant: SQLite searches an index from its leftmost columns, so this
  // one serves lookups that start with collection_id.
  EXPECT_STREQ(tables.uploadQueueCollection().sql,
               "CREATE INDEX upload_queue_collection ON upload_queue (collection_id, source_kind, status, "
               "size_bytes, operation_id)");
  // Compares addresses, not contents: repeated calls must hand back one object, so pointers taken
  // from it stay comparable.
  EXPECT_EQ(&tables.files(), &tables.files());
}

// Covers one column of each rendering kind: boolean with its CHECK, nullable, auto-increment key,
// text default, boolean without a default, and real default.
TEST(Schema, ColumnDefinitionsAndAddColumnStatements) {
  LibraryTables tables(&kDatabase);
  EXPECT_EQ(tables.files().favorite().definition(),
            "\"favorite\" INTEGER NOT NULL DEFAULT 0 CHECK (\"favorite\" IN (0, 1))");
  EXPECT_EQ(tables.files().lat().definition(), "\"lat\" REAL NULL");
  // The key clause sits in the column itself, because SQLite accepts AUTOINCREMENT only on a
  // column declared INTEGER PRIMARY KEY. Such tables therefore have no separate PRIMARY KEY clause
  // in kDdl.
  EXPECT_EQ(tables.outbox().id().definition(), "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT");
  EXPECT_EQ(tables.uploadQueue().status().definition(), "\"status\" TEXT NOT NULL DEFAULT 'pending'");
  // NOT NULL without a DEFAULT makes this a column that an insert must supply, unlike favorite
  // above.
  EXPECT_EQ(tables.thumbPackIndexes().usable().definition(),
            "\"usable\" INTEGER NOT NULL CHECK (\"usable\" IN (0, 1))");
  EXPECT_EQ(tables.mlClips().scale().definition(), "\"scale\" REAL NOT NULL DEFAULT 0.0");
  // SQLite adds a NOT NULL column to an existing table only with a non-null default, which the
  // empty text provides here. The table name is rendered unquoted while the column name is quoted.
  EXPECT_EQ(tables.persons().addColumnStatement("cover_hlc"),
            "ALTER TABLE persons ADD COLUMN \"cover_hlc\" TEXT NOT NULL DEFAULT '';");
  // Passing true puts the table name in front of the column, each part quoted separately.
  EXPECT_EQ(tables.files().createdHlc().reference(true), "\"files\".\"created_hlc\"");
}

// Two table objects are equal when they stand for the same table under the same query name in the
// same database, even if different LibraryTables made them.
TEST(Schema, TableObjectsCompareByClassQueryNameAndDatabase) {
  LibraryTables one(&kDatabase);
  LibraryTables same(&kDatabase);
  LibraryTables other(&kOtherDatabase);
  EXPECT_EQ(one.files(), same.files());
  // Equal tables must hash alike, or the unordered set further down would keep both.
  EXPECT_EQ(one.files().hash(), same.files().hash());
  EXPECT_FALSE(one.files() == other.files());
  // SQLite's upsert clause calls the row that failed to insert "excluded", so a table under that
  // alias lets its columns refer to the incoming values. The alias changes the query name and
  // leaves the SQL name as files.
  FilesTable excluded = one.files().aliased("excluded");
  EXPECT_FALSE(one.files() == excluded);
  EXPECT_EQ(excluded.queryName(), "excluded");
  EXPECT_EQ(excluded.sqlName(), "files");
  // Columns follow the alias of the table they were reached through, so references built from the
  // copy point at the alias and not at files.
  EXPECT_EQ(excluded.createdHlc().tableName(), "excluded");
  // The cast brings the right side to the common base type, so tables of two different classes can
  // be compared at all.
  EXPECT_FALSE(one.kv() == static_cast<const Table&>(one.syncCursors()));
  // Three objects go in and two stay: one.files() and same.files() collapse into one element,
  // while the alias counts as another table.
  std::unordered_set<FilesTable, TableHash> set{one.files(), same.files(), excluded};
  EXPECT_EQ(set.size(), 2u);
}

// Key order matters for composite keys. The positions checked here agree with the PRIMARY KEY
// clauses in kDdl: target_id, revoker_id, hlc for revocations, and file_id, store_id for stores.
TEST(Schema, PrimaryKeysInKeyOrder) {
  LibraryTables tables(&kDatabase);
  auto key = tables.deviceRevocations().primaryKey();
  ASSERT_EQ(key.size(), 3u);
  EXPECT_STREQ(key[0]->sqlName(), "target_id");
  EXPECT_STREQ(key[2]->sqlName(), "hlc");
  EXPECT_STREQ(tables.fileStores().primaryKey()[1]->sqlName(), "store_id");
}

// Reduces a report to its field names and keeps their order, so a test can check which columns
// failed and in what sequence without repeating the messages.
std::vector<std::string> fieldsOf(const IntegrityReport& report) {
  std::vector<std::string> fields;
  for (const auto& [field, failure] : report)
    fields.push_back(field);
  return fields;
}

// The second argument of checkIntegrity selects insert rules when true. An absent column is then a
// failure if it is NOT NULL and has neither a default nor a generated value.
TEST(Integrity, InsertsNeedTheirRequiredColumnsInColumnOrder) {
  LibraryTables tables(&kDatabase);
  EXPECT_TRUE(tables.kv().checkIntegrity(KvCompanion::insert("k", "v"), true).empty());
  KvCompanion keyOnly;
  keyOnly.key = std::string("k");
  auto report = tables.kv().checkIntegrity(keyOnly, true);
  // Fatal, since the next two checks read report[0], which an empty report does not have.
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].first, "value");
  EXPECT_EQ(report[0].second, "This value was required, but isn't present");

  FacesCompanion face;
  // Sets clusterId before id although the table declares it last. The report must still follow the
  // columns, and it names fields in camel case, as fileId for file_id. Setting or omitting the
  // nullable clusterId makes no failure.
  face.clusterId = int64_t{3};
  face.id = std::string("f1");
  EXPECT_EQ(fieldsOf(tables.faces().checkIntegrity(face, true)),
            (std::vector<std::string>{"fileId", "version", "x", "y", "w", "h", "quality", "vec"}));

  // An id alone is enough: every other column of files is nullable or has a default.
  EXPECT_TRUE(tables.files().checkIntegrity(FilesCompanion::insert("id"), true).empty());
  FilesCompanion update;
  update.trashedMs = int64_t{5};
  // With false the rules for an update apply, so the missing id is accepted and only the slots
  // that are present matter.
  EXPECT_TRUE(tables.files().checkIntegrity(update, false).empty());
  // The three arguments fill op_json, hlc and created_ms. The id stays absent because SQLite
  // assigns it, and that must not be reported.
  EXPECT_TRUE(tables.outbox().checkIntegrity(OutboxCompanion::insert("{}", "h", 1), true).empty());
  // A complete row can be checked as well as a companion.
  ThumbCacheRow cacheRow({"f", "s", 0, 0});
  EXPECT_TRUE(tables.thumbCache().checkIntegrity(cacheRow, true).empty());
}

// Assigning nullopt makes a slot present and holding null, which differs from leaving it absent:
// the first writes NULL, the second leaves the column out.
TEST(Integrity, PresentNullsPassOnlyInNullableColumns) {
  LibraryTables tables(&kDatabase);
  UploadQueueCompanion queue;
  queue.lastError = std::nullopt;
  EXPECT_TRUE(tables.uploadQueue().checkIntegrity(queue, false).empty());
  FilesCompanion files = FilesCompanion::insert("id");
  files.deletedHlc = std::nullopt;
  EXPECT_TRUE(tables.files().checkIntegrity(files, true).empty());
  // Counts id and deletedHlc. A companion's map keeps a present null, since an update needs it to
  // clear a column, whereas a row's map drops nulls.
  EXPECT_EQ(files.columnMap().size(), 2u);
}

// The message names the fields and their states but prints <redacted> in place of a present value,
// so text from the library does not reach logs through an exception.
TEST(Integrity, RefusalMessageListsFailuresWithoutValues) {
  LibraryTables tables(&kDatabase);
  KvCompanion keyOnly;
  keyOnly.key = std::string("secret name");
  InvalidDataException error(keyOnly, tables.kv().checkIntegrity(keyOnly, true));
  EXPECT_EQ(
      error.message(),
      "Sorry, KvCompanion(key: Value(<redacted>), value: Value.absent(), rowid: Value.absent()) cannot be "
      "used for that because: \n\u2022 value: This value was required, but isn't present\n");
  // Checks what() too, because generic handlers for std::exception see that text and not
  // message().
  EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
}

// Makes a row in which just the vector varies, so any difference between two of them comes from
// the bytes. The last field, clusterId, is null.
FaceRow face(Bytes vec) {
  return FaceRow({"id", "file", 1, 0.1, 0.2, 0.3, 0.4, 0.9, std::move(vec), std::nullopt});
}

// Rows are equal when all their fields are, and byte vectors count by content, not by identity.
TEST(Rows, EqualityHashAndTextForm) {
  EXPECT_EQ(face({1, 2, 3}), face({1, 2, 3}));
  EXPECT_EQ(face({1, 2, 3}).hash(), face({1, 2, 3}).hash());
  EXPECT_FALSE(face({1, 2, 3}) == face({1, 2, 4}));
  // A trailing zero byte counts: vectors of different length are unequal even when the shorter one
  // is a prefix.
  EXPECT_FALSE(face({1, 2, 3}) == face({1, 2, 3, 0}));
  EXPECT_EQ(SyncCursorRow({"d1", "k9"}).toString(), "SyncCursorRow(deviceId: d1, lastKey: k9)");
  EXPECT_EQ(MlShardRow({"s1"}).toString(), "MlShardRow(key: s1)");
  // A row with a single column hashes as that column's value does, with nothing mixed in.
  EXPECT_EQ(MlShardRow({"s1"}).hash(), hashOf(std::string("s1")));
  OutboxRow sent({1, "{}", "h", 5, int64_t{3}});
  OutboxRow unsent({1, "{}", "h", 5, std::nullopt});
  EXPECT_FALSE(sent == unsent);
  EXPECT_EQ(unsent.toString(), "OutboxRow(id: 1, opJson: {}, hlc: h, createdMs: 5, uploadedSeq: null)");
  // A null vector and an empty one are different values and must not compare equal, in line with
  // SQL, where NULL is not an empty blob.
  MlClipRow noVec({"f", 1, std::nullopt, 0.0, 5, false});
  MlClipRow emptyVec({"f", 1, Bytes{}, 0.0, 5, false});
  EXPECT_FALSE(noVec == emptyVec);
  EXPECT_EQ(noVec, MlClipRow({"f", 1, std::nullopt, 0.0, 5, false}));
  // Fixes the text of the less obvious types: reals in short decimal form, bytes as a list of
  // numbers and a missing value as null.
  EXPECT_EQ(
      face({7}).toString(),
      "FaceRow(id: id, fileId: file, version: 1, x: 0.1, y: 0.2, w: 0.3, h: 0.4, quality: 0.9, vec: [7], "
      "clusterId: null)");
}

// Fills in just the id, so the other fields show the defaults of FileRow::Fields: empty text,
// zero, false or null.
TEST(Rows, JsonKeepsEveryFieldAndColumnMapLeavesOutNulls) {
  FileRow::Fields fields;
  fields.id = "f1";
  FileRow row(fields);
  Json json = row.toJson();
  // 37 is the number of columns in files. Null fields stay in the JSON as null instead of
  // disappearing.
  ASSERT_EQ(json.size(), 37u);
  // Reading the first and last key shows that the JSON object keeps insertion order; sorted keys
  // would put archived first.
  EXPECT_EQ(json.begin().key(), "id");
  EXPECT_EQ((--json.end()).key(), "deletedHlc");
  EXPECT_EQ(json["createdHlc"], "");
  EXPECT_TRUE(json["metaJson"].is_null());
  EXPECT_EQ(json["favorite"], false);
  // Of the 37 columns 20 are nullable and unset here, which leaves 17 in the map.
  EXPECT_EQ(row.columnMap().size(), 17u);
  // JSON has no byte type, so a blob becomes an array of numbers from 0 to 255.
  EXPECT_EQ(NearHashRow({"f", 1, 9, Bytes{1, 255}}).toJson()["gray"], Json::array({1, 255}));
}

// A nullable field needs three outcomes from copyWith: keep it, replace it or clear it. Leaving it
// out keeps it, a filled optional replaces it and an empty optional clears it.
TEST(Rows, CopyWithReplacesSetsAndClearsFields) {
  RestoreJobRow job({1, "all", "Everything", std::nullopt, std::nullopt, false, "running", std::nullopt, 10});
  RestoreJobRow stopped =
      job.copyWith({.state = "stopped", .stopReason = std::optional<std::string>("full")});
  EXPECT_EQ(stopped.state(), "stopped");
  EXPECT_EQ(stopped.stopReason(), "full");
  EXPECT_EQ(stopped.label(), "Everything");
  // The empty optional is passed explicitly, which is what tells clearing apart from omission.
  // Omitting stopReason would have kept "full".
  RestoreJobRow cleared = stopped.copyWith({.stopReason = std::optional<std::string>()});
  EXPECT_FALSE(cleared.stopReason().has_value());
}

TEST(Companions, AssigningAValueToASlotMakesItPresentWithThatValue) {
  using Text = Slot<std::string>;
  using NullableText = Slot<std::optional<std::string>>;
  // Assigned over an absent and over a present slot, each as if the slot had been made with the value.
  struct Case {
    // The slot's state before the assignment. Starting from both absent and present slots matters
    // because one has to construct a value and the other to overwrite it.
    NullableText before;
    std::function<void(NullableText&)> assign;
    NullableText expected;
  };
  const std::vector<Case> cases = {
      {NullableText(), [](NullableText& slot) { slot = "text"; }, NullableText(std::string("text"))},
      {NullableText(std::string("old")), [](NullableText& slot) { slot = std::string("new"); },
       NullableText(std::string("new"))},
      {NullableText(), [](NullableText& slot) { slot = std::nullopt; }, NullableText(std::nullopt)},
      {NullableText(std::string("old")), [](NullableText& slot) { slot = std::nullopt; },
       NullableText(std::nullopt)},
      {NullableText(std::nullopt), [](NullableText& slot) { slot = std::optional<std::string>("set"); },
       NullableText(std::string("set"))},
      {NullableText(std::string("old")), [](NullableText& slot) { slot = NullableText(); }, NullableText()},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Works on a copy, as the cases are const and keep their starting state.
    NullableText slot = cases[i].before;
    cases[i].assign(slot);
    EXPECT_EQ(slot, cases[i].expected);
    // Compares presence separately, so the test does not depend on slot equality telling an absent
    // slot from a present null.
    EXPECT_TRUE(slot.present() == cases[i].expected.present());
  }
  Text text;
  // At 37 characters the text exceeds the inline storage of the common standard libraries, so it
  // lives in a heap buffer whose address can be compared afterwards.
  text = "a much longer text than fits in place";
  const char* buffer = text.value().data();
  text = "shorter";
  EXPECT_EQ(text.value(), "shorter");
  EXPECT_EQ(text.value().data(), buffer);  // the present text kept its buffer
  Slot<int64_t> number;
  // The literal is an int, so this also checks that an assignment converts to the slot's own type.
  number = 7;
  EXPECT_EQ(number, Slot<int64_t>(int64_t{7}));
}

// The text form shows real values, unlike the redacted one in the exception message, and marks
// absent slots as Value.absent().
TEST(Companions, TextFormEqualityAndCopyWith) {
  EXPECT_EQ(KvCompanion::insert("a", "b").toString(),
            "KvCompanion(key: Value(a), value: Value(b), rowid: Value.absent())");
  std::string outbox = OutboxCompanion::insert("{}", "h", 1).toString();
  // The last 28 characters show that uploadedSeq closes the text with no rowid after it. The
  // integer primary key of outbox already is SQLite's rowid, while kv has a text key and lists
  // rowid separately.
  EXPECT_EQ(outbox.substr(outbox.size() - 28), "uploadedSeq: Value.absent())");
  EXPECT_EQ(KvCompanion::insert("a", "b"), KvCompanion::insert("a", "b"));
  EXPECT_EQ(KvCompanion::insert("a", "b").hash(), KvCompanion::insert("a", "b").hash());
  FilesCompanion base = FilesCompanion::insert("f");
  // Absent slots in the argument leave the base alone, so copying with an empty companion changes
  // nothing.
  EXPECT_EQ(base.copyWith(FilesCompanion()), base);
  FilesCompanion change;
  change.favorite = true;
  FilesCompanion merged = base.copyWith(change);
  // The merge holds id from the base and favorite from the change, hence two columns.
  EXPECT_EQ(merged.columnMap().size(), 2u);
  EXPECT_EQ(FilesCompanion().columnMap().size(), 0u);
  // Turns a null into an absent slot, the opposite of assigning nullopt, which would give a
  // present null.
  auto maybe = Slot<std::optional<std::string>>::presentUnlessNull(std::optional<std::string>());
  EXPECT_FALSE(maybe.present());
}

}  // namespace
}  // namespace ombrel::sync::db
