#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_crypto/src/guarded_key.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

struct FileStep {
  std::string id;
  std::set<std::string> adds;
  std::set<std::string> removes;
  bool operator==(const FileStep&) const = default;
};

struct FolderStep {
  std::string id;
  FolderKey from;
  FolderKey to;
  bool operator==(const FolderStep&) const = default;
};

struct QueueStep {
  int64_t id = 0;
  std::string from;
  std::string to;
  bool operator==(const QueueStep&) const = default;
};

// The steps of one move.
struct FilesMovePlan {
  std::vector<FileStep> files;
  std::vector<FolderStep> folders;
  std::vector<QueueStep> queue;
  int64_t count() const { return static_cast<int64_t>(files.size() + folders.size() + queue.size()); }
  // The plan that undoes this one.
  FilesMovePlan inverse() const;
  bool operator==(const FilesMovePlan&) const = default;
};

struct FilesMoveResult {
  FilesMovePlan plan;
  int64_t skipped = 0;
  int64_t moved() const { return plan.count(); }
};

// A move that cannot run at all; the message is the finished sentence shown to the person.
class FilesMoveRefused : public std::runtime_error {
 public:
  explicit FilesMoveRefused(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

inline constexpr const char* kFolderGone = "That folder no longer exists.";
inline constexpr const char* kFolderIntoItself = "A folder cannot go inside itself.";
inline constexpr const char* kFolderNotReady = "That folder is not available yet.";

// The keys a move wraps with, read on the database thread inside the move's transaction.
class FilesMoveKeys {
 public:
  virtual ~FilesMoveKeys() = default;
  // CryptoFailure when the file has no usable key.
  virtual crypto::GuardedKey fileKey(sync::db::DbContext& context, const std::string& fileId) = 0;
  // FilesMoveRefused kFolderNotReady without a row or a stored key; CryptoFailure when it does not open.
  virtual crypto::GuardedKey collectionKey(sync::db::DbContext& context, const std::string& collectionId) = 0;
  virtual Json wrap(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) = 0;
};

// The keys of an unlocked library.
class LibraryMoveKeys final : public FilesMoveKeys {
 public:
  LibraryMoveKeys(sync::db::LibraryDb& db, const sync::SodiumSyncCrypto& crypto) : db_(db), crypto_(crypto) {}
  crypto::GuardedKey fileKey(sync::db::DbContext& context, const std::string& fileId) override;
  crypto::GuardedKey collectionKey(sync::db::DbContext& context, const std::string& collectionId) override;
  Json wrap(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) override;

 private:
  sync::db::LibraryDb& db_;
  const sync::SodiumSyncCrypto& crypto_;
};

// Moves plain files, folders and queued rows inside the Files area: a plan checked against the index,
// written as ops and queue updates in one transaction. Holds no state between calls; calls block on the
// database and the keys, so they run off the UI thread.
class FilesMover {
 public:
  struct Parts {
    sync::db::LibraryDb& db;
    sync::OpWriter& ops;
    FilesMoveKeys& keys;
    // The Files root's id, made when missing.
    std::function<std::string()> ensureRoot;
    const Clock& clock;
    // Why undoing can no longer touch these files because some were deleted for good, or none.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> deletedForGood;
  };
  explicit FilesMover(Parts parts) : parts_(std::move(parts)) {}

  // FilesMoveRefused before anything is written.
  FilesMoveResult move(const FilesMoveRequest& request, const FolderKey& target);
  // The plan as applied and the number of file steps that failed on their keys.
  std::pair<FilesMovePlan, int64_t> apply(const FilesMovePlan& plan);
  // None when the plan can still be applied, else the reason.
  std::optional<std::string> check(const FilesMovePlan& plan);

  // Runs between planning and writing (tests).
  std::function<void()> beforeApply;

 private:
  Parts parts_;
};

// Re-files queued rows that have not finished and belong to no cancelled operation; the rows changed.
int64_t moveQueuedToFolder(sync::db::LibraryDb& db, const std::vector<int64_t>& ids,
                           const std::string& collectionId, int64_t nowMs);
int64_t moveQueuedToFolderIn(sync::db::DbContext& context, const std::vector<int64_t>& ids,
                             const std::string& collectionId, int64_t nowMs);

inline constexpr const char* kCheckFolderGone = "a folder it touched no longer exists.";
inline constexpr const char* kCheckFolderMoved = "a folder has moved since.";
inline constexpr const char* kCheckFolderInside = "a folder would end up inside itself.";
inline constexpr const char* kCheckFileMoved = "a file has moved since.";

}  // namespace ombrel::files
