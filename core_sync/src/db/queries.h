#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"

// Sync bookkeeping, kv, settings and membership queries of the local index. Each operation runs on the
// database thread of the given LibraryDb; the multi-statement ones are not wrapped in a transaction
// (their callers run inside one sync round, and rounds of one library never overlap).
namespace ombrel::sync::db {

// Devices.
std::optional<DeviceRow> deviceById(LibraryDb& db, const std::string& deviceId);
std::vector<DeviceRow> allDevices(LibraryDb& db);
void upsertDevice(LibraryDb& db, const std::string& id, const std::string& name, const std::string& platform,
                  int64_t createdMs, int64_t lastSeenMs, bool isSelf);
void noteFirstSeen(LibraryDb& db, const std::string& deviceId, int64_t timeMs);
// Pins a device's signing key on first use and answers the key in force (the pinned one wins).
std::string setDeviceSigning(LibraryDb& db, const std::string& deviceId, const std::string& signKey,
                             std::optional<int64_t> signedFromSeq, std::optional<std::string> signedSince);
bool hasOtherDevice(LibraryDb& db);

// Cursors, revocations, outbox and counts.
std::optional<std::string> syncCursorOf(LibraryDb& db, const std::string& deviceId);
struct RevocationNote {
  std::string hlc;
  std::string revokerId;
  int64_t seenSeq = 0;
  std::string targetId;
  std::optional<std::string> targetKey;
  std::optional<int64_t> targetSignedFrom;
  std::optional<int64_t> batchSeq;
};
// True when a row was inserted or gained information.
bool recordRevocation(LibraryDb& db, const RevocationNote& note);
// The same inside a transaction the caller holds on the database thread.
bool recordRevocation(DbContext& context, LibraryDb& db, const RevocationNote& note);
std::vector<OutboxRow> unsentOutbox(LibraryDb& db);
int64_t unsentOutboxCount(LibraryDb& db);
void markOutboxSent(LibraryDb& db, const std::vector<int64_t>& ids, int64_t seq);
int64_t liveFileCount(LibraryDb& db);
int64_t rowCount(LibraryDb& db, const Table& table);
bool isBlankIndex(LibraryDb& db);

// Key-value table.
std::optional<std::string> getKv(LibraryDb& db, const std::string& key);
int64_t deleteKv(LibraryDb& db, const std::string& key);
int64_t readKvInt(LibraryDb& db, const std::string& key, int64_t fallback = 0);
// The decimal integer a text holds, or nothing (signs allowed, no spaces, no overflow).
std::optional<int64_t> parseDecimalInt(const std::string& text);
// The keys from a prefix up to the prefix with its last character raised by one, as a condition on `column`.
Condition keyPrefixRange(const std::string& column, const std::string& prefix);
Subscription watchDeviceNotes(LibraryDb& db,
                              std::function<void(const std::map<std::string, std::string>&)> onResult,
                              std::function<void(std::exception_ptr)> onError = {});
Subscription kvWatch(LibraryDb& db, const std::string& key,
                     std::function<void(const std::optional<std::string>&)> onResult,
                     std::function<void(std::exception_ptr)> onError = {});

// Library settings, collections and memberships.
std::optional<std::string> librarySetting(LibraryDb& db, const std::string& key);
// The same inside a call already on the database thread.
std::optional<std::string> librarySettingIn(DbContext& context, const std::string& key);
Subscription watchTrashRetentionValue(LibraryDb& db,
                                      std::function<void(const std::optional<std::string>&)> onResult,
                                      std::function<void(std::exception_ptr)> onError = {});
std::optional<CollectionRow> collectionById(LibraryDb& db, const std::string& collectionId);
// The same on the database thread.
std::optional<CollectionRow> collectionByIdIn(LibraryDb& db, DbContext& context,
                                              const std::string& collectionId);
std::vector<FileCollectionRow> fileCollectionsOf(LibraryDb& db, const std::string& fileId);
std::optional<FileCollectionRow> fileCollectionRow(LibraryDb& db, const std::string& fileId,
                                                   const std::string& collectionId);
Subscription watchCollectionNames(LibraryDb& db,
                                  std::function<void(const std::map<std::string, std::string>&)> onResult,
                                  std::function<void(std::exception_ptr)> onError = {});

// Lists of ids go into IN lists in slices of at most this many.
inline constexpr size_t kInListSlice = 500;
template <class T>
std::vector<std::vector<T>> chunksOf(const std::vector<T>& items, size_t size = kInListSlice) {
  std::vector<std::vector<T>> chunks;
  for (size_t start = 0; start < items.size(); start += size)
    chunks.emplace_back(items.begin() + start, items.begin() + std::min(items.size(), start + size));
  return chunks;
}
// "?, ?, ?" for n values.
std::string placeholders(size_t n);
// The text with %, _ and the backslash escaped for a LIKE pattern written with ESCAPE '\'.
std::string escapeLike(const std::string& text);

}  // namespace ombrel::sync::db
