/*
 * Opens a library's SQLite index, brings its schema to kSchemaVersion, and offers small reads,
 * writes and SQL conditions over its tables. The constructor that takes a path hands openIndex to
 * the Database as its opening step; it creates the schema or runs the missing upgrade steps,
 * resumes paused placement counts and then applies the connection settings. user_version steers
 * this and is written in the same transaction as the work it stands for. Creation and upgrade
 * share several SQL texts, so a change to one of them also needs a new upgrade step for indexes
 * that already exist.
 */
#include "core_sync/src/db/library_db.h"

#include <cmath>
#include <map>
#include <set>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/library_db_g.h"
#include "core_sync/src/db/placement_counts.h"

namespace ombrel::sync::db {

namespace {

// Statements of the creation step that follow the schema entities, in order.
constexpr const char* kFilesGrid =
    "CREATE INDEX IF NOT EXISTS files_grid ON files (capture_ms DESC, id ASC, tz_offset_min, width, height, "
    "kind, duration_ms, favorite, trashed_ms) WHERE deleted_hlc IS NULL AND trashed_ms IS NULL AND meta_json "
    "IS NOT NULL AND created_hlc <> '' AND pair_role IS NULL AND archived = 0 AND hidden = 0";
// A partial index holds just the rows that meet its WHERE, so it stays small while the queue
// grows. SQLite uses it only for queries whose own conditions imply that WHERE.
constexpr const char* kQueueUnprepared =
    "CREATE INDEX IF NOT EXISTS upload_queue_unprepared ON upload_queue (id) WHERE prepared_ms IS NULL";
constexpr const char* kQueueParts =
    "CREATE INDEX IF NOT EXISTS upload_queue_parts ON upload_queue (id) WHERE parts_json IS NOT NULL";
// With content='ml_text' the full-text table stores no bodies of its own: it keeps the trigram
// index and reads texts from ml_text by rowid. The two triggers below keep the index in step.
constexpr const char* kTextFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS ml_text_fts USING fts5(body, content='ml_text', "
    "content_rowid='rowid', "
    "tokenize='trigram remove_diacritics 1')";
// Null and empty bodies stay out of the index, and the delete trigger has the same condition, so
// it takes out just what was put in. Neither trigger fires on an UPDATE, so a body has to change
// by delete and insert.
constexpr const char* kTextFtsInsert =
    "CREATE TRIGGER IF NOT EXISTS ml_text_fts_insert AFTER INSERT ON ml_text WHEN new.body IS NOT NULL AND "
    "new.body != '' BEGIN INSERT INTO ml_text_fts(rowid, body) VALUES (new.rowid, new.body); END";
// FTS5 cannot look up the text of a row that is already gone, so its 'delete' command must be
// given the very body that was indexed; another text would damage the index.
constexpr const char* kTextFtsDelete =
    "CREATE TRIGGER IF NOT EXISTS ml_text_fts_delete AFTER DELETE ON ml_text WHEN old.body IS NOT NULL AND "
    "old.body != '' BEGIN INSERT INTO ml_text_fts(ml_text_fts, rowid, body) VALUES ('delete', old.rowid, "
    "old.body); END";
// Texts of exactly two characters hold no trigram, so a two-character term finds them by the whole body;
// without this the term's query read every text.
constexpr const char* kTextTwoCharacterBodies =
    "CREATE INDEX IF NOT EXISTS ml_text_two_character_bodies ON ml_text (body) WHERE length(body) = 2";
constexpr const char* kFilesUnopened =
    "CREATE INDEX IF NOT EXISTS files_unopened ON files (id) WHERE meta_json IS NULL AND deleted_hlc IS NULL";
constexpr const char* kFilesEdited =
    "CREATE INDEX IF NOT EXISTS files_edited ON files (id) WHERE edit_json IS NOT NULL";
// Beyond the sort columns this carries the values that filters test, so that they can be answered
// from the index without reading the wide rows. SQLite matches an indexed expression only when the
// query writes it the same way.
constexpr const char* kFilesFilters =
    "CREATE INDEX IF NOT EXISTS files_filters ON files (capture_ms DESC, id ASC, json_extract(meta_json, "
    "'$.cameraMake'), json_extract(meta_json, '$.cameraModel'), json_extract(meta_json, "
    "'$.ext.motionPhoto.v'), "
    "substr(created_hlc, 21), lat, pair_id, file_name, tz_offset_min, width, height, kind, duration_ms, "
    "favorite, trashed_ms) WHERE deleted_hlc IS NULL AND trashed_ms IS NULL AND meta_json IS NOT NULL AND "
    "created_hlc <> '' AND pair_role IS NULL AND archived = 0 AND hidden = 0";
// The zone offsets the library holds, so that a capture range reads its lowest and highest at once and
// widens its index range only by as much as they span.
constexpr const char* kFilesZones =
    "CREATE INDEX IF NOT EXISTS files_zones ON files (tz_offset_min) WHERE tz_offset_min IS NOT NULL";

// Metadata that is not JSON is passed over, as in the other backfills, so that it cannot stop every opening.
constexpr const char* kBackfillPairs =
    "UPDATE files SET pair_id = json_extract(meta_json, '$.ext.livePairId'), pair_role = "
    "json_extract(meta_json, "
    "'$.ext.pairRole') WHERE meta_json IS NOT NULL AND CASE WHEN json_valid(meta_json) THEN "
    "json_extract(meta_json, '$.ext.livePairId') END IS NOT NULL";
// Takes coordinates that are JSON numbers within range and applies the rule of isPlausibleLatLon:
// 0 and 10 are stored, 0 and 0 or a latitude of 91 leave the columns as they were. The CASE guards
// keep the JSON functions away from text that is not JSON.
constexpr const char* kBackfillPlaces =
    "UPDATE files SET\n  lat = json_extract(meta_json, '$.lat'),\n  lon = json_extract(meta_json, '$.lon')\n"
    "WHERE id IN (\n  SELECT id FROM (\n    SELECT id,\n      CASE WHEN json_valid(meta_json) THEN "
    "json_type(meta_json, '$.lat') END\n        AS lat_type,\n      CASE WHEN json_valid(meta_json) THEN "
    "json_type(meta_json, '$.lon') END\n        AS lon_type,\n      CASE WHEN json_valid(meta_json) THEN "
    "json_extract(meta_json, '$.lat') END\n        AS la,\n      CASE WHEN json_valid(meta_json) THEN "
    "json_extract(meta_json, '$.lon') END\n        AS lo\n    FROM files WHERE meta_json IS NOT NULL\n  )\n"
    "  WHERE lat_type IN ('real', 'integer') AND lon_type IN ('real', 'integer')\n    AND abs(la) <= 90 AND "
    "abs(lo) <= 180 AND NOT (la = 0 AND lo = 0)\n)\n";
// A missing value makes the IN test NULL, which falls to ELSE like 0 or 4 does, so quarter_turns
// ends up as 0, 1, 2 or 3.
constexpr const char* kBackfillSourceAndTurns =
    "UPDATE files SET\n  capture_source = CASE WHEN json_valid(meta_json)\n    THEN json_extract(meta_json, "
    "'$.captureSource') END,\n  quarter_turns = CASE WHEN json_valid(meta_json)\n      AND "
    "json_extract(meta_json, '$.quarterTurns') IN (1, 2, 3)\n    THEN json_extract(meta_json, "
    "'$.quarterTurns') "
    "ELSE 0 END\nWHERE meta_json IS NOT NULL\n";
// The LIKE is a cheap first pass that skips rows without the word; the JSON type then decides, and
// a row whose edit is not an object gets NULL.
constexpr const char* kBackfillEdits =
    "UPDATE files SET\n  edit_json = CASE WHEN json_valid(meta_json) THEN\n    CASE WHEN "
    "json_type(meta_json, "
    "'$.edit') = 'object'\n      THEN json_extract(meta_json, '$.edit') END\n  END\nWHERE meta_json IS NOT "
    "NULL "
    "AND meta_json LIKE '%\"edit\"%'\n";

// Asks whether the device ?1 came to a library that others had begun. The first half looks for a
// file stamped by another device before this one's earliest stamp on a file or collection; '~'
// sorts after letters and digits, so with no own stamp any foreign one suffices. The second half
// holds when files bear this device's stamp although source_items is empty.
constexpr const char* kJoinedTest =
    "SELECT EXISTS (  SELECT 1 FROM files\n  WHERE COALESCE(NULLIF(created_hlc, ''), deleted_hlc) IS NOT "
    "NULL\n"
    "    AND COALESCE(NULLIF(created_hlc, ''), deleted_hlc) NOT LIKE '%-' || ?1\n    AND "
    "COALESCE(NULLIF(created_hlc, ''), deleted_hlc) < COALESCE(\n      (SELECT MIN(h) FROM (\n        SELECT "
    "created_hlc AS h FROM files WHERE created_hlc LIKE '%-' || ?1\n        UNION ALL\n        SELECT "
    "created_hlc AS h FROM collections\n        WHERE created_hlc LIKE '%-' || ?1\n      )),\n      '~')\n) "
    "OR "
    "(\n  NOT EXISTS (SELECT 1 FROM source_items)\n  AND EXISTS (SELECT 1 FROM files WHERE created_hlc LIKE "
    "'%-' || ?1)\n) AS joined\n";

// Run at each opening, as SQLite forgets most of these settings when the connection closes. They
// run outside a transaction, where foreign_keys and journal_mode can take effect, and after the
// schema step, because the last entries index tables that must already exist.
const char* kBeforeOpen[] = {
    "PRAGMA foreign_keys = OFF",
    "PRAGMA journal_mode = WAL",
    "PRAGMA checkpoint_fullfsync = ON",
    // Commits reach the write-ahead log without a flush of their own and checkpoints flush it: a crash of
    // the app loses nothing and the file never tears, while an upload's dozen bookkeeping commits no longer
    // wait for the disk one by one.
    "PRAGMA synchronous = NORMAL",
    // A row that INSERT OR REPLACE takes away fires its delete triggers, so the placement counts see it go.
    "PRAGMA recursive_triggers = ON",
    // Up to 64 MiB of decrypted pages: timeline snapshots walk every visible row of files, and with
    // SQLite's default 2 MiB each walk would read and decrypt the table again.
    "PRAGMA cache_size = -65536",
    "CREATE INDEX IF NOT EXISTS faces_file_id ON faces (file_id)",
    "CREATE INDEX IF NOT EXISTS faces_cluster_id ON faces (cluster_id)",
    "CREATE INDEX IF NOT EXISTS thumb_pack_entries_pack ON thumb_pack_entries (pack_id, byte_offset)",
    "CREATE INDEX IF NOT EXISTS restore_items_job_status ON restore_items (job_id, status)",
};

std::string textOrEmpty(const DbValue& value) {
  return isNull(value) ? std::string() : convertText(value);
}

}  // namespace

LibraryDb::LibraryDb() : LibraryTables(this), clock_(&SystemClock::instance()), database_(new Database()) {}

// The clock is kept as a pointer, so it must outlive this object.
LibraryDb::LibraryDb(std::string path, std::function<void(Connection&)> setup, Clock& clock)
    : LibraryTables(this), clock_(&clock) {
  Database::OpenOptions options;
  options.path = std::move(path);
  options.setup = std::move(setup);
  options.onOpen = [this](DbContext& context) { openIndex(context); };
  database_ = std::make_unique<Database>(std::move(options));
}

LibraryDb::~LibraryDb() {
  // The open step refers to this object: stop the thread before the tables go.
  database_->close();
}

// The version is judged before anything is written. 0 means a new file, a lower number than
// kSchemaVersion an index to upgrade, and a higher or negative one is refused.
void LibraryDb::openIndex(DbContext& context) const {
  int64_t version = context.pragmaInt("user_version");
  if (version > kSchemaVersion || version < 0) {
    // Written by a newer build: nothing here knows its tables, so it is not touched.
    throw IndexUnavailable("index written by a newer version");
  }
  if (version == 0) {
    // Tables and version are committed together, so a creation cut short leaves version 0 and
    // starts over at the next opening.
    context.transaction([&] {
      createSchema(context);
      context.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    });
  } else if (version != kSchemaVersion) {
    upgradeSchema(context, static_cast<int>(version));
  }
  // A snapshot load cut short left the counts without their triggers.
  if (placementCountsPaused(context)) resumePlacementCounts(context);
  beforeOpen(context);
  // Writes only when the upgrade ended on another number than kSchemaVersion, so an ordinary
  // opening skips the write.
  if (context.pragmaInt("user_version") != kSchemaVersion) {
    context.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  }
}

// Tables come first because the indexes and triggers refer to them. What is added here must also
// be made by an upgrade step, or new and upgraded indexes would differ.
void LibraryDb::createSchema(DbContext& context) const {
  for (const Table* table : allTables())
    context.execute(table->createStatement());
  for (const auto& index : kDeclaredIndexes)
    context.execute(index.sql);
  for (const char* sql :
       {kFilesGrid, kQueueUnprepared, kQueueParts, kTextFts, kTextFtsInsert, kTextFtsDelete, kFilesUnopened,
        kFilesEdited, kFilesFilters, kFilesZones, kTextTwoCharacterBodies}) {
    context.execute(sql);
  }
  for (const auto& sql : placementCountStatements())
    context.execute(sql);
}

void LibraryDb::beforeOpen(DbContext& context) {
  for (const char* sql : kBeforeOpen)
    context.execScript(sql);
}

namespace {

bool hasColumn(DbContext& context, const char* sql) {
  return !context.select(sql).empty();
}

}  // namespace

// Whether a step applies is settled from the version found at opening, when the list is built, and
// not from the version reached meanwhile. From 6, the step to 8 makes persons complete and the
// step for exactly 7 stays out; from 7, that one adds the two cover columns instead.
void LibraryDb::upgradeSchema(DbContext& context, int from) const {
  auto run = [&](const std::string& sql) { context.execute(sql); };
  auto create = [&](const Table& table) { run(table.createStatement()); };
  auto add = [&](const Table& table, const char* column) { run(table.addColumnStatement(column)); };
  auto index = [&](const IndexDefinition& definition) { run(definition.sql); };

  struct Step {
    bool applies;
    int reaches;  // the version the index is at once the step is written
    std::function<void()> body;
  };
  // The order matters, as later steps build on earlier ones: the files_filters index of step 24
  // needs pair_id from step 4 and lat from step 6.
  const std::vector<Step> steps = {
      {from < 2, 2, [&] { create(librarySettingRows()); }},
      {from < 3, 3, [&] { add(collections(), "parent_id"), add(collections(), "parent_hlc"); }},
      {from < 4, 4,
       [&] {
         add(files(), "pair_id");
         add(files(), "pair_role");
         index(filesPairId());
         run(kBackfillPairs);
       }},
      {from < 5, 5,
       [&] {
         for (const char* column :
              {"prepared_ms", "capture_ms", "tz_offset_min", "width", "height", "media_kind", "duration_ms",
               "mime", "capture_source", "preview_hidden"}) {
           add(uploadQueue(), column);
         }
       }},
      {from < 6, 6,
       [&] {
         add(files(), "lat");
         add(files(), "lon");
         index(filesLatLon());
         run(kBackfillPlaces);
       }},
      // persons is made with its cover columns here, so the index is then past the version-8 step.
      {from < 7, 8,
       [&] {
         create(faces());
         create(faceScans());
         create(mlShards());
         create(persons());
         create(faceAssignments());
       }},
      {from == 7, 8, [&] { add(persons(), "cover_face_id"), add(persons(), "cover_hlc"); }},
      {from < 9, 9, [&] { add(collections(), "cover_file_id"), add(collections(), "cover_hlc"); }},
      {from < 10, 10,
       [&] {
         add(files(), "capture_source");
         add(files(), "quarter_turns");
         index(filesCaptureSource());
         index(filesQuarterTurns());
         run(kBackfillSourceAndTurns);
       }},
      {from < 11, 11, [&] { create(nearHashes()), create(nearDismissals()); }},
      {from < 12, 12, [&] { run(kFilesGrid); }},
      {from < 13, 13, [&] { create(thumbPackEntries()), create(thumbPackIndexes()); }},
      {from < 14, 14, [&] { run(kQueueUnprepared), run(kQueueParts); }},
      {from < 15, 15, [&] { versionFifteen(context); }},
      {from < 16, 16, [&] { create(restoreJobs()), create(restoreItems()); }},
      {from < 17, 17,
       [&] {
         // The text table is new at this step and still empty, so the full-text index starts in
         // step with it and has nothing to catch up on.
         create(mlTexts());
         run(kTextFts);
         run(kTextFtsInsert);
         run(kTextFtsDelete);
       }},
      {from < 18, 18, [&] { run(kFilesUnopened); }},
      {from < 19, 19, [&] { create(mlClips()); }},
      {from < 20, 20,
       [&] {
         if (!hasColumn(context, "SELECT name FROM pragma_table_info('files') WHERE name = 'edit_json'")) {
           add(files(), "edit_json");
         }
         run(kBackfillEdits);
         run(kFilesEdited);
       }},
      {from < 21, 21,
       [&] {
         create(fileStores());
         run("CREATE INDEX IF NOT EXISTS file_stores_store ON file_stores (store_id, present)");
         create(placementRules());
       }},
      {from < 22, 22,
       [&] {
         create(deletedContents());
         if (!hasColumn(context,
                        "SELECT name FROM pragma_table_info('source_items') WHERE name = 'left_out'")) {
           add(sourceItems(), "left_out");
         }
         auto device = context.select("SELECT value FROM kv WHERE key = 'deviceId'");
         // Leaves the body of this step only; its version is still written. Without a stored
         // device id the joined test has nothing to compare with.
         if (device.empty()) return;
         auto joined = context.select(kJoinedTest, {DbValue(textOrEmpty(device[0].at(0)))});
         if (!joined.empty() && convertBoolean(joined[0]["joined"])) run(markQueueForReviewSql());
       }},
      {from < 23, 23, [&] { create(leavingCopies()); }},
      {from < 24, 24, [&] { run(kFilesFilters); }},
      {from < 26, 26,
       [&] {
         std::set<std::string> present;
         // The columns present are read first and only the missing ones added, so this works for
         // an index that has some of them already.
         for (const auto& row : context.select("SELECT name FROM pragma_table_info('devices')")) {
           present.insert(textOrEmpty(row.at(0)));
         }
         for (const char* column : {"sign_key", "signed_from_seq", "signed_since", "first_seen_ms",
                                    "refused_batches", "refused_records"}) {
           if (!present.count(column)) add(devices(), column);
         }
         create(deviceRevocations());
       }},
      {from >= 24 && from < 27, 27,
       [&] {
         // Dropped first because IF NOT EXISTS would keep the index that is there, whatever its
         // definition. An index from before 24 needs no rebuild, as the step to 24 has just made
         // it from the present text.
         run("DROP INDEX IF EXISTS files_filters");
         run(kFilesFilters);
       }},
      {from < 28, 28,
       [&] {
         for (const auto& sql : placementCountStatements())
           run(sql);
         // Triggers see only changes made after them, so the counts for rows already present are
         // computed once here.
         rebuildPlacementCounts(context);
       }},
      {from < 29, 29, [&] { run(kFilesZones); }},
      {from < 30, 30, [&] { run(kTextTwoCharacterBodies); }},
  };
  // Each step is written together with the version it reaches, so a failure leaves an index that the
  // next opening takes up from the last complete step.
  for (const auto& step : steps) {
    if (!step.applies) continue;
    context.transaction([&] {
      step.body();
      context.execute("PRAGMA user_version = " + std::to_string(step.reaches));
    });
  }
}

// Follows parents upward until a collection has none, its parent is not in the map, or the parent
// was already visited. With c under b and b under a, c gives a; an id missing from the map is
// returned as it is. The visited set ends a loop: with a and b as each other's parent, a gives b.
std::string topOf(const std::string& collectionId,
                  const std::map<std::string, std::optional<std::string>>& parents) {
  std::string current = collectionId;
  std::set<std::string> visited{current};
  while (true) {
    auto found = parents.find(current);
    if (found == parents.end() || !found->second) break;
    const std::string& parent = *found->second;
    if (!parents.count(parent)) break;
    if (visited.count(parent)) break;
    visited.insert(parent);
    current = parent;
  }
  return current;
}

std::string operationKindOf(const std::string& sourceKind) {
  if (sourceKind == "staged_file") return "drop";
  if (sourceKind == "plain_file" || sourceKind == "folder_file") return "files";
  if (sourceKind == "macos_file") return "watched";
  if (sourceKind == "apple_photo") return "apple_photos";
  if (sourceKind == "android_asset") return "camera_roll";
  return "drop";
}

// Gives queued uploads without an operation one, shared by rows of the same source kind and
// topmost collection. Two apple_photo albums under one parent album share an operation, while
// plain_file rows in the same albums get another.
void LibraryDb::versionFifteen(DbContext& context) const {
  auto run = [&](const std::string& sql) { context.execute(sql); };
  context.transaction([&] {
    run(uploadOperations().createStatement());
    if (!hasColumn(context,
                   "SELECT name FROM pragma_table_info('upload_queue') WHERE name = 'operation_id'")) {
      run(uploadQueue().addColumnStatement("operation_id"));
    }
    // Without these indexes the mass update below has fewer to maintain; they are made again at
    // the end from their declared definitions.
    for (const char* name :
         {"DROP INDEX IF EXISTS upload_queue_status", "DROP INDEX IF EXISTS upload_queue_source",
          "DROP INDEX IF EXISTS upload_queue_collection", "DROP INDEX IF EXISTS upload_queue_operation"}) {
      run(name);
    }
    // backfillUploadOperations
    int64_t now = clock_->nowMs();
    auto groups = context.select(
        "SELECT DISTINCT source_kind, collection_id FROM upload_queue WHERE operation_id IS NULL");
    if (!groups.empty()) {
      std::map<std::string, std::optional<std::string>> parents;
      std::map<std::string, std::optional<std::string>> names;
      for (const auto& row : context.select("SELECT id, parent_id, name FROM collections")) {
        std::string id = textOrEmpty(row.at(0));
        parents[id] = isNull(row.at(1)) ? std::nullopt : std::optional(convertText(row.at(1)));
        names[id] = isNull(row.at(2)) ? std::nullopt : std::optional(convertText(row.at(2)));
      }
      std::map<std::string, std::string> labels;
      // ';' is the character right after ':', so this range covers the keys that begin with
      // "sourceCollection:" and can use the order of the key index.
      for (const auto& row : context.select(
               "SELECT key, value FROM kv WHERE key >= ? AND key < ?",
               {DbValue(std::string("sourceCollection:")), DbValue(std::string("sourceCollection;"))})) {
        std::string key = textOrEmpty(row.at(0));
        // A key such as "sourceCollection:x/Trip" gives the label "Trip" to the collection in its
        // value. Keys with no slash, or nothing after the first one, are passed over.
        size_t slash = key.find('/');
        if (slash == std::string::npos || slash + 1 == key.size()) continue;
        labels[textOrEmpty(row.at(1))] = key.substr(slash + 1);
      }
      // The map lets a single UPDATE assign the operations instead of one statement for each
      // group.
      run("CREATE TEMP TABLE IF NOT EXISTS upload_op_map (source_kind TEXT, collection_id TEXT, op_id "
          "INTEGER, "
          "PRIMARY KEY (source_kind, collection_id))");
      // A temporary table lives as long as its connection, so rows from an earlier attempt are
      // cleared.
      run("DELETE FROM upload_op_map");
      std::map<std::string, int64_t> made;
      for (const auto& group : groups) {
        const DbValue& kindValue = group.at(0);
        const DbValue& collectionValue = group.at(1);
        std::string sourceKind = textOrEmpty(kindValue);
        std::string collectionId = textOrEmpty(collectionValue);
        std::string top = topOf(collectionId, parents);
        // The line break keeps kind and collection id apart in the joined key.
        std::string groupKey = sourceKind + "\n" + top;
        auto found = made.find(groupKey);
        if (found == made.end()) {
          std::string name;
          auto named = names.find(top);
          // The top collection's own name comes first, then a label stored for it, then one for
          // the row's collection, and last a fixed name for the source kind.
          if (named != names.end() && named->second) {
            name = *named->second;
          } else if (labels.count(top)) {
            name = labels[top];
          } else if (labels.count(collectionId)) {
            name = labels[collectionId];
          } else if (sourceKind == "plain_file" || sourceKind == "folder_file") {
            name = "Files";
          } else if (sourceKind == "apple_photo") {
            name = "Apple Photos";
          } else if (sourceKind == "android_asset") {
            name = "Camera roll";
          } else {
            name = "Dropped files";
          }
          UploadOperationsCompanion operation =
              UploadOperationsCompanion::insert(operationKindOf(sourceKind), name, now);
          operation.groupKey = std::nullopt;
          operation.bookmarkId = std::nullopt;
          operation.cancelledMs = std::nullopt;
          int64_t id = context.insert(uploadOperations(), operation);
          found = made.emplace(groupKey, id).first;
        }
        // There is one entry for each pair of kind and collection, and several entries may point
        // to the same operation.
        context.execute("INSERT INTO upload_op_map VALUES (?, ?, ?)",
                        {kindValue, collectionValue, DbValue(found->second)});
      }
      run("UPDATE upload_queue SET operation_id = (SELECT op_id FROM upload_op_map m WHERE m.source_kind = "
          "upload_queue.source_kind AND m.collection_id = upload_queue.collection_id) WHERE operation_id IS "
          "NULL");
      run("DROP TABLE upload_op_map");
      // The operations were created with the present time; the earliest creation time among their
      // queue rows replaces it, and COALESCE keeps the first value if there is none.
      run("UPDATE upload_operations SET created_ms = COALESCE((SELECT MIN(created_ms) FROM upload_queue q "
          "WHERE "
          "q.operation_id = upload_operations.id), created_ms)");
    }
    for (const IndexDefinition* definition :
         {&uploadQueueStatus(), &uploadQueueSource(), &uploadQueueCollection(), &uploadQueueOperation()}) {
      run(definition->sql);
    }
    // Uploads are paused when unfinished rows remain. With no such row the SELECT is empty and the
    // setting stays as it was.
    run("INSERT OR REPLACE INTO kv (key, value) SELECT 'uploadsPaused', '1' WHERE EXISTS (SELECT 1 FROM "
        "upload_queue WHERE status NOT IN ('done', 'duplicate', 'failed'))");
  });
}

// Builds the text once, on first use. It marks unfinished rows of three source kinds, so row 7
// gets the key 'uploadReview:7', and failed rows are included. Rows with an 'uploadExplicit:'
// entry, or whose stored state has x = 1, are left out, and OR IGNORE keeps marks that exist.
const std::string& LibraryDb::markQueueForReviewSql() {
  static const std::string sql = [] {
    std::string text =
        "INSERT OR IGNORE INTO kv (key, value)\nSELECT 'uploadReview:' || q.id, '1' FROM upload_queue "
        "q\nWHERE "
        "q.status NOT IN ('done', 'duplicate')\n  AND q.source_kind IN (";
    bool first = true;
    for (const char* kind : {"android_asset", "macos_file", "apple_photo"}) {
      if (!first) text += ", ";
      first = false;
      text += std::string("'") + kind + "'";
    }
    text += ")\n  AND NOT ";
    text +=
        "(EXISTS (SELECT 1 FROM kv x WHERE x.key = 'uploadExplicit:' || q.id) OR EXISTS (SELECT 1 FROM kv x "
        "WHERE x.key = 'uploadState:' || q.id AND json_valid(x.value) AND json_extract(x.value, '$.x') = 1))";
    text += "\n";
    return text;
  }();
  return sql;
}

const char* LibraryDb::joinedTestSql() {
  return kJoinedTest;
}

void LibraryDb::putKv(const std::string& key, const std::string& value) {
  call(
      [&](DbContext& context) { context.insert(kv(), KvCompanion::insert(key, value), InsertMode::upsert); });
}

void LibraryDb::setSyncCursor(const std::string& deviceId, const std::string& lastKey) {
  call([&](DbContext& context) {
    context.insert(syncCursors(), SyncCursorsCompanion::insert(deviceId, lastKey), InsertMode::upsert);
  });
}

std::vector<DeviceRevocationRow> LibraryDb::allRevocations() {
  // call hands back the result of the function, so it has finished by then and may capture by
  // reference.
  return call([&](DbContext& context) { return context.selectRows(deviceRevocations()); });
}

void LibraryDb::recordSourceItem(const std::string& sourceKind, const std::string& sourceId,
                                 const std::optional<std::string>& contentHash, int64_t backedUpMs,
                                 const std::optional<std::string>& fileId,
                                 const std::optional<std::string>& leftOut) {
  SourceItemsCompanion item = SourceItemsCompanion::insert(sourceKind, sourceId);
  item.contentHash = contentHash;
  item.fileId = fileId;
  item.backedUpMs = std::optional<int64_t>(backedUpMs);
  item.leftOut = leftOut;
  // An upsert, so recording the same source again does not fail as a duplicate.
  call([&](DbContext& context) { context.insert(sourceItems(), item, InsertMode::upsert); });
}

// Runs the same test as the upgrade to version 22, with the device id from the caller instead of
// the one stored in kv.
bool LibraryDb::hasJoinedLibrary(const std::string& deviceId) {
  return call([&](DbContext& context) {
    auto rows = context.select(kJoinedTest, {DbValue(deviceId)});
    return !rows.empty() && convertBoolean(rows[0]["joined"]);
  });
}

// A file with no kind counts as media. The text is a bare OR, which binds more loosely than AND,
// so a caller that joins it to other conditions must put it in parentheses, as isTimelineVisible
// does.
Condition hasMediaKind(const FilesTable& files, bool qualified) {
  std::string kind = files.kind().reference(qualified);
  return Condition{kind + " IS NULL OR " + kind + " IN ('image', 'video', 'raw')", {}};
}

// Deleted and trashed files, files without metadata or creation stamp, and files with a pair role
// are left out. archived and hidden are not tested here, so a caller that wants those gone must
// add its own conditions.
Condition isTimelineVisible(const FilesTable& files, bool qualified) {
  std::string sql =
      files.deletedHlc().reference(qualified) + " IS NULL AND " + files.trashedMs().reference(qualified) +
      " IS NULL AND " + files.metaJson().reference(qualified) + " IS NOT NULL AND NOT (" +
      files.createdHlc().reference(qualified) + " = '') AND " + files.pairRole().reference(qualified) +
      " IS NULL AND (" + hasMediaKind(files, qualified).sql + ")";
  return Condition{sql, {}};
}

bool isPlausibleLatLon(double lat, double lon) {
  double la = std::fabs(lat);
  // Comparisons with NaN are false, so the range test alone would let it through; infinity is
  // caught by the range.
  if (std::isnan(la) || la > 90) return false;
  double lo = std::fabs(lon);
  if (std::isnan(lo) || lo > 180) return false;
  // Only the exact pair 0, 0 is refused, as it commonly stands for a missing position; 0 with 10
  // is accepted.
  if (lat != 0) return true;
  return lon != 0;
}

// Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. Text such as "3", and numbers
// that do not fit 64 signed bits, give no value.
std::optional<int64_t> intOrNull(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      uint64_t raw = value.get<uint64_t>();
      if (raw > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(raw);
    }
    return value.get<int64_t>();
  }
  if (!value.is_number_float()) return std::nullopt;
  double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  double truncated = std::trunc(number);
  // The lower bound, -2^63, fits int64_t, but 2^63 is one past its maximum, hence the strict upper
  // comparison. Converting a double outside the range would be undefined behaviour.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(truncated);
}

// Appends the four values in the order of the placeholders, so the caller must already have added
// those for earlier ones, and its query must name files as f. The limits are inclusive, and west
// must not exceed east: BETWEEN 170 AND -170 holds for no row.
std::string boundsClause(const PlaceBox& bounds, std::vector<DbValue>& arguments) {
  arguments.emplace_back(bounds.south);
  arguments.emplace_back(bounds.north);
  arguments.emplace_back(bounds.west);
  arguments.emplace_back(bounds.east);
  return "(f.lat BETWEEN ? AND ? AND f.lon BETWEEN ? AND ?)";
}

// An unknown platform is shown by its own text.
std::string platformLabel(const std::string& platform) {
  if (platform == "android") return "Android";
  if (platform == "ios") return "iOS";
  if (platform == "macos") return "macOS";
  if (platform == "windows") return "Windows";
  if (platform == "linux") return "Linux";
  return platform;
}

}  // namespace ombrel::sync::db
