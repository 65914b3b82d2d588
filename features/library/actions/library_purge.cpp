/*
 * Deletes files in order: ids are widened by their pair companions, folders and content hashes are
 * read before any deletion is written, then, slice by slice, the deletion operations are written
 * together with the pending ids, local copies dropped and stored objects removed. An id leaves the
 * pending list only after its removal went through, so a failed one waits for a retry. The
 * expired-trash purge begins with that retry, then uses the same deletion path. The pending list
 * is one JSON array in a kv row, rewritten as a whole, so its changes run in transactions.
 */
#include "features/library/actions/library_purge.h"

#include <set>

#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/oplog/op.h"
#include "features/sync/rules/trash_purge_guard.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/upload_canceller.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;

namespace {

const ScopedLog& purgeLog() {
  static const ScopedLog log("actions");
  return log;
}

std::vector<DbValue> valuesOf(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

void storePendingIn(DbContext& context, const std::vector<std::string>& ids) {
  if (ids.empty()) {
    context.execute("DELETE FROM kv WHERE key = ?", {DbValue(kPendingPurgesKey)});
    return;
  }
  Json list = Json::array();
  for (const auto& id : ids)
    list.push_back(id);
  context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                  {DbValue(kPendingPurgesKey), DbValue(compactJson(list))});
}

std::string shortened(const std::string& text) {
  return text.size() <= 200 ? text : text.substr(0, 200) + "...";
}

}  // namespace

// May write as well as read, so even a plain reader needs a transaction around it. Array entries
// that are not strings are skipped; only a value that is no JSON array leads to the rebuild.
std::vector<std::string> readPendingPurgesIn(DbContext& context) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {DbValue(kPendingPurgesKey)});
  if (rows.empty()) return {};
  const std::string raw = sync::db::convertText(rows.front()["value"]);
  auto parsed = parseJson(raw);
  std::vector<std::string> ids;
  if (parsed && parsed->is_array()) {
    for (const auto& entry : *parsed)
      if (entry.is_string()) ids.push_back(entry.get<std::string>());
    return ids;
  }
  // Reading it as empty would leave those objects in the store for good: every deleted file is listed
  // again instead (removing objects that are gone already is harmless).
  context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                  {DbValue(kUnreadablePurgesKey), DbValue(raw)});
  for (auto& row : context.select("SELECT id FROM files WHERE deleted_hlc IS NOT NULL ORDER BY id"))
    ids.push_back(sync::db::convertText(row["id"]));
  storePendingIn(context, ids);
  purgeLog().w("unreadable list of pending object removals kept aside, rebuilt from " +
               std::to_string(ids.size()) + " deleted files: " + shortened(raw));
  return ids;
}

void rememberPendingPurgesIn(DbContext& context, const std::vector<std::string>& ids) {
  context.transaction([&] {
    auto list = readPendingPurgesIn(context);
    std::set<std::string> known(list.begin(), list.end());
    bool appended = false;
    // The set drops ids already pending and repeats within the call: a stored [a, b] with ids [b,
    // c, c] becomes [a, b, c].
    for (const auto& id : ids)
      if (known.insert(id).second) {
        list.push_back(id);
        appended = true;
      }
    if (appended) storePendingIn(context, list);
  });
}

void forgetPendingPurgesIn(DbContext& context, const std::vector<std::string>& ids) {
  context.transaction([&] {
    auto list = readPendingPurgesIn(context);
    std::set<std::string> gone(ids.begin(), ids.end());
    std::vector<std::string> rest;
    for (const auto& id : list)
      if (!gone.count(id)) rest.push_back(id);
    // Ids are only taken out here, so an equal size means nothing changed and the write is spared.
    if (rest.size() != list.size()) storePendingIn(context, rest);
  });
}

std::vector<std::string> withDeletableCompanions(sync::db::LibraryDb& db,
                                                 const std::vector<std::string>& ids) {
  // Only files of a pair have companions: one look per slice finds them.
  std::set<std::string> paired;
  for (const auto& slice : sync::db::chunksOf(ids))
    db.call([&](DbContext& context) {
      for (auto& row : context.select("SELECT id FROM files WHERE pair_id IS NOT NULL AND id IN (" +
                                          sync::db::placeholders(slice.size()) + ")",
                                      valuesOf(slice)))
        paired.insert(sync::db::convertText(row["id"]));
    });
  std::vector<std::string> list;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    // An id that came in earlier as a companion is not added twice, but its own companions are
    // still looked up. For ids [a, b] where a has companion c, the list is a, c, b.
    if (seen.insert(id).second) list.push_back(id);
    if (!paired.count(id)) continue;
    for (const auto& companion : sync::db::pairCompanionIds(db, id, sync::db::CompanionKeep::anyOther))
      if (seen.insert(companion).second) list.push_back(companion);
  }
  return list;
}

LibraryPurge::LibraryPurge(LibraryParts parts, PurgeHooks hooks)
    : parts_(std::move(parts)), hooks_(std::move(hooks)) {
  // The trash purge uses the clock unchecked, so a null one is replaced here.
  if (!hooks_.clock) hooks_.clock = &SystemClock::instance();
}

std::vector<std::string> LibraryPurge::readPendingPurges() {
  return parts_.db->call(
      [](DbContext& context) { return context.transaction([&] { return readPendingPurgesIn(context); }); });
}

std::optional<std::string> LibraryPurge::lastPurgeSkip() const {
  std::lock_guard lock(skipMutex_);
  return lastPurgeSkip_;
}

// Has to run before the deletions are written, as the query takes only rows not yet marked
// deleted. A null kind is named in the condition because kind <> 'file' alone is not true for null
// in SQL.
void LibraryPurge::recordDeletedContents(sync::OpWriter& writer, const std::vector<std::string>& ids) {
  std::vector<std::string> hashes;
  for (const auto& slice : sync::db::chunksOf(ids)) {
    parts_.db->call([&](DbContext& context) {
      for (auto& row :
           context.select("SELECT content_hash FROM files WHERE deleted_hlc IS NULL AND content_hash "
                          "IS NOT NULL AND (kind IS NULL OR kind <> 'file') AND id IN (" +
                              sync::db::placeholders(slice.size()) + ")",
                          valuesOf(slice)))
        hashes.push_back(sync::db::convertText(row["content_hash"]));
    });
  }
  if (hashes.empty()) return;
  std::vector<std::string> fingerprints;
  {
    crypto::GuardedKey key = contentFingerprintKey(parts_.keys->masterKey());
    for (const auto& hash : hashes)
      fingerprints.push_back(contentFingerprintWithKey(key, hash));
  }
  writer.setDeletedContents(fingerprints, true);
}

void LibraryPurge::deleteForGood(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  auto writer = parts_.opWriter();
  auto list = withDeletableCompanions(*parts_.db, ids);
  std::set<std::string> folders;
  for (const auto& slice : sync::db::chunksOf(list)) {
    // The kind fills the first placeholder and the slice's ids the rest, so it must stay in front.
    std::vector<DbValue> args{DbValue("file_folder")};
    for (const auto& id : slice)
      args.emplace_back(id);
    parts_.db->call([&](DbContext& context) {
      for (auto& row :
           context.select("SELECT DISTINCT m.collection_id FROM file_collections m JOIN collections c "
                          "ON c.id = m.collection_id WHERE c.kind = ? AND m.removed = 0 AND "
                          "m.file_id IN (" +
                              sync::db::placeholders(slice.size()) + ")",
                          args))
        folders.insert(sync::db::convertText(row["collection_id"]));
    });
  }
  recordDeletedContents(*writer, list);
  // With slices of 250, 600 files go as 250, 250 and 100; an exception in the second leaves the
  // deletions of the first recorded.
  for (const auto& slice : sync::db::chunksOf(list, kSlice)) {
    std::vector<sync::OpPtr> ops;
    for (const auto& id : slice) {
      auto op = std::make_shared<sync::FileDeleted>();
      op->fileId = id;
      ops.push_back(op);
    }
    // A file is never deleted without being remembered for the removal of its objects.
    writer->writeAll(std::move(ops), [&](DbContext& context) { rememberPendingPurgesIn(context, slice); });
    if (hooks_.dropLocalCopies) hooks_.dropLocalCopies(slice);
    // A store failure is logged inside and leaves the ids pending instead of throwing, so later
    // slices still go ahead.
    purgeObjects(slice);
  }
  if (!folders.empty()) tidyPurgedFolders(*parts_.db, *writer, folders);
}

int64_t LibraryPurge::purgeObjects(const std::vector<std::string>& ids) {
  std::vector<std::string> known;
  std::vector<std::string> linkKeys;
  std::exception_ptr firstError;
  for (const auto& id : ids) {
    try {
      if (hooks_.linkCopiesOf)
        for (auto& key : hooks_.linkCopiesOf(id))
          linkKeys.push_back(std::move(key));
      // Reached only when the link keys were found or no hook is set. A file whose lookup failed
      // keeps all its objects and stays pending, since forgetting it would lose track of its link
      // copies.
      known.push_back(id);
    } catch (const storage::StoreException&) {
      if (!firstError) firstError = std::current_exception();
    } catch (const crypto::CryptoFailure&) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError)
    purgeLog().w(
        "link copies of " + std::to_string(ids.size() - known.size()) + " files unknown, kept for retry",
        firstError);
  if (known.empty()) return 0;
  std::vector<std::string> keys;
  keys.reserve(known.size() * 4 + linkKeys.size());
  for (const auto& id : known)
    for (const char* part : {"original", "thumb_s", "thumb_l", "meta"})
      keys.push_back(fileObjectKey(id, part));
  try {
    std::shared_ptr<storage::ObjectStore> linkStore;
    if (!linkKeys.empty() && hooks_.linkStore) linkStore = hooks_.linkStore();
    // A link store that is the library's own is treated like none: its keys join the one removal
    // below.
    if (linkStore == parts_.store) linkStore.reset();
    if (!linkStore) keys.insert(keys.end(), linkKeys.begin(), linkKeys.end());
    parts_.store->deleteMany(keys);
    // If this second removal throws, every id stays pending although the library's objects are
    // gone, and a retry removes both again.
    if (linkStore) linkStore->deleteMany(linkKeys);
  } catch (const std::exception&) {
    purgeLog().w("object removal of " + std::to_string(known.size()) + " files failed, kept for retry",
                 std::current_exception());
    return 0;
  }
  parts_.db->call([&](DbContext& context) { forgetPendingPurgesIn(context, known); });
  return static_cast<int64_t>(known.size());
}

int64_t LibraryPurge::retryPendingPurges() {
  int64_t removed = 0;
  // Works on a copy of the list read once, so ids that fail again are not tried twice in one call.
  for (const auto& slice : sync::db::chunksOf(readPendingPurges(), kSlice))
    removed += purgeObjects(slice);
  return removed;
}

int64_t LibraryPurge::purgeExpiredTrash() {
  retryPendingPurges();
  auto& db = *parts_.db;
  std::optional<int64_t> offset = hooks_.serverOffsetMs ? hooks_.serverOffsetMs() : std::nullopt;
  auto decision = decideTrashPurge(
      hooks_.clock->nowMs(), sync::db::getKv(db, "newestRemoteHlc"), sync::db::hasOtherDevice(db),
      trashRetentionDays(sync::db::librarySetting(db, "trash.retentionDays")), offset);
  if (decision.skipReason || !decision.cutoffMs) {
    std::string reason = decision.skipReason.value_or("no cut-off");
    std::lock_guard lock(skipMutex_);
    // Logged only when the reason changes, so repeated rounds with the same cause leave one line.
    if (lastPurgeSkip_ != reason) purgeLog().i("trash purge skipped: " + reason);
    lastPurgeSkip_ = reason;
    return 0;
  }
  {
    std::lock_guard lock(skipMutex_);
    lastPurgeSkip_.reset();
  }
  // The bound is strict: with a cut-off of 5000 a file trashed at 4999 goes and one at 5000 stays.
  // Files with a pair role are not picked here; deleteForGood adds the companions that may go.
  auto expired = db.call([&](DbContext& context) {
    std::vector<std::string> ids;
    for (auto& row :
         context.select("SELECT id FROM files WHERE deleted_hlc IS NULL AND trashed_ms IS NOT NULL AND "
                        "trashed_ms < ? AND pair_role IS NULL ORDER BY trashed_ms, id",
                        {DbValue(*decision.cutoffMs)}))
      ids.push_back(sync::db::convertText(row["id"]));
    return ids;
  });
  if (expired.empty()) return 0;
  deleteForGood(expired);
  // Counts the files picked from the trash, without added companions, and says nothing about
  // whether their objects are gone yet.
  return static_cast<int64_t>(expired.size());
}

}  // namespace ombrel
