/*
 * Decides which of a library's two index files can be opened and under which key, and converts a
 * plain SQLite file to an SQLCipher one when the caller permits it. prepareIndex leads the way: it
 * probes for the cipher, tries the key on the encrypted file, sets an unreadable file aside, or
 * exports the plain index into a ".migrating" copy that is checked, flushed and renamed into
 * place. The plain file is deleted only once an encrypted index stands under its final name. No
 * progress is kept in memory between runs, so a run after an interruption decides from the files
 * it finds.
 */
#include "core_sync/src/db/index_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::db {

namespace fs = std::filesystem;

namespace {

// SQLite finds these files by the database's name, so they are moved and deleted together with it;
// one left behind would be taken for part of the next database of that name.
const char* kCompanions[] = {"-wal", "-shm", "-journal"};

fs::path withSuffix(const fs::path& path, const char* suffix) {
  return fs::path(path.string() + suffix);
}

// Keys a connection with the raw-key literal straight from guarded memory: the same as the key pragma,
// without a statement text that holds the key.
void applyKey(Connection& connection, const IndexKey& key) {
  // The key must be set before the first read of the database. A wrong key is not reported here
  // but by the first statement that reads a page, which is why keyFits runs a query.
  checkSqlite(connection.handle(), sqlite3_key_v2(connection.handle(), "main", key.literal().data(),
                                                  static_cast<int>(key.literal().size())));
}

std::set<std::string> schemaOf(Connection& connection, const char* schema) {
  std::set<std::string> members;
  auto rows = connection.query(std::string("SELECT type, name, tbl_name, sql FROM ") + schema +
                               ".sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  for (const auto& row : rows) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) {
      // The NUL keeps neighbouring columns apart: "ab" with "c" and "a" with "bc" would otherwise
      // give the same member.
      if (i > 0) text += '\0';
      text += isNull(row.at(i)) ? std::string("null") : convertText(row.at(i));
    }
    members.insert(text);
  }
  return members;
}

std::string quotedIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Virtual tables have rootpage 0 and are left out, while the ordinary tables that store their data
// are counted. sqlite_sequence is let back in because it holds the AUTOINCREMENT counters.
std::map<std::string, int64_t> tableRowCounts(Connection& connection, const char* schema) {
  std::map<std::string, int64_t> counts;
  auto names = connection.query(std::string("SELECT name FROM ") + schema +
                                ".sqlite_master WHERE type = 'table' AND rootpage != 0 AND (name NOT LIKE "
                                "'sqlite\\_%' ESCAPE '\\' OR name = 'sqlite_sequence')");
  for (const auto& row : names) {
    std::string name = convertText(row.at(0));
    auto result =
        connection.query(std::string("SELECT count(*) AS n FROM ") + schema + "." + quotedIdentifier(name));
    counts[name] = result.empty() ? 0 : convertInteger(result[0].at(0), "n");
  }
  return counts;
}

void sameRowCounts(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b) {
  if (a.size() != b.size()) throw StateError("table count differs");
  // With equal sizes, finding each name of b in a with the same count proves the maps equal, so
  // the other direction needs no pass.
  for (const auto& [name, count] : b) {
    auto found = a.find(name);
    if (found == a.end() || found->second != count) throw StateError("row count differs");
  }
}

int64_t pragmaInt(Connection& connection, const std::string& name) {
  auto rows = connection.query("PRAGMA " + name);
  if (rows.empty() || rows[0].size() == 0) throw StateError("pragma gave no value");
  return convertInteger(rows[0].at(0), "pragma");
}

void syncFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
  if (::fsync(fd) != 0) {
    // close may overwrite errno, so the cause of the failed fsync is kept first.
    int error = errno;
    ::close(fd);
    throw fs::filesystem_error("fsync", path, std::error_code(error, std::generic_category()));
  }
  ::close(fd);
}

}  // namespace

// Rethrows the error to sort it by type and keeps numeric codes: an fsync that fails with errno 28
// gives "FileSystemException(28)".
std::string describeFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SqliteException& e) {
    return "SqliteException(" + std::to_string(e.extendedCode()) + ")";
  } catch (const fs::filesystem_error& e) {
    return "FileSystemException(" + (e.code() ? std::to_string(e.code().value()) : std::string("null")) + ")";
  } catch (const StateError&) {
    return "StateError";
  } catch (const IndexUnavailable&) {
    return "IndexUnavailable";
  } catch (const std::invalid_argument&) {
    return "ArgumentError";
  } catch (const std::bad_alloc&) {
    return "OutOfMemoryError";
  } catch (...) {
    return "Exception";
  }
}

bool cipherAvailable() {
  Connection connection(":memory:", Connection::Mode::readWriteCreate);
  return !connection.query("PRAGMA cipher_version").empty();
}

void deleteIndexFiles(const fs::path& path) {
  auto removeOne = [](const fs::path& file) {
    // symlink_status looks at the link itself, so a link whose target is gone is still found and
    // removed.
    if (fs::exists(fs::symlink_status(file))) fs::remove(file);
  };
  removeOne(path);
  for (const char* suffix : kCompanions)
    removeOne(withSuffix(path, suffix));
}

std::function<void(Connection&)> indexOpenHook(std::shared_ptr<const IndexKey> key) {
  // The hook shares ownership of the key, which therefore lives as long as the hook does. A null
  // key leaves the connection unkeyed, as the plain file needs.
  return [key = std::move(key)](Connection& connection) {
    if (key) applyKey(connection, *key);
    connection.execScript("PRAGMA busy_timeout = 5000");
  };
}

bool IndexFiles::awaitsMigration() const {
  return fs::exists(plainPath_) && !fs::exists(encryptedPath_);
}

void IndexFiles::quarantine() const {
  fs::path aside = withSuffix(encryptedPath_, ".unreadable");
  // Only one set of unreadable files is kept. The older set goes first, so that its companions
  // cannot end up beside the newer database.
  deleteIndexFiles(aside);
  if (fs::exists(fs::symlink_status(encryptedPath_))) fs::rename(encryptedPath_, aside);
  for (const char* suffix : kCompanions) {
    fs::path companion = withSuffix(encryptedPath_, suffix);
    // The suffix goes after ".unreadable", so "x.db-wal" becomes "x.db.unreadable-wal" and still
    // belongs to the renamed database.
    if (fs::exists(fs::symlink_status(companion))) fs::rename(companion, withSuffix(aside, suffix));
  }
}

bool IndexFiles::keyFits(const IndexKey& key) const {
  try {
    Connection connection(encryptedPath_.string(), Connection::Mode::readWrite);
    connection.execScript("PRAGMA busy_timeout = 5000");
    applyKey(connection, key);
    // Reading the schema table forces the first page to be decrypted, which puts the key to the
    // test.
    connection.query("SELECT count(*) FROM sqlite_master");
    return true;
  } catch (const SqliteException& e) {
    // Only this code counts as a key that does not fit. Other SQLite errors, such as a lock held
    // too long, become IndexUnavailable, so that prepareIndex does not set a readable index aside
    // for them.
    if (e.primaryCode() == SQLITE_NOTADB) return false;
    throw IndexUnavailable(describeFailure(std::current_exception()));
  }
}

// Reports filesystem errors through its result instead of throwing, because the encrypted index is
// already usable when this runs. A missing file counts as removed, one whose existence cannot be
// determined as left.
bool IndexFiles::removePlainIndex() const {
  bool all = true;
  auto removeOne = [&](const fs::path& file) {
    std::error_code error;
    bool exists = fs::exists(file, error);
    if (error) {
      all = false;
      return;
    }
    if (exists && !fs::remove(file, error)) all = false;
    if (error) all = false;
  };
  removeOne(plainPath_);
  for (const char* suffix : kCompanions)
    removeOne(withSuffix(plainPath_, suffix));
  return all;
}

// Expects no earlier copy at the target path. The caller's step string names the last phase
// completed and outlives an exception, so prepareIndex can tell how far the work got.
void IndexFiles::migrateToEncrypted(const IndexKey& key, std::string& step) const {
  fs::path copy = withSuffix(encryptedPath_, ".migrating");
  int64_t version = 0;
  std::map<std::string, int64_t> counts;
  {
    // ATTACH opens its file with the flags of the main connection, so the create mode is what lets
    // the copy come into being.
    Connection source(plainPath_.string(), Connection::Mode::readWriteCreate);
    source.execScript("PRAGMA busy_timeout = 5000");
    {
      // The key is bound straight from guarded memory and never copied into a statement text.
      sqlite3_stmt* attach = nullptr;
      int rc = sqlite3_prepare_v2(source.handle(), "ATTACH DATABASE ? AS enc KEY ?", -1, &attach, nullptr);
      if (rc == SQLITE_OK) {
        std::string path = copy.string();
        // The path string ends with this block, before the statement is finalized, so SQLite takes
        // its own copy; the key outlives the statement and needs none.
        sqlite3_bind_text(attach, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(attach, 2, key.literal().data(), static_cast<int>(key.literal().size()),
                          SQLITE_STATIC);
        rc = sqlite3_step(attach);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
      // Finalized before the check, so that a throw does not leave the statement open; a null
      // statement is accepted.
      sqlite3_finalize(attach);
      checkSqlite(source.handle(), rc);
    }
    step = "attached";
    // Takes the write lock at once, so no other connection can change the source between the
    // export and the comparisons.
    source.execScript("BEGIN IMMEDIATE");
    source.query("SELECT sqlcipher_export('enc')");
    step = "exported";
    // sqlcipher_export does not carry user_version over. Left at 0, the copy would be taken for a
    // new index when the library opens it.
    version = pragmaInt(source, "main.user_version");
    source.execScript(("PRAGMA enc.user_version = " + std::to_string(version)).c_str());
    source.execScript(
        ("PRAGMA enc.application_id = " + std::to_string(pragmaInt(source, "main.application_id"))).c_str());
    auto mainSchema = schemaOf(source, "main");
    auto encSchema = schemaOf(source, "enc");
    if (mainSchema.size() != encSchema.size()) throw StateError("schema differs");
    for (const auto& member : encSchema) {
      if (!mainSchema.count(member)) throw StateError("schema differs");
    }
    counts = tableRowCounts(source, "main");
    sameRowCounts(tableRowCounts(source, "enc"), counts);
    source.execScript("COMMIT");
    step = "committed";
    // SQLite refuses to detach inside a transaction, so this follows the commit.
    source.execScript("DETACH DATABASE enc");
  }
  step = "source closed";
  {
    // A plain SQLite file begins with this text, an SQLCipher file with random salt. A file too
    // short to fill the header passes here and meets the checks below.
    std::ifstream in(copy, std::ios::binary);
    char header[15] = {};
    in.read(header, sizeof header);
    if (in.gcount() == 15 && std::string(header, 15) == "SQLite format 3") {
      throw StateError("copy is not encrypted");
    }
  }
  // Opens the copy afresh with the call that later connections use, which proves that this key
  // reads what ATTACH wrote.
  Connection check(copy.string(), Connection::Mode::readWrite);
  applyKey(check, key);
  auto quick = check.query("PRAGMA quick_check");
  if (quick.size() != 1 || quick[0].size() == 0 || isNull(quick[0].at(0)) ||
      convertText(quick[0].at(0)) != "ok") {
    throw StateError("quick_check failed");
  }
  if (pragmaInt(check, "main.user_version") != version) throw StateError("schema version differs");
  sameRowCounts(tableRowCounts(check, "main"), counts);
}

// With migrate false, nothing is deleted, renamed or converted, and IndexUnavailable is thrown
// where that would be needed.
PreparedIndex IndexFiles::prepareIndex(const std::shared_ptr<const IndexKey>& key, bool migrate,
                                       const PrepareOptions& options) const {
  if (!key) throw std::invalid_argument(kMalformedKey);
  const std::string plain = plainPath_.string();
  const std::string encrypted = encryptedPath_.string();
  bool plainExists = fs::exists(plainPath_);
  bool encExists = fs::exists(encryptedPath_);
  bool hasCipher = options.cipherProbe ? options.cipherProbe() : cipherAvailable();
  if (!hasCipher) {
    if (encExists || !options.allowPlainIndex) throw IndexUnavailable("no cipher in this build");
    return PreparedIndex{plain, nullptr, IndexOutcome::noCipher, std::nullopt, false};
  }
  // A copy left by an interrupted run would be attached as an existing database, and the export
  // would collide with its tables.
  if (migrate) deleteIndexFiles(withSuffix(encryptedPath_, ".migrating"));
  bool movedAside = false;
  if (encExists) {
    if (keyFits(*key)) {
      // The plain file can still be there when an earlier run ended between rename and removal, so
      // the removal is tried again. The flag reports an attempt that failed.
      bool left = plainExists && migrate && !removePlainIndex();
      return PreparedIndex{encrypted, key, IndexOutcome::ready, std::nullopt, left};
    }
    if (!migrate) throw IndexUnavailable("key does not fit");
    quarantine();
    movedAside = true;
  }
  // Also reached after a quarantine: with a plain index at hand it is migrated again and the
  // outcome is migrated, not movedAside.
  if (plainExists) {
    if (!migrate) throw IndexUnavailable("plaintext index awaits migration");
    std::string step = "start";
    fs::path copy = withSuffix(encryptedPath_, ".migrating");
    try {
      migrateToEncrypted(*key, step);
      step = "verified";
      // The contents are flushed before the rename gives them the final name, because the plain
      // index is deleted right afterwards.
      syncFile(copy);
      step = "synced";
      fs::rename(copy, encryptedPath_);
    } catch (...) {
      // A schema that differs gives "exported: StateError", since step still holds the last phase
      // completed.
      std::string message = step + ": " + describeFailure(std::current_exception());
      try {
        deleteIndexFiles(copy);
      } catch (const fs::filesystem_error&) {
        // The next foreground preparation removes the copy.
      }
      if (!options.allowPlainIndex) throw IndexUnavailable("migration failed at " + message);
      return PreparedIndex{plain, nullptr, IndexOutcome::migrationFailed, message, false};
    }
    return PreparedIndex{encrypted, key, IndexOutcome::migrated, std::nullopt, !removePlainIndex()};
  }
  // No index is at either path now; the returned path names a file that is yet to be created.
  return PreparedIndex{encrypted, key, movedAside ? IndexOutcome::movedAside : IndexOutcome::ready,
                       std::nullopt, false};
}

std::future<PreparedIndex> IndexFiles::prepare(std::shared_ptr<const IndexKey> key, bool migrate,
                                               PrepareOptions options) const {
  // The worker gets its own copy, so this object may go before it ends. The future comes from
  // std::async, so destroying it waits for the worker.
  IndexFiles files = *this;
  return std::async(std::launch::async, [files, key = std::move(key), migrate, options = std::move(options)] {
    return files.prepareIndex(key, migrate, options);
  });
}

}  // namespace ombrel::sync::db
