/*
 * Collects the recorded paths of a library file and offers them one by one to the caller's action
 * until one is used. sourceIdsOf and tryOne let exceptions through, while withSourceFile and
 * withLocalFile turn them into a log line and false. The members are set once in the constructor
 * and not reassigned.
 */
#include "features/folder_import/scan/local_file_locator.h"

#include <typeinfo>

#include "core_base/src/log.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/scan/folder_file_source.h"

namespace ombrel::folder_import {

namespace {

void logNoLocalPath(std::exception_ptr error) {
  std::string type = "unknown";
  try {
    // Rethrown to learn its type. Only the type name is logged, not what(), whose text can contain
    // a path.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    type = typeid(e).name();
  } catch (...) {
  }
  logMessage(LogLevel::fine, kLocalFileLogScope, "no local path: " + type);
}

}  // namespace

LocalFileLocator::LocalFileLocator(std::shared_ptr<sync::db::LibraryDb> db,
                                   std::shared_ptr<UploadSource> source, PendingRow pendingRow)
    : db_(std::move(db)),
      source_(std::dynamic_pointer_cast<FolderFileSource>(std::move(source))),
      pendingRow_(std::move(pendingRow)) {}

std::vector<std::string> LocalFileLocator::sourceIdsOf(const std::string& fileId) const {
  std::vector<std::string> ids;
  if (!db_) return ids;
  db_->call([&](sync::db::DbContext& context) {
    // Read as bytes: a name that is not UTF-8 stays the name on disk.
    context.eachRow("SELECT source_id FROM source_items WHERE source_kind = ? AND file_id = ? LIMIT ?",
                    {sync::db::DbValue(std::string(source_kind::macosFile)), sync::db::DbValue(fileId),
                     sync::db::DbValue(int64_t{kLocalSourceIdsLooked})},
                    [&](const sync::db::RowView& row) {
                      if (!row.isNull(0)) ids.emplace_back(row.text(0));
                    });
  });
  // An empty pendingRow_ must not be called, as std::function would throw. The queue's path comes
  // after the limited query, so up to nine ids can result.
  if (auto rowId = pendingRow_ ? pendingRow_(fileId) : std::nullopt) {
    auto row = sync::db::queueRowById(*db_, *rowId);
    if (row && row->sourceKind() == source_kind::macosFile) ids.push_back(row->sourceId());
  }
  return ids;
}

bool LocalFileLocator::tryOne(const Action& action, const std::string& sourceId) const {
  if (!source_) return false;
  bool used = false;
  // `used` stays false unless the action runs and accepts, so a file that is there but refused
  // gives false.
  const bool there = source_->withLocalFile(sourceId, [&](const std::string& path) { used = action(path); });
  return there && used;
}

bool LocalFileLocator::withSourceFile(const std::string& sourceId, const Action& action) const {
  try {
    return tryOne(action, sourceId);
  } catch (...) {
    logNoLocalPath(std::current_exception());
  }
  return false;
}

bool LocalFileLocator::withLocalFile(const std::string& fileId, const Action& action) const {
  if (!source_) return false;
  try {
    // An exception ends the whole search: if the second of three paths throws, the third is not
    // tried.
    for (const auto& sourceId : sourceIdsOf(fileId))
      if (tryOne(action, sourceId)) return true;
  } catch (...) {
    logNoLocalPath(std::current_exception());
  }
  return false;
}

bool LocalFileLocator::hasLocalFile(const std::string& fileId) const {
  return withLocalFile(fileId, [](const std::string&) { return true; });
}

}  // namespace ombrel::folder_import
