/*
 * Exercises how IndexFiles chooses between a plain and an encrypted index file: use it, move it
 * aside, migrate it or refuse. Each test arranges files in a fresh temporary directory, calls
 * prepareIndex, and checks the outcome together with what is left on disk. The returned path may
 * not exist yet; openPrepared then creates the index there with the returned key. The second
 * argument tells foreground from background: in these tests a background call throws or leaves
 * files alone where a foreground call moves, migrates or removes them.
 */
#include "core_sync/src/db/index_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/tests/index_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

namespace fs = std::filesystem;
using fixtures::buildIndexAtVersion;
using fixtures::openRaw;
using fixtures::testKey;

// dir has to stay declared before files, because members are initialised in declaration order and
// files builds its paths from dir.
struct Files {
  testing::TempDir dir;
  IndexFiles files{dir / "ombrel.sqlite", dir / "ombrel.enc.sqlite"};
  fs::path plain() const { return files.plainPath(); }
  fs::path enc() const { return files.encryptedPath(); }
};

// Reads 15 bytes, the length of the text that opens an unencrypted SQLite file. A shorter file
// gives only the bytes it has, and a missing one gives an empty string.
std::string header(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[15] = {};
  in.read(bytes, 15);
  return std::string(bytes, static_cast<size_t>(in.gcount()));
}

void touch(const fs::path& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::binary) << text;
}

// Creates the index at the prepared path with the prepared key, and stores one kv row.
void openPrepared(const PreparedIndex& prepared, const std::string& value = "v") {
  // The database closes when the function returns, so the tests can move, cut or reopen the file
  // afterwards.
  LibraryDb db(prepared.path, indexOpenHook(prepared.key));
  db.putKv("k", value);
}

// Gives "no error" when nothing is thrown, so an absent refusal shows up as a text mismatch.
// Exceptions of other types pass through to the test.
std::string unavailableMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const IndexUnavailable& e) {
    return e.message();
  }
  return "no error";
}

TEST(IndexKey, OnlyLowercaseHexOf32BytesIsAccepted) {
  auto key = IndexKey::fromHex(std::string(64, 'a'));
  EXPECT_EQ(key->literal(), "x'" + std::string(64, 'a') + "'");
  // In turn: uppercase digits, one digit short, one too many, and a letter outside hex.
  for (std::string bad :
       {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g')}) {
    try {
      IndexKey::fromHex(bad);
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "index key must be 32 bytes of lowercase hex");
    }
  }
  EXPECT_THROW(IndexKey::fromBytes(Bytes(31, 1)), std::invalid_argument);
  std::string ab;
  for (int i = 0; i < 32; ++i)
    ab += "ab";
  EXPECT_EQ(IndexKey::fromBytes(Bytes(32, 0xab))->literal(), "x'" + ab + "'");
}

TEST(IndexFiles, NewIndexIsCreatedEncrypted) {
  Files f;
  auto prepared = f.files.prepare(testKey(), true).get();
  EXPECT_EQ(prepared.outcome, IndexOutcome::ready);
  EXPECT_EQ(prepared.path, f.enc().string());
  ASSERT_TRUE(prepared.key);
  openPrepared(prepared);
  EXPECT_TRUE(fs::exists(f.enc()));
  EXPECT_NE(header(f.enc()), "SQLite format 3");
  // Reopening with the same key finds it ready; another key cannot read it.
  EXPECT_EQ(f.files.prepareIndex(testKey(), false).outcome, IndexOutcome::ready);
  // In the background a key that does not fit is only reported; the file must still be in place
  // afterwards.
  EXPECT_EQ(unavailableMessage([&] { f.files.prepareIndex(testKey(0x22), false); }), "key does not fit");
  EXPECT_TRUE(fs::exists(f.enc()));
}

TEST(IndexFiles, WrongKeyInTheForegroundMovesTheIndexAside) {
  Files f;
  openPrepared(f.files.prepareIndex(testKey(), true));
  // Leftovers of an earlier move. The old main file must give way to the new one, and its journal
  // must go too, since SQLite would take it for the journal of the file now under that name.
  touch(fs::path(f.enc().string() + ".unreadable"), "older");
  touch(fs::path(f.enc().string() + ".unreadable-journal"), "older");
  // Gives the move a companion to carry along: it has to end up as .unreadable-wal, matching the
  // new name of the main file.
  touch(fs::path(f.enc().string() + "-wal"), "");
  auto prepared = f.files.prepareIndex(testKey(0x22), true);
  EXPECT_EQ(prepared.outcome, IndexOutcome::movedAside);
  EXPECT_EQ(prepared.path, f.enc().string());
  EXPECT_FALSE(fs::exists(f.enc()));
  EXPECT_TRUE(fs::exists(f.enc().string() + ".unreadable"));
  EXPECT_TRUE(fs::exists(f.enc().string() + ".unreadable-wal"));
  EXPECT_FALSE(fs::exists(f.enc().string() + ".unreadable-journal"));
  // The kept-aside file is the old index, still readable with its own key.
  auto raw = openRaw(f.enc().string() + ".unreadable", testKey());
  // The row shows that this is the index written above and not the "older" text that had the name
  // before.
  EXPECT_EQ(raw->query("SELECT value FROM kv").size(), 1u);
  // The move freed the path, so an index under the second key can be created there and then opens
  // as ready.
  openPrepared(prepared, "new");
  EXPECT_EQ(f.files.prepareIndex(testKey(0x22), false).outcome, IndexOutcome::ready);
}

TEST(IndexFiles, ATruncatedIndexIsKeptAsideNotDeleted) {
  Files f;
  openPrepared(f.files.prepareIndex(testKey(), true));
  {
    // Checkpoint everything into the main file, then cut it short.
    LibraryDb db(f.enc().string(), indexOpenHook(testKey()));
    db.call([](DbContext& context) { context.execScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  // 1000 bytes is no whole number of pages at any SQLite page size. The same size after the move
  // shows that the cut file itself was kept.
  fs::resize_file(f.enc(), 1000);
  EXPECT_EQ(unavailableMessage([&] { f.files.prepareIndex(testKey(), false); }), "key does not fit");
  EXPECT_TRUE(fs::exists(f.enc()));
  EXPECT_EQ(f.files.prepareIndex(testKey(), true).outcome, IndexOutcome::movedAside);
  EXPECT_EQ(fs::file_size(f.enc().string() + ".unreadable"), 1000u);
}

TEST(IndexFiles, AFileOfAnotherApplicationIsMovedAside) {
  Files f;
  // No key can open 4096 bytes of z, and the file is treated just like an index under a wrong key.
  touch(f.enc(), std::string(4096, 'z'));
  EXPECT_EQ(f.files.prepareIndex(testKey(), true).outcome, IndexOutcome::movedAside);
  EXPECT_TRUE(fs::exists(f.enc().string() + ".unreadable"));
}

TEST(IndexFiles, PlainIndexMigratesToAnEncryptedCopy) {
  Files f;
  buildIndexAtVersion(f.plain(), 19, nullptr);
  {
    auto raw = openRaw(f.plain(), nullptr);
    // application_id and user_version live in the database header and not in a table, so copying
    // rows alone would lose them. The checks after the migration cover both.
    raw->execScript(
        "PRAGMA application_id = 1234; INSERT INTO files (id) VALUES ('a'), ('b');"
        "INSERT INTO ml_text (file_id, version, body) VALUES ('a', 1, 'Boarding pass to Lisbon');"
        "INSERT INTO outbox (op_json, hlc, created_ms) VALUES ('{}', 'h', 1)");
  }
  EXPECT_TRUE(f.files.awaitsMigration());
  // Only a foreground call migrates; the background call refuses and leaves the plain index
  // waiting.
  EXPECT_EQ(unavailableMessage([&] { f.files.prepareIndex(testKey(), false); }),
            "plaintext index awaits migration");
  // A partial copy from an interrupted run must not block a new migration, nor be left behind by
  // it.
  touch(fs::path(f.enc().string() + ".migrating"), "stale");
  auto prepared = f.files.prepare(testKey(), true).get();
  EXPECT_EQ(prepared.outcome, IndexOutcome::migrated);
  EXPECT_FALSE(prepared.plaintextLeft);
  EXPECT_FALSE(fs::exists(f.plain()));
  EXPECT_FALSE(fs::exists(f.enc().string() + ".migrating"));
  EXPECT_FALSE(f.files.awaitsMigration());
  EXPECT_NE(header(f.enc()), "SQLite format 3");
  {
    auto raw = openRaw(f.enc(), testKey());
    EXPECT_EQ(raw->query("PRAGMA user_version").at(0).at(0), DbValue(int64_t{19}));
    EXPECT_EQ(raw->query("PRAGMA application_id").at(0).at(0), DbValue(int64_t{1234}));
    EXPECT_EQ(raw->query("SELECT count(*) FROM files").at(0).at(0), DbValue(int64_t{2}));
    // The fragment isbo lies inside Lisbon, so a hit shows that the text index came across with
    // its matching inside words.
    EXPECT_EQ(raw->query("SELECT rowid FROM ml_text_fts WHERE ml_text_fts MATCH 'isbo'").size(), 1u);
  }
  // The database layer then upgrades the migrated index.
  LibraryDb db(prepared.path, indexOpenHook(prepared.key));
  // The copy kept version 19. Opening it through LibraryDb runs the remaining schema steps up to
  // 30.
  EXPECT_EQ(db.call([](DbContext& context) { return context.pragmaInt("user_version"); }), 30);
}

TEST(IndexFiles, APlainIndexNextToAnOpeningEncryptedOneIsRemovedInTheForeground) {
  Files f;
  openPrepared(f.files.prepareIndex(testKey(), true));
  // A single x is no database, so nothing could be migrated from it. It is removed because the
  // encrypted index opens.
  touch(f.plain());
  touch(fs::path(f.plain().string() + "-shm"));
  // The background call finds the encrypted index ready but leaves the plain file alone.
  EXPECT_EQ(f.files.prepareIndex(testKey(), false).outcome, IndexOutcome::ready);
  EXPECT_TRUE(fs::exists(f.plain()));
  auto prepared = f.files.prepareIndex(testKey(), true);
  EXPECT_EQ(prepared.outcome, IndexOutcome::ready);
  EXPECT_FALSE(prepared.plaintextLeft);
  EXPECT_FALSE(fs::exists(f.plain()));
  EXPECT_FALSE(fs::exists(f.plain().string() + "-shm"));
}

TEST(IndexFiles, AFailedMigrationIsAnErrorAndKeepsThePlainIndex) {
  Files f;
  touch(f.plain(), std::string(4096, 'z'));
  std::string message = unavailableMessage([&] { f.files.prepareIndex(testKey(), true); });
  // Searching backwards from position 0 can match only at the start, so this tests the prefix; the
  // failed stage follows it.
  EXPECT_EQ(message.rfind("migration failed at ", 0), 0u) << message;
  EXPECT_TRUE(fs::exists(f.plain()));
  EXPECT_FALSE(fs::exists(f.enc()));
  EXPECT_FALSE(fs::exists(f.enc().string() + ".migrating"));

  PrepareOptions allowPlain;
  allowPlain.allowPlainIndex = true;
  // The same failure, now with a plain index allowed: the caller gets the plain path without a
  // key, and the error becomes a message naming the stage and SQLite code 26, not a database.
  auto prepared = f.files.prepareIndex(testKey(), true, allowPlain);
  EXPECT_EQ(prepared.outcome, IndexOutcome::migrationFailed);
  EXPECT_EQ(prepared.path, f.plain().string());
  EXPECT_FALSE(prepared.key);
  EXPECT_EQ(prepared.message, "start: SqliteException(26)");
}

TEST(IndexFiles, WithoutACipherNothingOpensUnlessAPlainIndexIsAllowed) {
  Files f;
  PrepareOptions noCipher;
  // The probe replaces the check for a cipher, so this case can run in a build that has one, as
  // the last line confirms.
  noCipher.cipherProbe = [] { return false; };
  EXPECT_EQ(unavailableMessage([&] { f.files.prepareIndex(testKey(), true, noCipher); }),
            "no cipher in this build");
  noCipher.allowPlainIndex = true;
  auto prepared = f.files.prepareIndex(testKey(), true, noCipher);
  EXPECT_EQ(prepared.outcome, IndexOutcome::noCipher);
  EXPECT_EQ(prepared.path, f.plain().string());
  EXPECT_FALSE(prepared.key);
  // Once an encrypted index exists, allowing a plain one no longer helps: falling back would start
  // a second index beside it.
  touch(f.enc());
  EXPECT_EQ(unavailableMessage([&] { f.files.prepareIndex(testKey(), true, noCipher); }),
            "no cipher in this build");
  EXPECT_TRUE(cipherAvailable());
}

TEST(IndexFiles, FailuresAreDescribedWithoutTextOrPaths) {
  EXPECT_EQ(describeFailure(std::make_exception_ptr(SqliteException(26, "file is not a database"))),
            "SqliteException(26)");
  // 13 is the value of permission_denied. The operation, the path and the system's text must not
  // appear in the result.
  EXPECT_EQ(describeFailure(std::make_exception_ptr(fs::filesystem_error(
                "rename", "/secret/path", std::make_error_code(std::errc::permission_denied)))),
            "FileSystemException(13)");
  EXPECT_EQ(describeFailure(std::make_exception_ptr(StateError("row count differs"))), "StateError");
}

TEST(IndexFiles, DeleteIndexFilesRemovesCompanions) {
  testing::TempDir dir;
  auto path = dir / "x.sqlite";
  touch(path);
  touch(fs::path(path.string() + "-wal"));
  touch(fs::path(path.string() + "-journal"));
  deleteIndexFiles(path);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A second call finds nothing to delete and must not throw.
  deleteIndexFiles(path);
}

}  // namespace
}  // namespace ombrel::sync::db
