/*
 * Runs the small SQL reads and writes the rest of the library needs on devices, revocations, the
 * outbox, the kv and settings tables, and collections. A call enters through db.call, which hands
 * over a DbContext; the SQL runs there, and firstRow or a table object's map turns raw rows into
 * typed ones. Functions that take a DbContext are for callers already inside such a call. The
 * watch functions instead hand a query to the database with the tables it reads, and give back a
 * Subscription. Most rules live in the writes: a device's signing key is set once, a revocation
 * only gains detail, and outbox rows are marked rather than deleted.
 */
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/db/tables/sync_cursors_g.h"

#include <charconv>

namespace ombrel::sync::db {
namespace {

// Maps only the first row, yet select has fetched them all by then, so the SQL given here should
// match one row or few. No match gives nullopt.
template <class T>
std::optional<typename T::Row> firstRow(DbContext& context, const T& table, const std::string& sql,
                                        const std::vector<DbValue>& args) {
  auto rows = context.select(sql, args);
  if (rows.empty()) return std::nullopt;
  return table.map(rows.front());
}

// Shared by getKv and kvWatch, so that a one-time read and a watch of the same key agree. A
// missing key is nullopt, which callers can tell from a stored empty text.
std::optional<std::string> kvValue(DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT * FROM \"kv\" WHERE \"key\" = ?", {DbValue(key)});
  if (rows.empty()) return std::nullopt;
  return convertText(rows.front()["value"]);
}

std::optional<std::string> settingValue(DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT * FROM \"library_settings\" WHERE \"key\" = ?", {DbValue(key)});
  if (rows.empty()) return std::nullopt;
  return convertText(rows.front()["value"]);
}

// watchDeviceNotes turns each of these into a key range. The closing colon is part of the prefix,
// so a key such as "newDevices" falls outside.
constexpr const char* kDeviceNotePrefixes[] = {"newDevice:", "revokedBeyond:"};

}  // namespace

// Builds the inside of an IN list or a VALUES list: 3 gives "?, ?, ?", and 0 gives an empty text.
// The caller must bind exactly n values in the same order.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += i == 0 ? "?" : ", ?";
  return out;
}

// Makes text match literally inside a LIKE pattern: "50%_a" becomes "50\%\_a". The backslash is
// escaped too, or one already in the text would escape the character after it. SQLite has no
// default escape character, so the statement using this must say ESCAPE '\'.
std::string escapeLike(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::optional<DeviceRow> deviceById(LibraryDb& db, const std::string& deviceId) {
  return db.call([&](DbContext& context) {
    return firstRow(context, db.devices(), "SELECT * FROM \"devices\" WHERE \"id\" = ?", {DbValue(deviceId)});
  });
}

std::vector<DeviceRow> allDevices(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<DeviceRow> rows;
    // Devices with an equal created_ms come in no fixed order, since nothing breaks the tie.
    for (const auto& row : context.select("SELECT * FROM \"devices\" ORDER BY \"created_ms\" ASC"))
      rows.push_back(db.devices().map(row));
    return rows;
  });
}

// Two steps instead of INSERT OR REPLACE, which would delete the old row and lose the columns not
// named here, such as first_seen_ms and sign_key. The insert only makes sure there is a row; the
// update then sets the five values whether the row is new or old.
void upsertDevice(LibraryDb& db, const std::string& id, const std::string& name, const std::string& platform,
                  int64_t createdMs, int64_t lastSeenMs, bool isSelf) {
  db.call([&](DbContext& context) {
    context.execute("INSERT OR IGNORE INTO \"devices\" (\"id\") VALUES (?)", {DbValue(id)});
    context.execute(
        "UPDATE \"devices\" SET \"name\" = ?, \"platform\" = ?, \"created_ms\" = ?, \"last_seen_ms\" = ?, "
        "\"is_self\" = ? WHERE \"id\" = ?",
        {DbValue(name), DbValue(platform), DbValue(createdMs), DbValue(lastSeenMs),
         DbValue(int64_t{isSelf ? 1 : 0}), DbValue(id)});
  });
}

// Keeps the earliest call's time, not the smallest one: after a call with 500, a call with 900 or
// with 300 changes nothing. A first_seen_ms of 0 means not noted yet.
void noteFirstSeen(LibraryDb& db, const std::string& deviceId, int64_t timeMs) {
  db.call([&](DbContext& context) {
    context.execute("INSERT OR IGNORE INTO \"devices\" (\"id\", \"first_seen_ms\") VALUES (?, ?)",
                    {DbValue(deviceId), DbValue(timeMs)});
    // Reaches rows that another write made without a time; the insert above has skipped those
    // because their id was taken.
    context.execute("UPDATE \"devices\" SET \"first_seen_ms\" = ? WHERE \"id\" = ? AND \"first_seen_ms\" = 0",
                    {DbValue(timeMs), DbValue(deviceId)});
  });
}

// The first non-empty key stored for a device stays. The key returned is the one that holds, so a
// caller learns that its own was not taken by comparing the two: with "A" stored, a call with "B"
// writes nothing and returns "A".
std::string setDeviceSigning(LibraryDb& db, const std::string& deviceId, const std::string& signKey,
                             std::optional<int64_t> signedFromSeq, std::optional<std::string> signedSince) {
  return db.call([&](DbContext& context) {
    context.execute("INSERT OR IGNORE INTO \"devices\" (\"id\") VALUES (?)", {DbValue(deviceId)});
    auto row =
        firstRow(context, db.devices(), "SELECT * FROM \"devices\" WHERE \"id\" = ?", {DbValue(deviceId)});
    if (row && row->signKey() && !row->signKey()->empty()) {
      const std::string& stored = *row->signKey();
      // The same key may come again with details that were unknown before. Only gaps are filled:
      // with signed_from_seq 12 and no signed_since stored, a call with 20 and a since value keeps
      // 12 and adds the since value.
      if (stored == signKey &&
          ((!row->signedFromSeq() && signedFromSeq) || (!row->signedSince() && signedSince))) {
        context.execute(
            "UPDATE \"devices\" SET \"signed_from_seq\" = ?, \"signed_since\" = ? WHERE \"id\" = ?",
            {toDbValue(row->signedFromSeq() ? row->signedFromSeq() : signedFromSeq),
             toDbValue(row->signedSince() ? row->signedSince() : signedSince), DbValue(deviceId)});
      }
      return stored;
    }
    context.execute(
        "UPDATE \"devices\" SET \"sign_key\" = ?, \"signed_from_seq\" = ?, \"signed_since\" = ? WHERE \"id\" "
        "= ?",
        {DbValue(signKey), toDbValue(signedFromSeq), toDbValue(signedSince), DbValue(deviceId)});
    return signKey;
  });
}

bool hasOtherDevice(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    return !context.select("SELECT * FROM \"devices\" WHERE \"is_self\" = 0 LIMIT 1").empty();
  });
}

std::optional<std::string> syncCursorOf(LibraryDb& db, const std::string& deviceId) {
  // The return type is spelled out because the lambda returns both nullopt and a text, from which
  // the compiler could not deduce one type.
  return db.call([&](DbContext& context) -> std::optional<std::string> {
    auto rows = context.select("SELECT * FROM \"sync_cursors\" WHERE \"device_id\" = ?", {DbValue(deviceId)});
    if (rows.empty()) return std::nullopt;
    return convertText(rows.front()["last_key"]);
  });
}

bool recordRevocation(LibraryDb& db, const RevocationNote& note) {
  return db.call([&](DbContext& context) { return recordRevocation(context, db, note); });
}

// Returns true only when a row was added or changed, so a note received twice gives true, then
// false. Target, revoker and hlc together name a revocation; two revokers of one device, or one
// revoker at two times, make separate rows. A note lacking any of the three, or with a device
// revoking itself, is refused before the table is read.
bool recordRevocation(DbContext& context, LibraryDb& db, const RevocationNote& note) {
  if (note.targetId.empty() || note.revokerId.empty() || note.hlc.empty() || note.targetId == note.revokerId)
    return false;
  {
    auto row =
        firstRow(context, db.deviceRevocations(),
                 "SELECT * FROM \"device_revocations\" WHERE \"target_id\" = ? AND \"revoker_id\" = ? AND "
                 "\"hlc\" = ?",
                 {DbValue(note.targetId), DbValue(note.revokerId), DbValue(note.hlc)});
    const std::vector<DbValue> key{DbValue(note.targetId), DbValue(note.revokerId), DbValue(note.hlc)};
    if (!row) {
      context.execute(
          "INSERT INTO \"device_revocations\" (\"target_id\", \"revoker_id\", \"hlc\", \"seen_seq\", "
          "\"batch_seq\", \"target_key\", \"target_signed_from\") VALUES (?, ?, ?, ?, ?, ?, ?)",
          {DbValue(note.targetId), DbValue(note.revokerId), DbValue(note.hlc), DbValue(note.seenSeq),
           toDbValue(note.batchSeq), toDbValue(note.targetKey), toDbValue(note.targetSignedFrom)});
      return true;
    }
    // A note may be stored first without its batch sequence. The first one that carries it
    // replaces all four detail columns, since they belong to the same account of the revocation;
    // after that, batch_seq no longer changes here.
    if (!row->batchSeq() && note.batchSeq) {
      std::vector<DbValue> args{DbValue(note.seenSeq), toDbValue(note.batchSeq), toDbValue(note.targetKey),
                                toDbValue(note.targetSignedFrom)};
      // The key values go after the new ones because the placeholders are filled by position, SET
      // before WHERE.
      args.insert(args.end(), key.begin(), key.end());
      context.execute(
          "UPDATE \"device_revocations\" SET \"seen_seq\" = ?, \"batch_seq\" = ?, \"target_key\" = ?, "
          "\"target_signed_from\" = ? WHERE \"target_id\" = ? AND \"revoker_id\" = ? AND \"hlc\" = ?",
          args);
      return true;
    }
    // Reached when the batch sequence gives no reason to write. Only the key and its starting
    // point are filled in; seen_seq and batch_seq stay as stored.
    if (!row->targetKey() && note.targetKey) {
      std::vector<DbValue> args{toDbValue(note.targetKey), toDbValue(note.targetSignedFrom)};
      args.insert(args.end(), key.begin(), key.end());
      context.execute(
          "UPDATE \"device_revocations\" SET \"target_key\" = ?, \"target_signed_from\" = ? WHERE "
          "\"target_id\" = ? AND \"revoker_id\" = ? AND \"hlc\" = ?",
          args);
      return true;
    }
    return false;
  }
}

std::vector<OutboxRow> unsentOutbox(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    // Op writes commit without a flush of their own: the ops that may leave the device reach its disk
    // first, in one flush for all of them, so that no other device holds an op this one could lose.
    context.flushCommitted();
    std::vector<OutboxRow> rows;
    for (const auto& row :
         context.select("SELECT * FROM \"outbox\" WHERE \"uploaded_seq\" IS NULL ORDER BY \"id\" ASC"))
      rows.push_back(db.outbox().map(row));
    return rows;
  });
}

int64_t unsentOutboxCount(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    return countOf(context, "SELECT COUNT(\"outbox\".\"id\") FROM \"outbox\" WHERE \"uploaded_seq\" IS NULL");
  });
}

// Sent rows stay in the table; a non-null uploaded_seq is what takes them out of unsentOutbox and
// unsentOutboxCount.
void markOutboxSent(LibraryDb& db, const std::vector<int64_t>& ids, int64_t seq) {
  if (ids.empty()) return;
  db.call([&](DbContext& context) {
    // One transaction around all the chunks, so that a failure in a later chunk does not leave the
    // batch half marked.
    context.transaction([&] {
      for (const auto& chunk : chunksOf(ids)) {
        // The sequence is bound first, as SET comes before the IN list; each chunk builds its own
        // list, so ids from the one before are not carried over.
        std::vector<DbValue> args{DbValue(seq)};
        for (int64_t id : chunk)
          args.emplace_back(id);
        context.execute(
            "UPDATE \"outbox\" SET \"uploaded_seq\" = ? WHERE \"id\" IN (" + placeholders(chunk.size()) + ")",
            args);
      }
    });
  });
}

// Wider than liveFileSql, which also asks for original_bytes above 0: a file with no bytes counts
// here but not in store_counts, so the two totals can differ.
int64_t liveFileCount(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    return countOf(context,
                   "SELECT COUNT(\"files\".\"id\") FROM \"files\" WHERE \"deleted_hlc\" IS NULL AND NOT "
                   "(\"created_hlc\" = '')");
  });
}

int64_t rowCount(LibraryDb& db, const Table& table) {
  // The name comes from a table object of this schema, never from outside.
  std::string sql = "SELECT COUNT(*) FROM \"" + table.sqlName() + "\"";
  return db.call([&](DbContext& context) { return countOf(context, sql); });
}

// Rows count whatever their state, so an index whose files are all marked deleted is not blank.
// One without any rows is still not blank once lastSnapshotKey is set.
bool isBlankIndex(LibraryDb& db) {
  // The casts give the list one element type; three different pointer types would not form a list
  // the loop can deduce.
  for (const Table* table :
       {static_cast<const Table*>(&db.files()), static_cast<const Table*>(&db.collections()),
        static_cast<const Table*>(&db.syncCursors())}) {
    if (rowCount(db, *table) > 0) return false;
  }
  return !getKv(db, "lastSnapshotKey").has_value();
}

std::optional<std::string> getKv(LibraryDb& db, const std::string& key) {
  return db.call([&](DbContext& context) { return kvValue(context, key); });
}

int64_t deleteKv(LibraryDb& db, const std::string& key) {
  return db.call([&](DbContext& context) {
    return context.execute("DELETE FROM \"kv\" WHERE \"key\" = ?", {DbValue(key)});
  });
}

// Takes the whole text or nothing: "-7" gives -7, while "12a", " 12" and a number beyond int64_t
// give nullopt.
std::optional<int64_t> parseDecimalInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts a minus sign but no plus, so one leading plus is skipped by hand: "+5"
  // gives 5, while "+" and "++5" are refused.
  if (*begin == '+') ++begin;
  if (begin == end || *begin == '+') return std::nullopt;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The fallback stands for a missing key and for text that is no number alike; a caller that must
// tell them apart needs getKv.
int64_t readKvInt(LibraryDb& db, const std::string& key, int64_t fallback) {
  auto value = getKv(db, key);
  if (!value) return fallback;
  return parseDecimalInt(*value).value_or(fallback);
}

// Matches keys that start with the prefix by raising its last character by one for an open upper
// bound: "newDevice:" gives the range from "newDevice:" up to but not including "newDevice;",
// which holds "newDevice:abc". The column name goes into the SQL as it is, so it must come from
// code.
Condition keyPrefixRange(const std::string& column, const std::string& prefix) {
  std::string upper = prefix;
  // An empty prefix has no last character to raise, so it gives a default Condition with no
  // arguments.
  if (upper.empty()) return Condition{};
  upper.back() = static_cast<char>(upper.back() + 1);
  return Condition{"(\"" + column + "\" >= ? AND \"" + column + "\" < ?)", {DbValue(prefix), DbValue(upper)}};
}

Subscription watchDeviceNotes(LibraryDb& db,
                              std::function<void(const std::map<std::string, std::string>&)> onResult,
                              std::function<void(std::exception_ptr)> onError) {
  // Key ranges rather than LIKE: exact case and no wildcard characters to escape.
  std::string where;
  std::vector<DbValue> args;
  for (const char* prefix : kDeviceNotePrefixes) {
    auto range = keyPrefixRange("key", prefix);
    where += where.empty() ? range.sql : " OR " + range.sql;
    // Bounds are appended in the order their ranges join the OR, two for each prefix, to match the
    // placeholders by position.
    args.insert(args.end(), range.args.begin(), range.args.end());
  }
  std::string sql = "SELECT * FROM \"kv\" WHERE " + where;
  // The query holds its own copies of the SQL and arguments, since it can run again after this
  // function has returned. Each run gives the whole map, with the prefixes still on the keys.
  return db.database().watch<std::map<std::string, std::string>>(
      {"kv"},
      [sql, args](DbContext& context) {
        std::map<std::string, std::string> notes;
        for (const auto& row : context.select(sql, args))
          notes[convertText(row["key"])] = convertText(row["value"]);
        return notes;
      },
      std::move(onResult), std::move(onError));
}

Subscription kvWatch(LibraryDb& db, const std::string& key,
                     std::function<void(const std::optional<std::string>&)> onResult,
                     std::function<void(std::exception_ptr)> onError) {
  return db.database().watch<std::optional<std::string>>(
      {"kv"}, [key](DbContext& context) { return kvValue(context, key); }, std::move(onResult),
      std::move(onError));
}

std::optional<std::string> librarySetting(LibraryDb& db, const std::string& key) {
  return db.call([&](DbContext& context) { return settingValue(context, key); });
}

// Reads through the caller's own context, so inside a transaction it sees what that transaction
// has already written.
std::optional<std::string> librarySettingIn(DbContext& context, const std::string& key) {
  return settingValue(context, key);
}

// Hands on the text as stored, or nullopt when it was never set; reading it as a number and
// choosing a default are left to the receiver.
Subscription watchTrashRetentionValue(LibraryDb& db,
                                      std::function<void(const std::optional<std::string>&)> onResult,
                                      std::function<void(std::exception_ptr)> onError) {
  return db.database().watch<std::optional<std::string>>(
      {"library_settings"}, [](DbContext& context) { return settingValue(context, "trash.retentionDays"); },
      std::move(onResult), std::move(onError));
}

std::optional<CollectionRow> collectionById(LibraryDb& db, const std::string& collectionId) {
  return db.call([&](DbContext& context) { return collectionByIdIn(db, context, collectionId); });
}

std::optional<CollectionRow> collectionByIdIn(LibraryDb& db, DbContext& context,
                                              const std::string& collectionId) {
  return firstRow(context, db.collections(), "SELECT * FROM \"collections\" WHERE \"id\" = ?",
                  {DbValue(collectionId)});
}

std::vector<FileCollectionRow> fileCollectionsOf(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) {
    std::vector<FileCollectionRow> rows;
    for (const auto& row :
         context.select("SELECT * FROM \"file_collections\" WHERE \"file_id\" = ? AND \"removed\" = 0",
                        {DbValue(fileId)}))
      rows.push_back(db.fileCollections().map(row));
    return rows;
  });
}

// Unlike fileCollectionsOf, this also returns a membership marked removed, so a caller must look
// at that flag before taking the file as a member.
std::optional<FileCollectionRow> fileCollectionRow(LibraryDb& db, const std::string& fileId,
                                                   const std::string& collectionId) {
  return db.call([&](DbContext& context) {
    return firstRow(context, db.fileCollections(),
                    "SELECT * FROM \"file_collections\" WHERE \"file_id\" = ? AND \"collection_id\" = ?",
                    {DbValue(fileId), DbValue(collectionId)});
  });
}

Subscription watchCollectionNames(LibraryDb& db,
                                  std::function<void(const std::map<std::string, std::string>&)> onResult,
                                  std::function<void(std::exception_ptr)> onError) {
  return db.database().watch<std::map<std::string, std::string>>(
      {"collections"},
      [](DbContext& context) {
        std::map<std::string, std::string> names;
        for (const auto& row : context.select("SELECT \"id\", \"name\" FROM \"collections\"")) {
          // A collection row can exist before it has a name; it is left out of the map instead of
          // appearing under an empty one.
          if (isNull(row["name"])) continue;
          names[convertText(row["id"])] = convertText(row["name"]);
        }
        return names;
      },
      std::move(onResult), std::move(onError));
}

}  // namespace ombrel::sync::db
