/*
 * Checks that the linked SQLite encrypts its files and still offers trigram search. Each test
 * writes through one connection, closes it by leaving the scope, then opens the file again with a
 * key.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "testing/src/temp_dir.h"

namespace {

struct Db {
  sqlite3* handle = nullptr;
  ~Db() { sqlite3_close(handle); }
  // A failed ASSERT returns from this helper only; the calling test goes on.
  void exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
};

// The x'...' form passes 32 raw key bytes, so no passphrase derivation runs. It must precede the
// first read of the file.
const char* kRawKey = "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"";

TEST(SqlCipher, RawKeyedDatabaseRunsTrigramSearchAndIsEncryptedOnDisk) {
  ombrel::testing::TempDir dir;
  std::string path = (dir / "index.sqlite").string();
  {
    Db db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db.handle), SQLITE_OK);
    db.exec(kRawKey);
    db.exec("CREATE VIRTUAL TABLE texts USING fts5(body, tokenize = 'trigram')");
    db.exec("INSERT INTO texts(body) VALUES ('Boarding pass to Lisbon'), ('Grocery receipt')");
  }
  {
    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    // An unencrypted database starts with this text, its closing NUL included.
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));
  }
  Db db;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db.handle), SQLITE_OK);
  db.exec(kRawKey);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db.handle, "SELECT body FROM texts WHERE texts MATCH 'isbo'", -1, &stmt, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "Boarding pass to Lisbon");
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  // `sqlite3_close` refuses while a statement is still open.
  sqlite3_finalize(stmt);
}

TEST(SqlCipher, WrongKeyCannotReadTheFile) {
  ombrel::testing::TempDir dir;
  std::string path = (dir / "index.sqlite").string();
  {
    Db db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db.handle), SQLITE_OK);
    db.exec(kRawKey);
    db.exec("CREATE TABLE t(x)");
  }
  Db db;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db.handle), SQLITE_OK);
  db.exec("PRAGMA key = \"x'0000000000000000000000000000000000000000000000000000000000000000'\"");
  // Setting a wrong key reports no error; the first read of a page does.
  EXPECT_EQ(sqlite3_exec(db.handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
            SQLITE_NOTADB);
}

}  // namespace
