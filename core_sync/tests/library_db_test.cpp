/*
 * Runs the local index against real SQLite files in a temporary directory: creation, typed
 * inserts, stream updates, refused opens and a few helpers. Most tests build a LibraryDb from a
 * path and an open hook, then pass lambdas to call, which gives them the DbContext and returns
 * their result. A file that can't be opened raises its error from the first use, not from the
 * constructor, so the failure tests construct outside the part that expects a throw. openRaw goes
 * around LibraryDb to prepare a file before it is opened or to inspect it afterwards.
 */
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/kv_g.h"
#include "core_sync/src/db/tables/ml_clip_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/db/tables/source_items_g.h"
#include "core_sync/src/db/tables/sync_cursors_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/tests/index_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

using fixtures::openRaw;
using fixtures::testKey;

// Takes the first column of the first row, so the query has to return a row; the count(*) queries
// here return one even over an empty table.
int64_t scalar(DbContext& context, const std::string& sql, const std::vector<DbValue>& args = {}) {
  return convertInteger(context.select(sql, args).at(0).at(0), "n");
}

// The counts pin the whole schema: adding or dropping a table, index or trigger has to change them
// here too. The first LibraryDb lives in its own block, so it is closed before the file is read
// from outside and opened again.
TEST(LibraryDb, CreatesANewKeyedIndexWithEveryObject) {
  testing::TempDir dir;
  auto path = dir / "ombrel.enc.sqlite";
  {
    LibraryDb db(path.string(), indexOpenHook(testKey()));
    db.call([](DbContext& context) {
      EXPECT_EQ(context.pragmaInt("user_version"), 30);
      // ESCAPE makes the underscore literal; in a bare LIKE pattern it would match any character.
      // Names starting with ml_text_fts are left out of this count, and the one table of that
      // exact name is checked separately below.
      EXPECT_EQ(scalar(context,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE 'ml_text_fts%'"),
                34);
      // SQLite's automatic indexes for PRIMARY KEY and UNIQUE have a NULL sql column, so this
      // counts just those made by a CREATE INDEX.
      EXPECT_EQ(
          scalar(context, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 28);
      EXPECT_EQ(scalar(context, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 11);
      EXPECT_EQ(scalar(context, "SELECT count(*) FROM sqlite_master WHERE name = 'ml_text_fts'"), 1);
      auto mode = context.select("PRAGMA journal_mode");
      EXPECT_EQ(convertText(mode[0].at(0)), "wal");
      // A negative cache_size is in KiB rather than pages: 65536 KiB is 64 MiB, whatever the page
      // size.
      EXPECT_EQ(context.pragmaInt("cache_size"), -65536);
    });
  }
  // A plain SQLite file starts with the 15 characters below and a zero byte. With a key the header
  // must not be readable; comparing 15 of the 16 bytes leaves the zero out.
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  in.read(header, 16);
  EXPECT_NE(std::string(header, 15), "SQLite format 3");
  // Opening again runs no creation and keeps the data.
  LibraryDb again(path.string(), indexOpenHook(testKey()));
  again.putKv("a", "1");
  // The second write of a key replaces its value, and an empty string is stored as a value instead
  // of deleting the row.
  again.putKv("a", "");
  EXPECT_EQ(again.call([&](DbContext& context) { return context.selectRows(again.kv()); }),
            (std::vector<KvRow>{KvRow({"a", ""})}));
}

TEST(LibraryDb, DefaultsFillAnInsertOfOnlyTheKey) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  auto rows = db.call([&](DbContext& context) {
    // Just the id is given, so the other values read back below come from the table's defaults;
    // metaJson has no value and reads as empty.
    context.insert(db.files(), FilesCompanion::insert("f1"));
    return context.selectRows(db.files());
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].createdHlc(), "");
  EXPECT_EQ(rows[0].originalBytes(), 0);
  EXPECT_FALSE(rows[0].favorite());
  EXPECT_FALSE(rows[0].metaJson().has_value());
  auto queue = db.call([&](DbContext& context) {
    context.insert(db.uploadQueue(), UploadQueueCompanion::insert("drop", "s1", "c1", 1, 2));
    return context.selectRows(db.uploadQueue());
  });
  EXPECT_EQ(queue.at(0).status(), "pending");
  EXPECT_EQ(queue.at(0).displayName(), "");
  EXPECT_FALSE(queue.at(0).previewHidden());
}

// Two kinds of refusal are told apart: the typed layer raises InvalidDataException for missing or
// NULL values, while raw SQL that breaks a constraint comes back as SqliteException.
TEST(LibraryDb, WritesThroughTheLayerAreCheckedAndConstrained) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  // Filling the companion by hand leaves value absent, which KvCompanion::insert wouldn't allow.
  // Even an upsert must refuse it, although a row with that key might exist to be updated.
  KvCompanion keyOnly;
  keyOnly.key = std::string("k");
  EXPECT_THROW(db.call([&](DbContext& context) { context.insert(db.kv(), keyOnly, InsertMode::upsert); }),
               InvalidDataException);
  // A NULL given for a column that takes none is refused with its report, like a missing one.
  struct NullKey final : Insertable {
    ColumnMap columnMap() const override { return {{"id", DbValue()}}; }
    std::string describe(bool) const override { return "NullKey"; }
  };
  try {
    db.call([&](DbContext& context) { context.insert(db.files(), NullKey()); });
    ADD_FAILURE() << "a NULL key was inserted";
  } catch (const InvalidDataException& e) {
    EXPECT_EQ(e.report(), (IntegrityReport{{"id", kNotNullableFailure}}));
  }
  // execute bypasses the check of the typed layer, so here the database itself has to turn down a
  // favorite of 2.
  EXPECT_THROW(db.call([](DbContext& context) {
    context.execute("INSERT INTO files (id, favorite) VALUES ('x', 2)");
  }),
               SqliteException);
  // The update's empty column map runs nothing.
  EXPECT_EQ(db.call([&](DbContext& context) {
    return context.update(db.files(), FilesCompanion(), db.files().id().equals(std::string("x")));
  }),
            0);
  // Ids of deleted outbox rows are never used again.
  auto ids = db.call([&](DbContext& context) {
    int64_t first = context.insert(db.outbox(), OutboxCompanion::insert("{}", "h1", 1));
    context.remove(db.outbox(), Condition{"\"id\" = ?", {DbValue(first)}});
    // The table is empty again at this point. A plain rowid table takes the highest present id
    // plus one and would hand out the first id a second time.
    int64_t second = context.insert(db.outbox(), OutboxCompanion::insert("{}", "h2", 1));
    return std::pair(first, second);
  });
  EXPECT_GT(ids.second, ids.first);
  db.setSyncCursor("d1", "k2");
  // The later cursor sorts before the stored one and still wins: the cursor is overwritten, not
  // kept at its highest value.
  db.setSyncCursor("d1", "k1");
  EXPECT_EQ(db.call([&](DbContext& context) { return context.selectRows(db.syncCursors()); }),
            (std::vector<SyncCursorRow>{SyncCursorRow({"d1", "k1"})}));
}

// Hands the generated insertables' column map to an insert by name only, the way a hand-written one goes.
struct ByMap final : Insertable {
  // Copies the map, so nothing refers to the source afterwards. eachColumn is not overridden here,
  // which is what sends an insert of this type by way of columnMap.
  explicit ByMap(const Insertable& source) : map(source.columnMap()) {}
  ColumnMap columnMap() const override { return map; }
  std::string describe(bool) const override { return "ByMap"; }
  ColumnMap map;
};

// Writes down what eachColumn hands over, as a column map.
struct RecordingSink final : ColumnSink {
  // Keeps a reference to the table, which must outlive the sink.
  explicit RecordingSink(const Table& table) : table(table) {}
  // The column number is an index into the table's columns and becomes a name here; at throws for
  // a number out of range. Entries stay in call order, so comparing the result with columnMap
  // checks the order as well.
  void add(int column, DbValue value) {
    map.emplace_back(table.columns().at(static_cast<size_t>(column)).sqlName(), std::move(value));
  }
  // A NULL is recorded as an entry with an empty DbValue, which keeps it distinct from a column
  // that was not handed over at all.
  void null(int column) override { add(column, DbValue()); }
  void integer(int column, int64_t value) override { add(column, value); }
  void real(int column, double value) override { add(column, value); }
  void text(int column, std::string_view value) override { add(column, std::string(value)); }
  void blob(int column, const Bytes& value) override { add(column, value); }
  const Table& table;
  ColumnMap map;
};

// A generated insertable can reach a statement in two ways: eachColumn hands values over by column
// number, columnMap by name. Both must name the same columns and leave the same row behind, so a
// change to one has to be made in the other.
TEST(LibraryDb, InsertsInPlaceStoreWhatTheColumnMapHolds) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  FaceRow face({"face-1", "file-1", 2, 0.1, 0.2, 0.3, 0.4, 0.9, Bytes{0, 7, 255}, std::nullopt});
  FilesCompanion file = FilesCompanion::insert("file-1");
  file.metaJson = std::nullopt;  // a present NULL
  file.lat = 47.5;
  file.favorite = true;
  // Too large for 32 bits: a path that narrowed it would read back 410065408.
  file.originalBytes = int64_t{9000000000};
  MlClipsCompanion clip = MlClipsCompanion::insert("file-1", 1, 3);
  clip.vec = std::optional<Bytes>(Bytes{});  // an empty blob is not NULL
  // Holds references only, so the tables and the three insertables above must outlive the array.
  struct Case {
    const Table& table;
    const Insertable& values;
    InsertMode mode;
  };
  const Case cases[] = {
      {db.faces(), face, InsertMode::plain},
      {db.files(), file, InsertMode::upsert},
      {db.mlClips(), clip, InsertMode::orReplace},
  };
  for (const auto& [table, values, mode] : cases) {
    SCOPED_TRACE(table.sqlName());
    RecordingSink sink(table);
    // Has to be true for the generated types; a false would leave nothing worth comparing, so the
    // test stops here.
    ASSERT_TRUE(values.eachColumn(sink));
    EXPECT_EQ(sink.map, values.columnMap());
    // The same row stored in place and by name reads back the same, stored class by stored class.
    auto stored = db.call([&, &table = table, &values = values, mode = mode](DbContext& context) {
      std::vector<std::vector<DbValue>> both;
      for (bool inPlace : {true, false}) {
        if (inPlace)
          context.insert(table, values, mode);
        else
          context.insert(table, ByMap(values), mode);
        auto rows = context.select("SELECT * FROM \"" + table.sqlName() + "\"");
        // Throws because the ASSERT macros return without a value, which doesn't compile in a
        // lambda that returns one.
        if (rows.size() != 1) throw std::runtime_error("one row expected");
        both.push_back(rows.front().values());
        // An empty condition removes all rows. Without this the second pass would meet the first
        // one's row, and the plain insert would fail on its key.
        context.remove(table, {});
      }
      return both;
    });
    EXPECT_EQ(stored.at(0), stored.at(1));
  }
}

TEST(LibraryDb, RecordSourceItemReplacesEveryValue) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  db.recordSourceItem("macos_file", "s1", "hash", 10, std::nullopt, "review");
  // The second call gives neither a hash nor the last argument. Both stored values, "hash" and
  // "review", must turn to NULL: the row is replaced, not merged with the old one.
  db.recordSourceItem("macos_file", "s1", std::nullopt, 20, "f1");
  auto rows = db.call([&](DbContext& context) { return context.selectRows(db.sourceItems()); });
  EXPECT_EQ(rows, (std::vector<SourceItemRow>{
                      SourceItemRow({"macos_file", "s1", std::nullopt, "f1", int64_t{20}, std::nullopt})}));
}

// The sizes of the kv table a stream over it has seen, in order.
class KvSizes {
 public:
  // The callback holds this, so the object must stay where it was built; its mutex already rules
  // out copying and moving.
  explicit KvSizes(LibraryDb& db)
      : stream_(db.database().watch<std::vector<KvRow>>(
            {"kv"}, [&db](DbContext& context) { return context.selectRows(db.kv()); },
            [this](const std::vector<KvRow>& rows) {
              // Guards the list because a callback may run on another thread than the test that
              // reads it through seen.
              std::lock_guard lock(mutex_);
              seen_.push_back(rows.size());
            })) {}
  std::vector<size_t> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<size_t> seen_;
  // Declared last on purpose: the mutex and the list exist before the subscription can deliver its
  // first result, and the subscription is destroyed before them. In another order a callback could
  // touch members that are not there.
  Subscription stream_;
};

// The expected sizes are 0 on subscribing, 1 after "a" and 2 after "b". The write to files between
// them adds no entry, since the stream names only kv, and neither does the last call, which writes
// nothing.
TEST(LibraryDb, StreamsOverTablesReRunAfterWrites) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  KvSizes sizes(db);
  db.putKv("a", "1");
  db.call([&](DbContext& context) { context.insert(db.files(), FilesCompanion::insert("f")); });
  db.putKv("b", "1");
  db.call([](DbContext&) {});
  EXPECT_EQ(sizes.seen(), (std::vector<size_t>{0, 1, 2}));
}

// An insert notes its table as written even when it stores nothing (an ignored duplicate), and again
// after the set of written tables lost it: a rolled-back savepoint, a commit.
TEST(LibraryDb, InsertsReachStreamsAfterEveryEndOfTheirWrites) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  KvSizes sizes(db);
  // The key "a" exists by the time this runs, so orIgnore stores nothing and only the note that kv
  // was written can re-run the stream.
  auto insertAgain = [&](DbContext& context) {
    context.insert(db.kv(), KvCompanion::insert("a", "1"), InsertMode::orIgnore);
  };
  db.call([&](DbContext& context) { context.insert(db.kv(), KvCompanion::insert("a", "1")); });
  db.call([&](DbContext& context) {
    context.transaction([&] {
      context.insert(db.files(), FilesCompanion::insert("f"));
      try {
        // The nested transaction is a savepoint. The StateError undoes "b" together with the note
        // that kv was written, and is caught inside the outer transaction, which goes on and
        // commits.
        context.transaction([&] {
          context.insert(db.kv(), KvCompanion::insert("b", "1"));
          throw StateError("no");
        });
      } catch (const StateError&) {
      }
      // After the rollback this is what marks kv as written again. If the insert relied on the
      // earlier note, the commit would report files alone and the stream would miss this
      // transaction.
      insertAgain(context);
    });
  });
  db.call(insertAgain);
  db.call(insertAgain);
  db.call([](DbContext&) {});
  // 0 comes from subscribing and the first 1 from storing "a". The other three are one re-run each
  // for the outer transaction and the two ignored inserts, with the table still at one row.
  EXPECT_EQ(sizes.seen(), (std::vector<size_t>{0, 1, 1, 1, 1}));
}

// Inserts into one table of changing columns and modes, between inserts into another, each run the
// statement of their own shape.
TEST(LibraryDb, InsertsOfChangingShapesRunTheirOwnStatements) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  // An empty optional leaves the column out of the companion instead of writing a NULL, so each
  // combination makes an insert with a different column list.
  auto file = [](std::string id, std::optional<double> lat, std::optional<bool> favorite) {
    FilesCompanion companion = FilesCompanion::insert(std::move(id));
    if (lat) companion.lat = *lat;
    if (favorite) companion.favorite = *favorite;
    return companion;
  };
  struct Step {
    FilesCompanion file;
    InsertMode mode;
  };
  // The order matters, as a statement reused for the wrong shape would show in the rows. f1 gains
  // favorite 1 by upsert, then orReplace builds it anew with lat 2.5 and the default 0. f3 starts
  // as a favorite and its upsert sets lat 3.5 alone, so favorite stays 1.
  const Step steps[] = {
      {file("f1", std::nullopt, std::nullopt), InsertMode::plain},
      {file("f2", 1.5, std::nullopt), InsertMode::plain},
      {file("f1", std::nullopt, true), InsertMode::upsert},
      {file("f2", 9.0, true), InsertMode::orIgnore},  // a duplicate: nothing changes
      {file("f3", std::nullopt, true), InsertMode::plain},
      {file("f1", 2.5, std::nullopt), InsertMode::orReplace},  // a whole new row: not a favorite
      {file("f4", std::nullopt, std::nullopt), InsertMode::plain},
      {file("f3", 3.5, std::nullopt), InsertMode::upsert},
  };
  auto rows = db.call([&](DbContext& context) {
    for (const auto& step : steps) {
      context.insert(db.files(), step.file, step.mode);
      // Uses orReplace because ids come back in later steps: eight steps leave four keys.
      context.insert(db.kv(), KvCompanion::insert(step.file.id.value(), "x"), InsertMode::orReplace);
    }
    return context.select("SELECT id, lat, favorite FROM files ORDER BY id");
  });
  std::vector<std::vector<DbValue>> stored;
  for (const auto& row : rows)
    stored.push_back(row.values());
  const std::vector<std::vector<DbValue>> expected = {
      {std::string("f1"), 2.5, int64_t{0}},
      {std::string("f2"), 1.5, int64_t{0}},
      {std::string("f3"), 3.5, int64_t{1}},
      {std::string("f4"), DbValue(), int64_t{0}},
  };
  EXPECT_EQ(stored, expected);
  // The underscore stands for exactly one character, so the pattern matches f1 to f4.
  EXPECT_EQ(db.call([](DbContext& context) {
    return scalar(context, "SELECT count(*) FROM kv WHERE key LIKE 'f_'");
  }),
            4);
}

// A default-constructed LibraryDb has no file behind it; writes and reads alike must raise the
// error instead of returning something empty.
TEST(LibraryDb, WithoutABindingEveryCallRaisesLocalIndexClosed) {
  LibraryDb db;
  EXPECT_THROW(db.putKv("a", "b"), LocalIndexClosed);
  EXPECT_THROW(db.allRevocations(), LocalIndexClosed);
  EXPECT_EQ(LocalIndexClosed().what(), std::string("LocalIndexClosed"));
  // what() gives the type's name, while errorMessage gives the text for the user, here from an
  // exception_ptr. That putKv throws at all is already checked above.
  try {
    db.putKv("a", "b");
  } catch (...) {
    EXPECT_EQ(storage::errorMessage(std::current_exception()), "The library is locked.");
  }
}

TEST(LibraryDb, AnIndexFromANewerVersionIsRefusedAndNotWritten) {
  testing::TempDir dir;
  auto path = dir / "i.sqlite";
  {
    // 31 is one above the user_version that a newly created index has. The block closes this
    // connection before the size is taken and LibraryDb opens the file.
    auto raw = openRaw(path, testKey());
    raw->execScript("CREATE TABLE future (x); PRAGMA user_version = 31");
  }
  auto sizeBefore = std::filesystem::file_size(path);
  {
    LibraryDb db(path.string(), indexOpenHook(testKey()));
    try {
      db.putKv("a", "b");
      FAIL();
    } catch (const IndexUnavailable& e) {
      EXPECT_EQ(e.message(), "index written by a newer version");
      EXPECT_EQ(storage::errorMessage(e),
                "The local index could not be opened. Nothing was changed. Try again, or restart the app.");
    }
  }
  auto raw = openRaw(path, testKey());
  EXPECT_EQ(convertInteger(raw->query("PRAGMA user_version")[0].at(0), "v"), 31);
  // WAL mode is recorded in the file itself, so switching to it is already a write. The version
  // therefore has to be checked before the journal mode is set, or this would read "wal".
  EXPECT_EQ(convertText(raw->query("PRAGMA journal_mode")[0].at(0)), "delete");
  EXPECT_EQ(raw->query("SELECT name FROM sqlite_master WHERE name = 'files'").size(), 0u);
  EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
}

// Covers two files that are not a usable index: one opened with another key, and one that has the
// right key but holds someone else's tables.
TEST(LibraryDb, OtherFilesAndWrongKeysFailWithTheirErrors) {
  testing::TempDir dir;
  auto path = dir / "i.sqlite";
  {
    LibraryDb db(path.string(), indexOpenHook(testKey()));
    db.putKv("a", "b");
  }
  LibraryDb wrong(path.string(), indexOpenHook(testKey(0x22)));
  try {
    wrong.putKv("a", "c");
    FAIL();
  } catch (const SqliteException& e) {
    // Under the wrong key the first page doesn't read as a database header, which SQLite reports
    // with this code.
    EXPECT_EQ(e.primaryCode(), SQLITE_NOTADB);
  }
  // A file of another application with user_version 0 but tables of its own: creation fails whole.
  auto foreign = dir / "foreign.sqlite";
  {
    auto raw = openRaw(foreign, testKey());
    // user_version stays 0, the same as in a new file, so creation starts and then collides with
    // the existing files table.
    raw->execScript("CREATE TABLE files (name TEXT); INSERT INTO files VALUES ('keep')");
  }
  {
    LibraryDb db(foreign.string(), indexOpenHook(testKey()));
    EXPECT_THROW(db.putKv("a", "b"), SqliteException);
  }
  auto raw = openRaw(foreign, testKey());
  // One entry, the foreign table, and version 0 show that creation is all or nothing: whatever it
  // made before the collision was rolled back.
  EXPECT_EQ(raw->query("SELECT count(*) FROM sqlite_master").at(0).at(0), DbValue(int64_t{1}));
  EXPECT_EQ(raw->query("PRAGMA user_version").at(0).at(0), DbValue(int64_t{0}));
}

// SQLite columns take values of other types: an integer column keeps 'x1' as text, while '12'
// becomes the number 12. The typed read must not skip or zero the bad value, so row b fails the
// read although row a is fine.
TEST(LibraryDb, StoredValuesOfTheWrongTypeFailTheWholeRead) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  db.call([](DbContext& context) {
    context.execScript(
        "INSERT INTO files (id) VALUES ('a'); INSERT INTO files (id, original_bytes) VALUES ('b', 'x1')");
  });
  EXPECT_THROW(db.call([&](DbContext& context) { return context.selectRows(db.files()); }), ConversionError);
  db.call(
      [](DbContext& context) { context.execute("UPDATE files SET original_bytes = '12' WHERE id = 'b'"); });
  auto rows = db.call([&](DbContext& context) { return context.selectRows(db.files()); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].originalBytes(), 12);
}

// Steps through the states that decide the answer. It is false without files, true once a file's
// created_hlc ends in another name than the one asked about, and with own files alone it depends
// on whether source_items has rows.
TEST(LibraryDb, JoinedTest) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  auto seed = [&](const char* sql) { db.call([&](DbContext& context) { context.execute(sql); }); };
  EXPECT_FALSE(db.hasJoinedLibrary("me"));
  seed("INSERT INTO files (id, created_hlc) VALUES ('f1', '00000000000001-0000-other')");
  EXPECT_TRUE(db.hasJoinedLibrary("me"));
  seed("DELETE FROM files");
  // The only file now ends in "me" and a source item exists, so the library counts as not joined;
  // deleting that item below turns the answer to true.
  seed("INSERT INTO files (id, created_hlc) VALUES ('f2', '00000000000002-0000-me')");
  seed("INSERT INTO source_items (source_kind, source_id) VALUES ('drop', 's')");
  EXPECT_FALSE(db.hasJoinedLibrary("me"));
  seed("DELETE FROM source_items");
  EXPECT_TRUE(db.hasJoinedLibrary("me"));
  seed("INSERT INTO source_items (source_kind, source_id) VALUES ('drop', 's')");
  // A file from "other" outweighs the source item that made the answer false before.
  seed("INSERT INTO files (id, created_hlc) VALUES ('f3', '00000000000001-0000-other')");
  EXPECT_TRUE(db.hasJoinedLibrary("me"));
}

// Compares the text and does not run it, so even a changed line break fails. For a queue id 7 the
// statement adds 'uploadReview:7', and OR IGNORE keeps a value already there. json_valid stands
// before json_extract because the latter raises an error on malformed text.
TEST(LibraryDb, MarkQueueForReviewText) {
  EXPECT_EQ(
      LibraryDb::markQueueForReviewSql(),
      "INSERT OR IGNORE INTO kv (key, value)\nSELECT 'uploadReview:' || q.id, '1' FROM upload_queue q\nWHERE "
      "q.status NOT IN ('done', 'duplicate')\n  AND q.source_kind IN ('android_asset', 'macos_file', "
      "'apple_photo')\n  AND NOT (EXISTS (SELECT 1 FROM kv x WHERE x.key = 'uploadExplicit:' || q.id) OR "
      "EXISTS (SELECT 1 FROM kv x WHERE x.key = 'uploadState:' || q.id AND json_valid(x.value) AND "
      "json_extract(x.value, '$.x') = 1))\n");
}

TEST(FilesHelpers, VisibilityConditionSelectsGridRows) {
  testing::TempDir dir;
  LibraryDb db((dir / "i.sqlite").string(), indexOpenHook(testKey()));
  auto visible = db.call([&](DbContext& context) {
    // Each hidden row misses on one point: the placeholder has neither created_hlc nor meta_json,
    // doc has the kind 'file', clip the pair_role 'clip'. The plain row keeps the default kind and
    // is shown.
    context.execScript(
        "INSERT INTO files (id) VALUES ('placeholder');"
        "INSERT INTO files (id, created_hlc, meta_json) VALUES ('plain', 'h', '{}');"
        "INSERT INTO files (id, created_hlc, meta_json, kind) VALUES ('doc', 'h', '{}', 'file');"
        "INSERT INTO files (id, created_hlc, meta_json, pair_role) VALUES ('clip', 'h', '{}', 'clip');"
        "INSERT INTO files (id, created_hlc, meta_json, kind) VALUES ('video', 'h', '{}', 'video');");
    std::vector<std::string> ids;
    for (const auto& row : context.selectRows(db.files(), isTimelineVisible(db.files())))
      ids.push_back(row.id());
    return ids;
  });
  EXPECT_EQ(visible, (std::vector<std::string>{"plain", "video"}));
}

TEST(FilesHelpers, PlausibleCoordinatesAndNumbers) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero is in range for both numbers, but the pair (0, 0) is refused; one nonzero coordinate is
  // enough. The limits 90 and 180 themselves are accepted.
  EXPECT_FALSE(isPlausibleLatLon(0, 0));
  EXPECT_TRUE(isPlausibleLatLon(0, 0.5));
  EXPECT_TRUE(isPlausibleLatLon(90, 180));
  EXPECT_TRUE(isPlausibleLatLon(-90, -180));
  EXPECT_FALSE(isPlausibleLatLon(90.0001, 0));
  EXPECT_FALSE(isPlausibleLatLon(0, -180.5));
  EXPECT_FALSE(isPlausibleLatLon(nan, 1));
  EXPECT_FALSE(isPlausibleLatLon(1, nan));
  // Fractions are cut toward zero: rounding down would make -12.9 into -13. Text, booleans, null
  // and infinity give no number, not 0.
  EXPECT_EQ(intOrNull(Json(12.9)), 12);
  EXPECT_EQ(intOrNull(Json(-12.9)), -12);
  EXPECT_EQ(intOrNull(Json(4032)), 4032);
  EXPECT_EQ(intOrNull(Json("12")), std::nullopt);
  EXPECT_EQ(intOrNull(Json(true)), std::nullopt);
  EXPECT_EQ(intOrNull(Json(nullptr)), std::nullopt);
  EXPECT_EQ(intOrNull(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  std::vector<DbValue> args;
  // Four different numbers show where each goes: the second and third become the latitude range 2
  // to 3, the first and fourth the longitude range 1 to 4. The low end must come first, since
  // BETWEEN matches nothing otherwise.
  EXPECT_EQ(boundsClause({4, 3, 2, 1}, args), "(f.lat BETWEEN ? AND ? AND f.lon BETWEEN ? AND ?)");
  EXPECT_EQ(args, (std::vector<DbValue>{2.0, 3.0, 1.0, 4.0}));
  // Names are matched exactly; other case or a leading space returns the input unchanged.
  EXPECT_EQ(platformLabel("macos"), "macOS");
  EXPECT_EQ(platformLabel("MacOS"), "MacOS");
  EXPECT_EQ(platformLabel(" macos"), " macos");
  EXPECT_EQ(platformLabel("ios"), "iOS");
}

}  // namespace
}  // namespace ombrel::sync::db
