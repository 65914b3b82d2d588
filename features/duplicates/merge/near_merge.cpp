/*
 * Merges near duplicates into the photo to keep: it gains the albums, tags, rating, captions and
 * favorite mark of the others, which then go to the trash with their live companions. A merge
 * reads its rows once, plans from that snapshot, and writes ops inside a database transaction;
 * metadata records are sent after the commit. run handles one group as a whole, while runBatch
 * works in slices and passes over groups that cannot be merged. Each outcome records what was
 * changed, and the undo methods reverse exactly that. Batches and batch undos exclude each other
 * through the shared progress holder.
 */
#include "features/duplicates/merge/near_merge.h"

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core_base/src/json_scan.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_media/src/metadata_patch.h"
#include "core_media/src/text_util.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/library/actions/db_file_actions.h"

namespace ombrel::duplicates {

namespace {

constexpr const char* kPhotoToMoveGone = "Nothing changed: a photo to move is gone or in the trash already.";
constexpr const char* kKeptPhotoGone = "That photo is gone.";
constexpr const char* kAlbumKeyMissing = "Nothing changed: an album key has not synced yet.";
constexpr const char* kMetadataUnwritable =
    "Nothing changed: the metadata of the kept photo cannot be written.";
// Counted in UTF-16 units, the measure utf16Prefix cuts by.
constexpr size_t kLongestCaption = 2000;

bool isLive(const std::optional<sync::db::FileRow>& row) {
  return row && !row->trashedMs() && !row->deletedHlc();
}

// Only the members a merge reads: a photo's metadata holds many more. Stored metadata that is unparsable or
// not an object counts as an empty object.
Json metadataOf(std::string_view text) {
  // The result lacks all other members, so it serves for comparing and planning but must not be
  // written back as a photo's metadata.
  return parseJsonMembers(text, {"tags", "rating", "caption"}).value_or(Json::object());
}

// Static, so that references to it stay valid after the call.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// Entries that are not strings are dropped, and a value that is not an array counts as no tags.
std::vector<std::string> tagsOf(const Json& metadata) {
  std::vector<std::string> tags;
  auto found = metadata.find("tags");
  if (found == metadata.end() || !found->is_array()) return tags;
  for (const auto& tag : *found)
    if (tag.is_string()) tags.push_back(tag.get<std::string>());
  return tags;
}

// A missing rating and one that is no integer both count as 0, so they never beat a real one.
int64_t ratingOf(const Json& metadata) {
  auto found = metadata.find("rating");
  if (found == metadata.end()) return 0;
  return sync::db::intOrNull(*found).value_or(0);
}

// Trimmed, so a caption of blanks counts as none and captions differing only in outer blanks are
// equal.
std::string captionOf(const Json& metadata) {
  auto found = metadata.find("caption");
  if (found == metadata.end() || !found->is_string()) return "";
  return media::trimText(found->get<std::string>());
}

// May return its own argument by reference, so the value passed in must outlive the result.
const Json& objectOrEmpty(const Json& value) {
  return value.is_object() ? value : emptyObject();
}

// Like the two helpers below, this only builds the op; nothing changes until an OpWriter writes
// it.
std::shared_ptr<sync::FileTrashed> trashOp(const std::string& id) {
  auto op = std::make_shared<sync::FileTrashed>();
  op->fileId = id;
  return op;
}

std::shared_ptr<sync::FileRestored> restoreOp(const std::string& id) {
  auto op = std::make_shared<sync::FileRestored>();
  op->fileId = id;
  return op;
}

std::shared_ptr<sync::FilePrivateUpdated> favoriteOp(const std::string& id, bool favorite) {
  auto op = std::make_shared<sync::FilePrivateUpdated>();
  op->fileId = id;
  op->favorite = favorite;
  return op;
}

}  // namespace

std::optional<NearBatchProgress> NearBatchProgressHolder::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// The listener is copied under the lock and called after it is released, on the caller's thread.
// Called under the lock, a listener that reads value() would block on a mutex its own thread
// holds.
void NearBatchProgressHolder::set(std::optional<NearBatchProgress> progress) {
  std::function<void(const std::optional<NearBatchProgress>&)> listener;
  {
    std::lock_guard lock(mutex_);
    value_ = progress;
    listener = listener_;
  }
  if (listener) listener(progress);
}

// Testing for a running batch and storing the new progress happen under one lock, so of two
// callers only one gets true. The claim lasts until set(std::nullopt).
bool NearBatchProgressHolder::claim(const NearBatchProgress& progress) {
  std::function<void(const std::optional<NearBatchProgress>&)> listener;
  {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = progress;
    listener = listener_;
  }
  if (listener) listener(progress);
  return true;
}

// A new listener hears of the next change, not of the present value.
void NearBatchProgressHolder::setListener(
    std::function<void(const std::optional<NearBatchProgress>&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

namespace {

// The others are only read: a batch of a thousand groups would otherwise copy every file's metadata twice.
Json mergeNearMetadataOf(const Json& keptValue, const std::vector<const Json*>& otherValues) {
  // Builds a patch that holds only the members to change; an empty patch means the kept photo
  // already has everything.
  const Json& kept = objectOrEmpty(keptValue);
  std::vector<std::reference_wrapper<const Json>> others;
  others.reserve(otherValues.size());
  for (const Json* value : otherValues)
    others.push_back(objectOrEmpty(*value));
  Json patch = Json::object();

  const std::vector<std::string> ownTags = tagsOf(kept);
  std::vector<std::string> joined = ownTags;
  for (const auto& other : others) {
    auto tags = tagsOf(other);
    joined.insert(joined.end(), tags.begin(), tags.end());
  }
  auto normalised = media::splitTagList(joined);
  // Both lists are normalised before they are counted, so the patch appears only when the others
  // change the number of tags. Own tags that merely need tidying cause no write.
  if (normalised.size() != media::splitTagList(ownTags).size()) patch["tags"] = normalised;

  const int64_t ownRating = ratingOf(kept);
  int64_t best = ownRating;
  for (const auto& other : others)
    best = std::max(best, ratingOf(other));
  // The highest rating wins, capped at 5: an own 3 beside a 4 and a 7 gives 5. A best value below
  // 1 can only replace a negative one, and is stored as null, no rating.
  if (best > ownRating) patch["rating"] = best < 1 ? Json(nullptr) : Json(std::min<int64_t>(best, 5));

  const std::string ownCaption = captionOf(kept);
  // The own caption comes first, even when empty, so its lines lead the joined text and a cut at
  // the limit takes from the end. "Beach" with others "Beach" and "Sunset" becomes two lines,
  // Beach and Sunset.
  std::vector<std::string> captions{ownCaption};
  for (const auto& other : others) {
    std::string caption = captionOf(other);
    if (!caption.empty() && std::find(captions.begin(), captions.end(), caption) == captions.end())
      captions.push_back(std::move(caption));
  }
  std::string caption;
  for (const auto& line : captions) {
    if (line.empty()) continue;
    if (!caption.empty()) caption += '\n';
    caption += line;
  }
  if (caption != ownCaption) {
    // Trimmed once more, as the cut can fall right after a line break or a blank.
    std::string cut = media::trimText(utf16Prefix(caption, kLongestCaption));
    patch["caption"] = cut.empty() ? Json(nullptr) : Json(cut);
  }
  return patch;
}

}  // namespace

Json mergeNearMetadata(const Json& kept, const std::vector<Json>& others) {
  // The pointers refer to elements of others and are used only during this call.
  std::vector<const Json*> pointed;
  pointed.reserve(others.size());
  for (const auto& other : others)
    pointed.push_back(&other);
  return mergeNearMetadataOf(kept, pointed);
}

std::map<std::string, std::vector<NearAlbum>> albumsOfFilesIn(sync::db::DbContext& context,
                                                              const std::vector<std::string>& ids) {
  // The memberships, then the few collections they name: the files of a batch share a handful of albums,
  // which a join would look up once per membership.
  std::vector<std::pair<std::string, std::string>> memberships;
  // A set, so an album shared by many files is looked up once.
  std::set<std::string> collectionIds;
  for (const auto& chunk : sync::db::chunksOf(ids)) {
    std::vector<sync::db::DbValue> args(chunk.begin(), chunk.end());
    context.eachRow("SELECT file_id, collection_id FROM file_collections WHERE file_id IN (" +
                        sync::db::placeholders(chunk.size()) + ") AND removed = 0",
                    args, [&](const sync::db::RowView& row) {
                      auto& membership = memberships.emplace_back(row.text(0), row.text(1));
                      collectionIds.insert(membership.second);
                    });
  }
  // Holds only albums that are not deleted. A membership in any other collection finds no name
  // below and is dropped, and a file left without albums gets no entry in the result.
  std::unordered_map<std::string, std::string> names;
  const std::vector<std::string> distinct(collectionIds.begin(), collectionIds.end());
  for (const auto& chunk : sync::db::chunksOf(distinct)) {
    std::vector<sync::db::DbValue> args(chunk.begin(), chunk.end());
    context.eachRow("SELECT id, name FROM collections WHERE id IN (" + sync::db::placeholders(chunk.size()) +
                        ") AND kind = 'album' AND deleted_hlc IS NULL",
                    args, [&](const sync::db::RowView& row) { names.emplace(row.text(0), row.text(1)); });
  }
  std::map<std::string, std::vector<NearAlbum>> albums;
  for (auto& [file, collection] : memberships)
    if (auto name = names.find(collection); name != names.end())
      albums[std::move(file)].push_back({std::move(collection), name->second});
  // Sorted per file here: a file is in a few albums, while SQLite would sort every row of the batch.
  for (auto& [file, list] : albums)
    std::sort(list.begin(), list.end(), [](const NearAlbum& a, const NearAlbum& b) {
      // The id breaks ties between albums of the same name, which keeps the order stable from run
      // to run.
      return std::tie(a.name, a.albumId) < std::tie(b.name, b.albumId);
    });
  return albums;
}

// What a merge reads of its files: a few columns, not whole rows, as a batch reads thousands of them.
struct NearMerge::Read {
  struct File {
    bool live = false;
    bool favorite = false;
    bool paired = false;
    // Its tags, rating and caption, parsed once; none when the row holds no metadata.
    std::optional<Json> metadata;
  };
  // Only the files found.
  std::unordered_map<std::string, File> files;
  // Of the same files, for the trash step: it need not read each row again.
  sync::KnownTrashStates trash;
  std::map<std::string, std::vector<NearAlbum>> albums;

  // Null for an id that had no row. The pointer leads into files and is good as long as this Read
  // is.
  const File* file(const std::string& id) const {
    auto found = files.find(id);
    return found == files.end() ? nullptr : &found->second;
  }
  // An id without a row counts as not live, so callers need no separate test for a missing file.
  bool isLive(const std::string& id) const {
    const File* found = file(id);
    return found && found->live;
  }
};

NearMerge::NearMerge(NearMergeParts parts) : parts_(std::move(parts)) {
  // Without a holder from outside the merge makes its own, so the batch methods can use it without
  // a null check.
  if (!parts_.progress) parts_.progress = std::make_shared<NearBatchProgressHolder>();
}

NearMerge::Read NearMerge::readRows(sync::db::DbContext& context, const std::vector<std::string>& ids) {
  Read read;
  std::vector<std::string> distinct;
  {
    // The views point into ids, whose strings stay put throughout. An id named twice is asked for
    // once.
    std::set<std::string_view> seen;
    for (const auto& id : ids)
      if (seen.insert(id).second) distinct.push_back(id);
  }
  read.files.reserve(distinct.size());
  read.trash.reserve(distinct.size());
  // One statement for a slice's rows, not one a file.
  for (const auto& chunk : sync::db::chunksOf(distinct)) {
    std::vector<sync::db::DbValue> args(chunk.begin(), chunk.end());
    context.eachRow(
        "SELECT id, trashed_ms IS NULL AND deleted_hlc IS NULL, favorite, pair_id IS NOT NULL, meta_json, "
        "deleted_hlc IS NOT NULL, trash_hlc FROM files WHERE id IN (" +
            sync::db::placeholders(chunk.size()) + ")",
        args, [&](const sync::db::RowView& row) {
          // The columns are read by position, so the SELECT list and the numbers here must change
          // together.
          Read::File file;
          file.live = row.integer(1) != 0;
          file.favorite = row.integer(2) != 0;
          file.paired = row.integer(3) != 0;
          if (!row.isNull(4)) file.metadata = metadataOf(row.text(4));
          std::string id(row.text(0));
          // This copies id, and the next statement moves it away, so the two must keep their
          // order.
          read.trash.insert_or_assign(id,
                                      sync::KnownTrashState{row.integer(5) != 0, std::string(row.text(6))});
          read.files.insert_or_assign(std::move(id), std::move(file));
        });
  }
  read.albums = albumsOfFilesIn(context, ids);
  return read;
}

// Returns false, with nothing written, when the album is gone or deleted, has no wrapped key, or
// the file has no row. The caller turns false into a failed merge.
bool NearMerge::addToAlbum(sync::db::DbContext& context, sync::OpWriter& writer, const std::string& fileId,
                           const std::string& albumId) {
  auto album = sync::db::collectionByIdIn(*parts_.db, context, albumId);
  if (!album || album->deletedHlc() || album->keyWrappedJson().empty()) return false;
  auto file = sync::db::fileByIdIn(*parts_.db, context, fileId);
  if (!file) return false;
  // Declared outside the try block so that the write below happens after both keys are gone, and
  // so that a CryptoFailure thrown by the write is not mistaken for a key that has not synced.
  sync::OpPtr op;
  try {
    // Both keys are wiped when they go out of scope, whatever happens.
    const crypto::GuardedKey albumKey = parts_.crypto->collectionKey(album->keyWrappedJson());
    const crypto::GuardedKey fileKey = parts_.crypto->fileKeyIn(*parts_.db, context, *file);
    op = albumJoinOp(*parts_.crypto, fileId, fileKey, albumId, albumKey);
  } catch (const crypto::CryptoFailure&) {
    // An album key that does not open yet is one that has not synced yet.
    return false;
  }
  writer.writeWithin(context, std::move(op));
  return true;
}

// Decides what a merge has to write without writing anything. The plan keeps pointers into the
// metadata held by read, so read must outlive it.
NearMerge::Plan NearMerge::planOf(const std::string& keepId, const std::vector<std::string>& otherIds,
                                  const Read& read) const {
  const Read::File* kept = read.file(keepId);
  if (!kept || !kept->live) throw NearMergeFailed(kKeptPhotoGone);
  Plan plan;
  // Starts with the kept photo's own albums and grows with each one planned, so no album is added
  // twice. A photo in A, with others in A and B and in B and C, gains B and C.
  std::set<std::string> albumIds;
  if (auto own = read.albums.find(keepId); own != read.albums.end())
    for (const auto& album : own->second)
      albumIds.insert(album.albumId);
  for (const auto& other : otherIds) {
    auto albums = read.albums.find(other);
    if (albums == read.albums.end()) continue;
    for (const auto& album : albums->second)
      if (albumIds.insert(album.albumId).second) plan.albumsToAdd.push_back(album.albumId);
  }
  for (const auto& other : otherIds) {
    const Read::File* file = read.file(other);
    if (file && file->metadata) plan.others.push_back(&*file->metadata);
  }
  // A trial merge on the snapshot, kept only as a yes or no. mergeInto works out the real patch
  // from the metadata it finds when writing.
  plan.metadata = !mergeNearMetadataOf(kept->metadata ? *kept->metadata : emptyObject(), plan.others).empty();
  plan.favorite =
      !kept->favorite && std::any_of(otherIds.begin(), otherIds.end(), [&](const std::string& id) {
        const Read::File* file = read.file(id);
        return file && file->favorite;
      });
  return plan;
}

// Must run inside a transaction: it throws NearMergeFailed when an album or the metadata cannot be
// written, and the ops written before that point have to be rolled back by the caller's level.
NearMergeOutcome NearMerge::mergeInto(sync::db::DbContext& context, sync::OpWriter& writer,
                                      const std::string& keepId, const std::vector<std::string>& otherIds,
                                      const Plan& plan, LibraryMetadataWriter::PendingRecords& records) {
  NearMergeOutcome outcome;
  outcome.keepId = keepId;
  outcome.movedIds = otherIds;
  for (const auto& albumId : plan.albumsToAdd) {
    if (!addToAlbum(context, writer, keepId, albumId)) throw NearMergeFailed(kAlbumKeyMissing);
    outcome.addedAlbumIds.push_back(albumId);
  }

  if (plan.metadata) {
    // Filled in by the callback, but copied to the outcome only once the write is confirmed, so an
    // undo never reverts a change that was not made.
    std::optional<Json> before, after;
    auto result = parts_.metadata->updateWithin(
        context, writer, keepId,
        [&](const Json& current) -> std::optional<Json> {
          // Computed afresh from the current metadata, since the snapshot holds just three
          // members, already parsed.
          Json patch = mergeNearMetadataOf(current, plan.others);
          if (patch.empty()) return std::nullopt;
          // The earlier value of each member the patch touches, null where there was none. A patch
          // of rating 5 and a caption over a photo rated 3 gives rating 3 and caption null, which
          // the undo passes back as its own patch.
          Json was = Json::object();
          for (const auto& [key, value] : patch.items()) {
            auto found = current.find(key);
            was[key] = found == current.end() ? Json(nullptr) : *found;
          }
          before = std::move(was);
          after = patch;
          return patch;
        },
        records);
    if (result == MetadataWriteResult::unavailable || result == MetadataWriteResult::tooNew)
      throw NearMergeFailed(kMetadataUnwritable);
    // With any other result both values stay empty, and the undo leaves the metadata alone.
    if (result == MetadataWriteResult::written) {
      outcome.before = std::move(before);
      outcome.after = std::move(after);
    }
  }

  if (plan.favorite) {
    writer.writeWithin(context, favoriteOp(keepId, true));
    outcome.favorited = true;
  }
  return outcome;
}

std::vector<std::string> NearMerge::liveCompanionsIn(sync::db::DbContext& context, const std::string& id,
                                                     const Read& read) {
  std::vector<std::string> live;
  // A file of no pair has none: no need to ask.
  if (const Read::File* file = read.file(id); file && !file->paired) return live;
  for (auto& companion :
       sync::db::pairCompanionIdsIn(*parts_.db, context, id, sync::db::CompanionKeep::liveOther))
    // One the user trashed before stays as it is: trashed again, its days in the trash would start anew, and
    // the undo would bring it back.
    if (isLive(sync::db::fileByIdIn(*parts_.db, context, companion))) live.push_back(std::move(companion));
  return live;
}

std::vector<std::string> NearMerge::trashWithCompanions(sync::db::DbContext& context, sync::OpWriter& writer,
                                                        const std::vector<std::string>& ids, Read& read) {
  // The ops are gathered first and written in one call, each file ahead of its companions. The
  // companions are returned so the undo can restore them.
  std::vector<sync::OpPtr> ops;
  std::vector<std::string> companions;
  for (const auto& id : ids) {
    ops.push_back(trashOp(id));
    for (auto& companion : liveCompanionsIn(context, id, read)) {
      ops.push_back(trashOp(companion));
      companions.push_back(std::move(companion));
    }
  }
  writer.writeAllWithin(context, std::move(ops), read.trash);
  return companions;
}

// All or nothing: if a photo is gone, a key is missing or the metadata cannot be written, the
// exception leaves the outer transaction and reaches the caller with nothing changed.
NearMergeOutcome NearMerge::run(const std::string& keepId, const std::vector<std::string>& otherIds) {
  auto writer = parts_.opWriter();
  LibraryMetadataWriter::PendingRecords records;
  NearMergeOutcome outcome = parts_.db->call([&](sync::db::DbContext& context) {
    return context.transaction([&] {
      std::vector<std::string> ids{keepId};
      ids.insert(ids.end(), otherIds.begin(), otherIds.end());
      Read read = readRows(context, ids);
      // Checked before the first write. The kept photo is checked by planOf.
      for (const auto& other : otherIds)
        if (!read.isLive(other)) throw NearMergeFailed(kPhotoToMoveGone);
      NearMergeOutcome merged =
          mergeInto(context, *writer, keepId, otherIds, planOf(keepId, otherIds, read), records);
      // Each file with its companions in a level of its own.
      for (const auto& other : otherIds) {
        context.transaction([&] {
          auto companions = trashWithCompanions(context, *writer, {other}, read);
          merged.trashedCompanionIds.insert(merged.trashedCompanionIds.end(), companions.begin(),
                                            companions.end());
        });
      }
      return merged;
    });
  });
  // Reached only when the transaction has committed, so no record is sent for a merge that was
  // rolled back.
  parts_.metadata->sendAfterCommit(std::move(records));
  return outcome;
}

// Errors after the claim are reported in stopError rather than thrown, because the slices already
// committed stand and the caller needs their outcomes for an undo.
NearBatchOutcome NearMerge::runBatch(const std::vector<NearMergeJob>& jobs) {
  NearBatchOutcome result;
  int64_t total = 0;
  for (const auto& job : jobs)
    total += static_cast<int64_t>(job.otherIds.size());
  NearBatchProgress progress{0, total, false};
  if (!parts_.progress->claim(progress)) {
    result.stopError = NearBatchStop{nullptr, "Another batch is running."};
    return result;
  }
  try {
    auto writer = parts_.opWriter();
    // Each slice is a transaction of its own, so a failure loses at most the slice in progress.
    for (size_t from = 0; from < jobs.size(); from += sliceSize) {
      const size_t to = std::min(jobs.size(), from + sliceSize);
      LibraryMetadataWriter::PendingRecords records;
      std::vector<NearMergeOutcome> outcomes = parts_.db->call([&](sync::db::DbContext& context) {
        return context.transaction([&] {
          std::vector<std::string> ids;
          for (size_t i = from; i < to; ++i) {
            ids.push_back(jobs[i].keepId);
            ids.insert(ids.end(), jobs[i].otherIds.begin(), jobs[i].otherIds.end());
          }
          Read read = readRows(context, ids);
          std::vector<NearMergeOutcome> merged;
          for (size_t i = from; i < to; ++i) {
            const auto& job = jobs[i];
            // A group with a missing, trashed or deleted photo is passed over whole. None of its
            // files is merged or trashed.
            if (!read.isLive(job.keepId)) continue;
            if (!std::all_of(job.otherIds.begin(), job.otherIds.end(),
                             [&](const std::string& id) { return read.isLive(id); }))
              continue;
            // Kept apart from the slice's records until the merge has succeeded, so a group that
            // is rolled back sends nothing.
            LibraryMetadataWriter::PendingRecords jobRecords;
            try {
              const Plan plan = planOf(job.keepId, job.otherIds, read);
              // A merge that only trashes needs no level of its own: it has nothing to roll back.
              if (plan.writesNothing()) {
                NearMergeOutcome outcome;
                outcome.keepId = job.keepId;
                outcome.movedIds = job.otherIds;
                merged.push_back(std::move(outcome));
              } else {
                // The inner level lets one group roll back its album, metadata and favorite ops
                // while the others of the slice stay.
                merged.push_back(context.transaction(
                    [&] { return mergeInto(context, *writer, job.keepId, job.otherIds, plan, jobRecords); }));
              }
            } catch (const NearMergeFailed&) {
              // Only this expected failure skips a group. Any other exception ends the batch and
              // rolls back the slice.
              continue;
            }
            for (auto& record : jobRecords.records)
              records.records.push_back(std::move(record));
          }
          // The companions are read per file, so each outcome learns exactly the ones its files took along.
          std::vector<sync::OpPtr> ops;
          for (auto& outcome : merged) {
            for (const auto& id : outcome.movedIds) {
              ops.push_back(trashOp(id));
              for (auto& companion : liveCompanionsIn(context, id, read)) {
                ops.push_back(trashOp(companion));
                outcome.trashedCompanionIds.push_back(std::move(companion));
              }
            }
          }
          // One write for the whole slice, after all its merges, so groups that failed above have
          // no trash ops in it.
          writer->writeAllWithin(context, std::move(ops), read.trash);
          return merged;
        });
      });
      parts_.metadata->sendAfterCommit(std::move(records));
      // Appended after the commit, so merged never names a group whose slice was rolled back.
      for (auto& outcome : outcomes)
        result.merged.push_back(std::move(outcome));
      // Counts the files of skipped groups too, so done reaches total: groups of 2 and 3 files end
      // at 5 even if the second is passed over.
      for (size_t i = from; i < to; ++i)
        progress.done += static_cast<int64_t>(jobs[i].otherIds.size());
      parts_.progress->set(progress);
      if (afterSlice) afterSlice();
    }
  } catch (...) {
    // Covers both groups passed over and groups never reached: 10 jobs with 7 merged leave 3.
    result.leftAlone = static_cast<int64_t>(jobs.size() - result.merged.size());
    result.stopError = NearBatchStop{std::current_exception(), ""};
    // Gives up the claim. Without this on both ways out, later batches would be refused and
    // undoBatch would wait without end.
    parts_.progress->set(std::nullopt);
    return result;
  }
  result.leftAlone = static_cast<int64_t>(jobs.size() - result.merged.size());
  parts_.progress->set(std::nullopt);
  return result;
}

// Reverses a slice in one transaction, so its photos return together with the removal of what the
// kept ones gained, or not at all.
void NearMerge::undoSlice(sync::OpWriter& writer, const std::vector<NearMergeOutcome>& outcomes) {
  LibraryMetadataWriter::PendingRecords records;
  parts_.db->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      // Exactly the files the merges moved, and the companions that went with them: not a companion the
      // user had trashed before, which a fresh look at the pair would bring back too.
      std::vector<sync::OpPtr> restores;
      for (const auto& outcome : outcomes) {
        for (const auto& id : outcome.movedIds)
          restores.push_back(restoreOp(id));
        for (const auto& id : outcome.trashedCompanionIds)
          restores.push_back(restoreOp(id));
      }
      context.transaction([&] { writer.writeAllWithin(context, std::move(restores)); });

      std::vector<sync::OpPtr> unfavorites;
      // Only where the merge itself set the mark; a photo that was a favorite before keeps it.
      for (const auto& outcome : outcomes)
        if (outcome.favorited) unfavorites.push_back(favoriteOp(outcome.keepId, false));
      writer.writeAllWithin(context, std::move(unfavorites));

      for (const auto& outcome : outcomes) {
        if (outcome.before) {
          const Json before = *outcome.before;
          // The callback ignores the current metadata and returns the saved values, so a later
          // edit to one of those members is replaced by what stood there before the merge.
          parts_.metadata->updateWithin(
              context, writer, outcome.keepId, [&](const Json&) -> std::optional<Json> { return before; },
              records);
        }
        std::vector<sync::OpPtr> removals;
        // Lists just the albums the merge added, so memberships the photo already had remain.
        for (const auto& albumId : outcome.addedAlbumIds) {
          auto op = std::make_shared<sync::FileRemovedFromCollection>();
          op->fileId = outcome.keepId;
          op->collectionId = albumId;
          removals.push_back(std::move(op));
        }
        writer.writeAllWithin(context, std::move(removals));
      }
    });
  });
  parts_.metadata->sendAfterCommit(std::move(records));
}

// A single undo claims no progress and does not wait for a running batch.
void NearMerge::undo(const NearMergeOutcome& outcome) {
  auto writer = parts_.opWriter();
  undoSlice(*writer, {outcome});
}

void NearMerge::undoBatch(const std::vector<NearMergeOutcome>& outcomes) {
  int64_t total = 0;
  for (const auto& outcome : outcomes)
    total += static_cast<int64_t>(outcome.movedIds.size());
  // The last value is true for an undo and false for a merge, which lets a listener tell the two
  // apart.
  NearBatchProgress progress{0, total, true};
  // A batch that runs finishes first; this thread is a worker's, never the UI thread.
  while (!parts_.progress->claim(progress))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  try {
    auto writer = parts_.opWriter();
    for (size_t from = 0; from < outcomes.size(); from += sliceSize) {
      const size_t to = std::min(outcomes.size(), from + sliceSize);
      std::vector<NearMergeOutcome> slice(outcomes.begin() + static_cast<std::ptrdiff_t>(from),
                                          outcomes.begin() + static_cast<std::ptrdiff_t>(to));
      undoSlice(*writer, slice);
      for (const auto& outcome : slice)
        progress.done += static_cast<int64_t>(outcome.movedIds.size());
      parts_.progress->set(progress);
    }
  } catch (...) {
    // Unlike runBatch, this passes the error on, after giving up the claim. Slices undone before
    // the failure stay undone.
    parts_.progress->set(std::nullopt);
    throw;
  }
  parts_.progress->set(std::nullopt);
}

// Hands over the kept photo, the files moved and the patch written for each outcome. The patch is
// empty where the merge changed no metadata.
std::optional<std::string> NearMerge::check(const std::vector<NearMergeOutcome>& outcomes) {
  std::vector<sync::db::StagedMergeOutcome> staged;
  staged.reserve(outcomes.size());
  for (const auto& outcome : outcomes)
    staged.push_back({outcome.keepId, outcome.movedIds, outcome.after});
  return sync::db::checkStagedMerge(*parts_.db, staged);
}

}  // namespace ombrel::duplicates
