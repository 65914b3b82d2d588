#pragma once

// The file actions over the local index, the op writer and the library's store: flags, trash, metadata
// edits, albums and deleting for good, each telling the person what changed and offering undo.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_media/src/edit/photo_edit.h"
#include "features/library/actions/action_notices.h"
#include "features/library/actions/bulk_edit.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/actions/library_purge.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {

struct FileFlags {
  bool favorite = false;
  bool archived = false;
  bool hidden = false;
  bool trashed = false;
  bool operator==(const FileFlags&) const = default;
};

// Blocking. Ids without a row are absent.
std::map<std::string, FileFlags> readFileFlags(sync::db::LibraryDb& db, const std::vector<std::string>& ids);
// Blocking: why an undo can no longer run because files were deleted for good, or none.
std::optional<std::string> deletedForGoodNote(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

// What one metadata edit of several files wrote: per written file, the old values under the patch's keys
// (null where a key was absent) and the patch itself, in the order of the ids.
struct MetadataEdits {
  std::vector<std::pair<std::string, Json>> before;
  std::vector<std::pair<std::string, Json>> after;
  int tooNew = 0;
  int unavailable = 0;
};

// The result of adding files to an album.
struct AlbumAdd {
  std::vector<std::string> added;
  std::vector<std::string> already;
};

// A file joining an album: its key rewrapped under the album's key.
sync::OpPtr albumJoinOp(const sync::SodiumSyncCrypto& crypto, const std::string& fileId,
                        const crypto::GuardedKey& fileKey, const std::string& albumId,
                        const crypto::GuardedKey& albumKey);

class DbFileActions final : public FileActions, public std::enable_shared_from_this<DbFileActions> {
 public:
  struct Options {
    LibraryParts parts;
    std::shared_ptr<LibraryMetadataWriter> metadata;
    std::shared_ptr<LibraryPurge> purge;
    std::shared_ptr<ActionNotices> notices;
    // None: the actions that need a picker do nothing.
    std::shared_ptr<ActionPickers> pickers;
    std::shared_ptr<const media::PhotoEditCodec> editCodec;
    // None: export and opening in another app do nothing.
    std::shared_ptr<library::FileHandOut> handOut;
    // None: "Edit details" does nothing.
    std::shared_ptr<library::BulkEditPrompt> bulkEdit;
  };
  explicit DbFileActions(Options options);

  QCoro::Task<> setFavorite(std::vector<std::string> ids, bool favorite) override;
  QCoro::Task<> trash(std::vector<std::string> ids, std::function<void()> onUndo = {}) override;
  QCoro::Task<> restore(std::vector<std::string> ids, std::function<void()> onUndo = {}) override;
  QCoro::Task<> deletePermanently(std::vector<std::string> ids) override;
  QCoro::Task<> rotate(std::vector<std::string> ids, int turns = 1) override;
  QCoro::Task<> confirmDates(std::vector<std::string> ids) override;
  QCoro::Task<> setDate(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<bool> editDetails(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> setRating(std::vector<std::string> ids, std::optional<int> stars) override;
  QCoro::Task<> addToAlbum(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> addToCollection(std::vector<std::string> ids, std::string collectionId) override;
  QCoro::Task<> moveToAlbum(QObject* context, std::vector<std::string> ids,
                            std::string fromCollectionId) override;
  QCoro::Task<> removeFromAlbum(std::vector<std::string> ids, std::string collectionId) override;
  QCoro::Task<> exportFiles(QObject* context, std::vector<std::string> ids) override;
  QCoro::Task<> openElsewhere(QObject* context, std::string id) override;
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string id, MetadataChange change) override;
  QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit> edit, std::string undoLabel,
                             int quarterTurns, std::optional<std::string> announce = std::nullopt) override;

  // Blocking pieces, off the UI thread; public for the undo entries and tests.
  MetadataEdits editMetadataNow(const std::vector<std::string>& ids, const MetadataChange& change);
  void putMetadataNow(const std::vector<std::pair<std::string, Json>>& values);
  std::optional<std::string> editBlockerNow(const std::vector<std::string>& ids);
  // Throws AlbumUnavailable for a missing, deleted or keyless album.
  AlbumAdd addFilesToAlbumNow(const std::vector<std::string>& ids, const std::string& albumId);
  void removeFilesFromAlbumNow(const std::vector<std::string>& ids, const std::string& albumId);
  std::set<std::string> albumMembersNow(const std::string& albumId, const std::vector<std::string>& ids);
  std::optional<std::string> undoCheckNow(const std::vector<std::string>& albumIds,
                                          const std::vector<std::string>& ids);

  LibraryPurge& purge() { return *options_.purge; }

 private:
  void reportEdit(const MetadataEdits& edits, const std::string& headline, const std::string& label,
                  const std::optional<std::string>& skippedAlso = std::nullopt);
  UndoEntryRef editEntry(const MetadataEdits& edits, const std::string& label);
  QCoro::Task<> addWithToast(std::vector<std::string> ids, std::string albumId);

  Options options_;
};

class AlbumUnavailable : public std::runtime_error {
 public:
  AlbumUnavailable() : std::runtime_error("AlbumUnavailable") {}
};

// The patch that makes a file's estimated capture date manual, or none.
std::optional<Json> confirmDatePatch(const Json& metadata);
// The patch of a quarter-turn rotation, or none for videos.
std::optional<Json> rotationPatch(const Json& metadata, int turns);
// The wall clock where a capture time was taken (local time without an offset).
WallClock captureWallClock(int64_t captureMs, std::optional<int64_t> tzOffsetMin);
// The moment a wall clock names in a zone (local time without an offset).
int64_t wallClockToMs(const WallClock& wall, std::optional<int64_t> tzOffsetMin);
// "5 March 2024, 14:07".
std::string formatWallClock(const WallClock& wall);

}  // namespace ombrel
