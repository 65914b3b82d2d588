/*
 * Takes one upload queue row from its source to a recorded library file, a duplicate, a review
 * mark or a stored failure. A run opens the source, may start thumbnails early, claims the row in
 * the database, hashes the content and then either uploads it or ties the row to the file that
 * already holds it. Exceptions thrown on the way are mapped to row results in one place. The
 * upload state kept in the kv table lets a later run resume: it is saved before the original is
 * sent and deleted in the commit that ends the row of a new upload.
 */
#include "features/upload/pipeline/upload_pipeline.h"

#include "features/files/mover/files_mover.h"

#include <cxxabi.h>

#include <filesystem>
#include <ios>
#include <set>
#include <system_error>
#include <thread>

#include "core_base/src/base64.h"
#include "core_base/src/path_names.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/wrapped.h"
#include "core_media/src/media_kind.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/db/upload_tables.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/pipeline/upload_pipeline_run.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
namespace qs = sync::db::queue_status;
using sync::db::DbContext;
using sync::db::DbValue;

// 8 MiB. A shorter source gets the opening checking report and no further ones while it is hashed.
constexpr int64_t kHashProgressFrom = 8'388'608;

// Sources of these kinds do not bring deleted content back and can be held for review, unless the
// row was marked as explicit.
bool isAutomaticSource(const std::string& kind) {
  return kind == source_kind::macosFile || kind == source_kind::androidAsset ||
         kind == source_kind::applePhoto;
}

// Besides gating the follow-up calls, this decides whether a row may end in the same commit as its
// file's op.
bool hasFollowUp(const std::string& kind) {
  return kind == source_kind::stagedFile || kind == source_kind::macosFile ||
         kind == source_kind::androidAsset || kind == source_kind::applePhoto;
}

// The presence of this key marks the row as explicit. It is read on a fresh run, then moves into
// the saved upload state, or is deleted when the row ends as a duplicate.
std::string explicitKey(int64_t rowId) {
  return "uploadExplicit:" + std::to_string(rowId);
}
// While this key exists, new content from an automatic source is marked for review instead of
// uploaded. It is deleted in the commits that end the row.
std::string reviewKey(int64_t rowId) {
  return "uploadReview:" + std::to_string(rowId);
}

// Clears the temp path, the multipart id and the parts along with the status change, so an ended
// row carries nothing to resume from. The callers wrap it in a transaction with their other
// writes.
void finishRowIn(DbContext& context, int64_t rowId, const char* status,
                 const std::optional<std::string>& fileId, int64_t nowMs) {
  context.execute(
      "UPDATE upload_queue SET status = ?, updated_ms = ?, file_id = ?, temp_path = NULL, "
      "multipart_upload_id = "
      "NULL, parts_json = NULL WHERE id = ?",
      {DbValue(status), DbValue(nowMs), fileId ? DbValue(*fileId) : DbValue{}, DbValue(rowId)});
}

// Written for content that was left out too: leftOut then holds the reason, and fileId may be
// empty.
void recordSourceItemIn(DbContext& context, const sync::db::UploadQueueRow& row, const std::string& hash,
                        const std::optional<std::string>& fileId, const std::optional<std::string>& leftOut,
                        int64_t nowMs) {
  context.execute(
      "INSERT OR REPLACE INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms, "
      "left_out) VALUES (?, ?, ?, ?, ?, ?)",
      {DbValue(row.sourceKind()), DbValue(row.sourceId()), DbValue(hash),
       fileId ? DbValue(*fileId) : DbValue{}, DbValue(nowMs), leftOut ? DbValue(*leftOut) : DbValue{}});
}

void deleteKvIn(DbContext& context, const std::string& key) {
  context.execute("DELETE FROM kv WHERE key = ?", {DbValue(key)});
}

// A files row with an empty created_hlc does not count as recorded.
bool liveRecordedIn(DbContext& context, const std::string& fileId) {
  return !context.select("SELECT 1 FROM files WHERE id = ? AND created_hlc != ''", {DbValue(fileId)}).empty();
}

bool liveRecorded(sync::db::LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) { return liveRecordedIn(context, fileId); });
}

}  // namespace

// Gives a short type name for the log. Store exceptions name themselves; for others the namespace
// is cut off, so std::runtime_error becomes runtime_error. The pointer must hold an exception, as
// it is rethrown to find its type.
std::string exceptionType(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& e) {
    return e.className();
  } catch (const std::exception& e) {
    int status = 0;
    // The demangled name is allocated with malloc and has to be freed here. On failure the pointer
    // is null, which free accepts, and the raw type name is used.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    auto colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
  } catch (...) {
    return "unknown";
  }
}

std::string_view uploadOutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::done:
      return "done";
    case UploadOutcome::duplicate:
      return "duplicate";
    case UploadOutcome::failed:
      return "failed";
    case UploadOutcome::retryLater:
      return "retryLater";
    case UploadOutcome::paused:
      return "paused";
    case UploadOutcome::review:
      return "review";
    case UploadOutcome::cancelled:
      return "cancelled";
  }
  return "";
}

// Doubles the wait with each attempt up to ten minutes: attempt 1 waits 2 seconds, 5 waits 32, 9
// waits 512, and 10 would wait 1024 but is cut to 600. The clamp keeps the shift in range and
// treats zero or a negative count as the first attempt.
std::chrono::seconds uploadBackoff(int64_t attempts) {
  int64_t n = std::clamp<int64_t>(attempts, 1, 16);
  return std::chrono::seconds(std::min<int64_t>(int64_t{1} << n, 600));
}

// Members are initialised in the order of their declaration, so options_ has to be declared before
// clock_ and thumbnailer_, and clock_ before extractor_, stop_ and sizes_, which take it.
UploadPipeline::UploadPipeline(sync::db::LibraryDb& db, std::string deviceId, const crypto::LibraryKeys& keys,
                               MetadataWriter* metadataWriter, sync::OpWriter& opWriter,
                               std::shared_ptr<UploadSourceRegistry> sources, storage::ObjectStore& store,
                               fs::path tempDir, Options options)
    : db_(db),
      deviceId_(std::move(deviceId)),
      keys_(keys),
      metadataWriter_(metadataWriter),
      opWriter_(opWriter),
      sources_(std::move(sources)),
      store_(store),
      tempDir_(std::move(tempDir)),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()),
      thumbnailer_(options_.thumbnailer ? options_.thumbnailer : std::make_shared<media::Thumbnailer>()),
      extractor_(clock_),
      stop_(clock_),
      sizes_(
          [this] {
            // Files without a recorded size are left out, so an unseen size is a hint about new
            // content and no proof. core still looks the hash up before it decides to upload.
            return db_.call([](DbContext& context) {
              std::set<int64_t> sizes;
              for (auto& row :
                   context.select("SELECT DISTINCT size_bytes FROM files WHERE size_bytes IS NOT NULL"))
                sizes.insert(sync::db::convertInteger(row["size_bytes"], "size_bytes"));
              return sizes;
            });
          },
          clock_) {}

UploadPipeline::~UploadPipeline() = default;

void UploadPipeline::stage(const RowRun& run, UploadPhase phase, int64_t done, int64_t total) const {
  if (onStage_) onStage_(run.row.id(), phase, done, total);
}

void UploadPipeline::progress(const RowRun& run, double fraction, int64_t bytes) const {
  if (options_.onProgress) options_.onProgress(run.row.id(), fraction, bytes);
}

// Registers the row's stop signals before the run starts and removes them on both ways out, so
// that a thrown error does not leave signals behind for a row that no longer runs.
UploadResult UploadPipeline::uploadRow(const sync::db::UploadQueueRow& row) {
  auto rowSignals = stop_.beginRow(row.id());
  try {
    auto result = runRow(row, rowSignals);
    stop_.endRow(row.id(), rowSignals);
    return result;
  } catch (...) {
    stop_.endRow(row.id(), rowSignals);
    throw;
  }
}

// Answers an ended row from its own columns without opening the source. Once the source is open,
// the cleanup at the end runs whatever happens in core, because errors are held back until it is
// done.
UploadResult UploadPipeline::runRow(const sync::db::UploadQueueRow& row,
                                    const std::shared_ptr<RowSignals>& rowSignals) {
  if (row.status() == qs::done) return {UploadOutcome::done, row.fileId(), std::nullopt, std::nullopt};
  if (row.status() == qs::duplicate)
    return {UploadOutcome::duplicate, row.fileId(), std::nullopt, std::nullopt};
  // Nothing has been written for this run yet, so the row keeps its status and needs no reset to
  // pending.
  if (rowSignals->stop.aborted()) return {UploadOutcome::paused, std::nullopt, std::nullopt, std::nullopt};

  auto source = sources_->lookup(row.sourceKind());
  if (!source) return failWith(row, "no_source");

  std::optional<OpenedSource> opened;
  try {
    opened = openings_.open(source, row, *rowSignals);
  } catch (const SourceUnavailable& e) {
    // retryWith takes the row and its stop signals from a run, so one without a source is made for
    // it.
    RowRun run(row, rowSignals);
    return e.retry() ? retryWith(run, e.reason()) : failWith(row, e.reason());
  } catch (const std::exception&) {
    // Other errors while opening are final for this run and spend no retry.
    return failWith(row, "source_gone");
  }
  if (!opened) return {UploadOutcome::paused, std::nullopt, std::nullopt, std::nullopt};

  // Rows overlap, so the decode buffers one photo hands on stay for the next while the upload runs.
  media::DecodeBufferHold keepDecodeBuffers;
  RowRun run(row, rowSignals, source, std::move(*opened));
  // Compared again in newUpload once the media are made, to notice a file that was rewritten or
  // replaced in between.
  run.opening = identityAt(run.opened.path);
  // Decoding is the longest step of a new photo, and a file of a size that no library file has cannot be a
  // duplicate: its thumbnails start before the row's bookkeeping, which waits its turn at the database.
  if (!checkOnly_) {
    std::error_code sizeError;
    auto size = fs::file_size(run.opened.path, sizeError);
    // If the size cannot be read the flag stays false and the row takes the ordinary path; core
    // reads the size again and answers for the failure.
    run.sizeUnseen = !sizeError && sizes_.claimUnseen(static_cast<int64_t>(size));
    try {
      startEarlyThumbnails(run, run.sizeUnseen);
    } catch (const std::exception&) {
      // No thread for it now: the thumbnails are made in their usual place.
    }
  }
  UploadResult result;
  // Holds an error that mapError does not know, so the claim, the key and the source are released
  // before it goes on to uploadRow.
  std::exception_ptr unmapped;
  try {
    result = core(run);
  } catch (...) {
    try {
      result = mapError(run, std::current_exception());
    } catch (...) {
      unmapped = std::current_exception();
    }
  }
  // Ends the claim on the content that core took, whether the run succeeded or not, since other
  // rows with the same hash ask for it too.
  claims_.release(row.id());
  run.earlyThumbnails.reset();  // done with the file before the source closes it
  run.fileKey.dispose();
  if (run.opened.close) {
    try {
      // The row's result is settled by now, so a failure to close does not replace it.
      run.opened.close();
    } catch (const std::exception&) {
    }
  }
  if (unmapped) std::rethrow_exception(unmapped);
  return result;
}

// Sorts errors into three outcomes. Stops and aborted writes put the row back to pending,
// UploadRetry, retryable store errors and thumbnail timeouts go through retryWith, and the other
// listed types fail the row. A type that is not listed leaves this method as an exception and is
// handled by runRow.
UploadResult UploadPipeline::mapError(RowRun& run, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const RowStopped&) {
    return stopped(run.row.id());
  } catch (const Cancelled&) {
    return stopped(run.row.id());
  } catch (const storage::WriteAborted&) {
    return stopped(run.row.id());
  } catch (const UploadFail& e) {
    return failWith(run.row, e.code());
  } catch (const UploadRetry& e) {
    return retryWith(run, e.code());
  } catch (const crypto::CryptoFailure&) {
    return failWith(run.row, "crypto");
  } catch (const storage::StoreException& e) {
    return e.retryable() ? retryWith(run, "network") : failWith(run.row, "store");
  } catch (const media::ThumbnailTimeout&) {
    return retryWith(run, "decode");
  } catch (const std::system_error&) {
    // File system errors and stream failures derive from system_error, so they end up here as
    // well.
    return failWith(run.row, "io");
  } catch (const storage::FormatError&) {
    return failWith(run.row, "decode");
  }
}

// A stop takes precedence, so an error that arrives while the row is being stopped costs no
// attempt. The count is read from the database, as the run's copy of the row may be old. With 2
// attempts stored this is the third: below the maximum it waits 8 seconds, and on reaching the
// maximum the row fails.
UploadResult UploadPipeline::retryWith(RowRun& run, const std::string& code) {
  if (run.rowSignals->stop.aborted()) return stopped(run.row.id());
  auto current = sync::db::queueRowById(db_, run.row.id());
  int64_t attempts = (current ? current->attempts() : run.row.attempts()) + 1;
  bool retry = attempts < kMaxUploadAttempts;
  sync::db::recordQueueFailure(db_, run.row.id(), code, now(), retry);
  if (retry) return {UploadOutcome::retryLater, std::nullopt, code, uploadBackoff(attempts)};
  return {UploadOutcome::failed, std::nullopt, code, std::nullopt};
}

// Records the code without a retry, however few attempts were made, and so returns no backoff.
UploadResult UploadPipeline::failWith(const sync::db::UploadQueueRow& row, const std::string& code) {
  sync::db::recordQueueFailure(db_, row.id(), code, now(), false);
  return {UploadOutcome::failed, std::nullopt, code, std::nullopt};
}

// Back to pending, one of the two statuses that the claim in core accepts. The saved upload state
// is left alone, so the next run can resume from it.
UploadResult UploadPipeline::stopped(int64_t rowId) {
  sync::db::setQueueStatus(db_, rowId, qs::pending, now());
  return {UploadOutcome::paused, std::nullopt, std::nullopt, std::nullopt};
}

// The row is read again because the run goes on with it after the reset and its old copy may still
// describe the dropped upload. If the row is gone, the old copy stays in use.
void UploadPipeline::resetAndReload(RowRun& run) {
  resetUpload(run.row, run.state);
  run.state = UploadState{};
  if (auto fresh = sync::db::queueRowById(db_, run.row.id())) run.row = *fresh;
}

// Called while another error is being handled. A failure in here is logged and swallowed, so that
// the first error is the one that decides the row's result.
void UploadPipeline::discardUpload(RowRun& run) {
  try {
    resetUpload(run.row, run.state);
    run.state = UploadState{};
  } catch (const std::exception&) {
    pipelineLog(LogLevel::warning, "an upload without media was not removed",
                exceptionType(std::current_exception()));
  }
}

// Turns a cancelled hash into RowStopped, the form in which the rest of the run expects a stop.
// Without signals the hashing cannot be interrupted.
std::string UploadPipeline::hashSource(const std::string& path,
                                       const std::function<void(int64_t)>& onProgress,
                                       const RowSignals* stop) const {
  try {
    return hashFile(path, onProgress, stop ? &stop->stop.token() : nullptr);
  } catch (const Cancelled&) {
    throw RowStopped();
  }
}

bool UploadPipeline::isContentDeleted(const std::string& fingerprint) {
  return !sync::db::deletedContentIds(db_, {fingerprint}).empty();
}

// Claims the row, settles what an earlier run left, hashes the source and picks the path. Saved
// state is checked against the source before it is trusted, and the content is claimed before the
// library is searched for it.
UploadResult UploadPipeline::core(RowRun& run) {
  const int64_t rowId = run.row.id();
  std::error_code sizeError;
  // On an error this value is no size. The writes below test sizeError before they use it, and the
  // throw waits until the claim is settled.
  auto length = fs::file_size(run.opened.path, sizeError);
  // The claim, the row and its collection as they are now, the row's saved state and its size, in one
  // call: each call of a small file's run is a wait at the database thread.
  struct Claim {
    int64_t claimed = 0;
    std::optional<sync::db::UploadQueueRow> current;
    bool collectionLive = false;
    std::optional<std::string> state;
  };
  auto claim = db_.call([&](DbContext& context) {
    return context.transaction([&] {
      Claim seen;
      // The row count of this update is the claim: 1 means that this run moved the row to hashing,
      // 0 that its status or a cancelled import forbade it. The test for NULL is needed because
      // NULL NOT IN a non-empty list is not true in SQL, which would shut out rows without an
      // import.
      seen.claimed = context.execute(
          "UPDATE upload_queue SET status = 'hashing', updated_ms = ? WHERE id = ? AND status IN ('pending', "
          "'failed') AND (operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations "
          "WHERE "
          "cancelled_ms IS NOT NULL))",
          {DbValue(now()), DbValue(rowId)});
      seen.current = sync::db::queueRowByIdIn(db_, context, rowId);
      if (seen.claimed == 0 || !seen.current) return seen;
      auto collection = sync::db::collectionByIdIn(db_, context, seen.current->collectionId());
      seen.collectionLive = collection && !collection->deletedHlc();
      auto state = context.select("SELECT value FROM kv WHERE key = ?", {DbValue(UploadState::key(rowId))});
      if (!state.empty()) seen.state = sync::db::convertText(state.front()["value"]);
      // Fills in a size the row lacks; a size that is already recorded is kept.
      if (!sizeError && run.row.sizeBytes() <= 0 && length > 0)
        context.execute("UPDATE upload_queue SET size_bytes = ? WHERE id = ?",
                        {DbValue(static_cast<int64_t>(length)), DbValue(rowId)});
      return seen;
    });
  });
  if (claim.claimed == 0) {
    const auto& current = claim.current;
    // A row that is still pending or failed yet could not be claimed belongs to a cancelled
    // import, the one other condition of the update. A row that is gone or already ended has
    // nothing left to do either. With another status, such as hashing, the run goes on.
    if (!current || current->status() == qs::pending || current->status() == qs::failed ||
        current->status() == qs::done || current->status() == qs::duplicate)
      return {UploadOutcome::cancelled, std::nullopt, std::nullopt, std::nullopt};
  }
  run.checkStop();
  if (claim.claimed == 0) {
    // A row taken up again in the middle of its run (no claim): read and mended as it stands.
    ensureCollection(run.row);
    run.state = UploadState::load(db_, rowId);
    if (!sizeError && run.row.sizeBytes() <= 0 && length > 0)
      db_.call([&](DbContext& context) {
        context.execute("UPDATE upload_queue SET size_bytes = ? WHERE id = ?",
                        {DbValue(static_cast<int64_t>(length)), DbValue(rowId)});
      });
  } else {
    if (!claim.collectionLive) ensureCollection(run.row);
    run.state = UploadState::parse(claim.state);
  }
  // Thrown this late so that a cancelled or ended row is answered as such, and not as one whose
  // source is gone.
  if (sizeError) throw UploadFail("source_gone");
  run.length = static_cast<int64_t>(length);

  // Until the original is stored, a resumed upload continues with data made from the source as it
  // was then, and a changed source would mix two contents. Modification times count only if both
  // are known. After the original is stored, the hash comparison below takes over this check.
  if (!run.state.originalStored && run.state.binding) {
    const auto& binding = *run.state.binding;
    bool changed = binding.sourceSize != run.length || (run.opened.modifiedMs && binding.sourceModifiedMs &&
                                                        *run.opened.modifiedMs != *binding.sourceModifiedMs);
    if (changed) {
      pipelineLog(LogLevel::info, "a source changed since it was encrypted; its upload starts over");
      resetAndReload(run);
    }
  }
  // A resumed row knows its hash already and claims it early if nobody holds it; waitAndClaim
  // below settles the claim in either case.
  if (run.state.contentHash) claims_.claimIfFree(rowId, *run.state.contentHash);
  // A size that no library file and no earlier row has marks new content: its encryption goes with the hash.
  const bool unseenSize = run.sizeUnseen && !run.state.contentHash;

  // A claimed row is marked already.
  if (claim.claimed == 0) sync::db::setQueueStatus(db_, rowId, qs::hashing, now());
  stage(run, UploadPhase::checking, 0, run.length);
  std::function<void(int64_t)> onHashed;
  if (run.length >= kHashProgressFrom)
    onHashed = [&](int64_t count) { stage(run, UploadPhase::checking, count, run.length); };
  if (run.state.originalStored && run.state.contentHash) {
    // The metadata and thumbnails still to come are read from the source, so it must still hold the stored
    // original.
    run.hash = hashSource(run.opened.path, onHashed, run.rowSignals.get());
    if (run.hash != *run.state.contentHash || (run.state.storedSize && *run.state.storedSize != run.length))
      keepToStoredOriginal(run);
  } else if (unseenSize && crypto::chunkedCipherLength(run.length) > sync::db::kUploadPartBytes) {
    // One read of the source gives both the hash and the encrypted copy. Content whose ciphertext
    // fits in one part takes the plain branch, as newUpload sends it in one piece.
    run.hash = hashIntoEarlyCopy(run, onHashed);
  } else {
    run.hash = hashSource(run.opened.path, onHashed, run.rowSignals.get());
  }
  run.checkStop();
  // Catches a source that changed before its original was stored. The reset also empties the saved
  // hash, so resuming has to be set after it: the row then counts as a fresh one.
  if (run.state.contentHash && *run.state.contentHash != run.hash) resetAndReload(run);
  run.resuming = run.state.contentHash.has_value();
  // Has to come before the library lookup. Another row with the same content may be about to
  // record its file, and a lookup made before that would miss it and store the content twice.
  claims_.waitAndClaim(rowId, run.hash, *run.rowSignals);

  run.plain = dynamic_cast<PlainFileSource*>(run.source.get()) != nullptr;
  const std::string& kind = run.row.sourceKind();
  // A resumed row reads this from its state, because the kv mark was deleted when that state was
  // first saved.
  if (run.resuming)
    run.explicitUpload = run.state.explicitUpload;
  else
    run.explicitUpload = kind == source_kind::stagedFile || kind == source_kind::plainFile ||
                         sync::db::getKv(db_, explicitKey(rowId)).has_value();
  // Plain files are compared with plain files and media with media, so equal bytes of the other
  // sort do not make a duplicate.
  auto existing =
      run.plain ? sync::db::plainFileByHash(db_, run.hash) : sync::db::mediaFileByHash(db_, run.hash);
  // True if an earlier run of this row wrote the file's op but stopped before the row ended. The
  // lookup by hash may then find the row's own file, which must not be treated as a duplicate of
  // itself.
  bool recordedBefore = run.state.fileId && liveRecorded(db_, *run.state.fileId);
  if (!run.plain) {
    // Rows can run at the same time, so the key is derived once and shared by them.
    std::call_once(fingerprintKeyMade_, [&] { fingerprintKey_ = contentFingerprintKey(keys_.masterKey()); });
    run.fingerprint = contentFingerprintWithKey(fingerprintKey_, run.hash);
  }

  // Keeps an automatic source from bringing back content that was deleted. An explicit upload
  // skips this block, and newUpload later takes its fingerprint off the deleted contents.
  if (!existing && !recordedBefore && !run.explicitUpload && isAutomaticSource(kind)) {
    auto freed = sync::db::deletedImportOfContent(db_, run.hash);
    if (freed || (run.fingerprint && isContentDeleted(*run.fingerprint))) {
      if (run.resuming) resetUpload(run.row, run.state);
      db_.call([&](DbContext& context) {
        context.transaction([&] {
          // A match by fingerprint alone leaves freed empty: the row then ends as a duplicate
          // without a file id.
          recordSourceItemIn(context, run.row, run.hash, freed, std::string("deleted"), now());
          deleteKvIn(context, reviewKey(rowId));
          finishRowIn(context, rowId, qs::duplicate, freed, now());
        });
      });
      return {UploadOutcome::duplicate, freed, std::nullopt, std::nullopt};
    }
    if (sync::db::getKv(db_, reviewKey(rowId))) {
      sync::db::markForReview(db_, rowId, run.hash, now());
      return {UploadOutcome::review, std::nullopt, std::nullopt, std::nullopt};
    }
  }
  // A file recorded by an earlier run goes through newUpload too, which skips the op and finishes
  // what is left of the row.
  if (!existing || recordedBefore) return newUpload(run);
  return duplicatePath(run, *existing);
}

// Called when the source no longer matches the stored original. Either the run adopts the stored
// hash and size, or the state is reset and the row starts over with the hash just computed.
void UploadPipeline::keepToStoredOriginal(RowRun& run) {
  if (run.state.fileId && liveRecorded(db_, *run.state.fileId)) {
    // Already a library file that describes its original: the row ends for it, and nothing of the new
    // content is read into it.
    run.hash = *run.state.contentHash;
    // newUpload derives the encrypted size from this length, so it has to be that of the stored
    // original and not of the new content.
    if (run.state.storedSize) run.length = *run.state.storedSize;
    run.sourceReplaced = true;
    return;
  }
  pipelineLog(LogLevel::info, "a source changed after its original was stored; its upload starts over");
  resetAndReload(run);
}

// The copy is named by the row, as there may be no file id yet. Setting earlyCopy tells newUpload
// that fileKey is the key this copy was encrypted under and must not be replaced by a new one.
std::string UploadPipeline::hashIntoEarlyCopy(RowRun& run, const std::function<void(int64_t)>& onHashed) {
  run.fileKey = crypto::GuardedKey::random(32);
  fs::create_directories(tempDir_);
  fs::path copy = tempDir_ / ("row-" + std::to_string(run.row.id()) + ".bin");
  run.earlyCopy = copy;
  int64_t reported = 0;
  std::string hash = encryptToFile(
      run, copy,
      [&](int64_t count) {
        // Passes on a count only when it is more than one step past the last reported one, so
        // listeners are not called for each chunk.
        if (onHashed && count - reported > kHashProgressStep) {
          onHashed(count);
          reported = count;
        }
      },
      true);
  // A file that grew or shrank after its length was taken was read whole, but not at the length the row
  // goes on with.
  std::error_code error;
  auto size = fs::file_size(copy, error);
  if (error) throw std::system_error(error, "file_size");
  if (static_cast<int64_t>(size) != crypto::chunkedCipherLength(run.length)) throw UploadRetry("changing");
  return hash;
}

void UploadPipeline::startEarlyThumbnails(RowRun& run, bool unseenSize) {
  if (!unseenSize || dynamic_cast<PlainFileSource*>(run.source.get())) return;
  media::MediaKind kind = media::MediaKind::unknown;
  try {
    kind = media::mediaKindOf(media::sniffMediaKind(run.opened.path));
  } catch (const std::exception&) {
    return;  // the regular steps meet the same trouble and answer for it
  }
  // Video and unknown kinds are not started early and wait for the regular media step.
  if (kind != media::MediaKind::image && kind != media::MediaKind::raw) return;
  // The job gets its own copies of the path and the signals instead of a reference to the run. The
  // pool of decode slots is shared, and holding a slot limits how many decodes go on together.
  run.earlyThumbnails = std::make_unique<SideJob<std::optional<media::ThumbnailSet>>>(
      [thumbnailer = thumbnailer_, path = run.opened.path, rowSignals = run.rowSignals,
       &pool = decodeSlots_] {
        DecodeSlots::Held slot(pool, *rowSignals);
        return thumbnailer->imageThumbnails(path, media::kDefaultLargeEdge);
      });
}

// Saves the key and file id, sends the original, collects the media, sends the sealed objects,
// writes the op and ends the row, in that order. What is done is saved along the way, so a run
// that was stopped can be taken up again without sending a stored original twice.
UploadResult UploadPipeline::newUpload(RowRun& run) {
  const int64_t rowId = run.row.id();
  // A check stops where sending would begin. core has marked the row as hashing, so it is put back
  // to pending for a real run to claim.
  if (checkOnly_) {
    sync::db::setQueueStatus(db_, rowId, qs::pending, now());
    return {UploadOutcome::paused, std::nullopt, std::nullopt, std::nullopt};
  }
  progress(run, 0.05, 0);
  stage(run, UploadPhase::preparing, 0, 0);
  // Decoding for thumbnails takes as long as encrypting and sending the original, so both go at once; the
  // original is not recorded before the media are made.
  std::optional<SideJob<PreparedMedia>> media;
  // A replaced source holds other content than the stored original, so no media are made from it.
  if (!run.sourceReplaced) media.emplace([this, &run, row = run.row] { return prepareMedia(run, row); });
  progress(run, 0.1, 0);

  if (!run.resuming) {
    run.state.contentHash = run.hash;
    run.state.explicitUpload = run.explicitUpload;
  }
  std::optional<Json> wrapped;
  // A key saved by an earlier run has to be kept, since data from that run was encrypted under it.
  // An early copy of this run was made under a different key and is removed.
  if (run.state.wrappedKey) {
    if (run.earlyCopy) {
      std::error_code ignored;
      fs::remove(*run.earlyCopy, ignored);
      run.earlyCopy.reset();
    }
    run.fileKey = crypto::unwrapKey(crypto::Wrapped::fromJson(*run.state.wrappedKey), keys_.masterKey());
  } else {
    // An early copy was encrypted under the key made for it.
    if (!run.earlyCopy) run.fileKey = crypto::GuardedKey::random(32);
    wrapped = crypto::wrapKey(run.fileKey, keys_.masterKey()).toJson();
  }
  // File ids become object keys and file names of the encrypted copies.
  auto checkedId = [](std::string id) {
    if (!isPlainEntryName(id) || id.find('\\') != std::string::npos) throw UploadFail("io");
    return id;
  };
  // The row's file id, its key and the state's first save in one commit; an original sent in one piece
  // marks its row as uploading in it too.
  std::string fileId;
  // True if this run made the key and the state has no file id yet. Both go into one save, so a
  // later run does not pair the id with a key that its data was not encrypted under.
  const bool bindsFile = wrapped && !run.state.fileId;
  const bool sendsWhole =
      !run.state.originalStored && crypto::chunkedCipherLength(run.length) <= sync::db::kUploadPartBytes;
  if (!run.resuming || bindsFile) {
    // Works on a copy that replaces run.state after the commit, so a failed transaction leaves no
    // unsaved id or key in the run.
    UploadState saved = run.state;
    fileId = db_.call([&](DbContext& context) {
      return context.transaction([&] {
        std::string id = checkedId(
            saved.fileId ? *saved.fileId : sync::db::claimQueueFileIdIn(db_, context, rowId, newUuid()));
        if (bindsFile) {
          saved.fileId = id;
          saved.wrappedKey = *wrapped;
        }
        context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                        {DbValue(UploadState::key(rowId)), DbValue(compactJson(saved.toJson()))});
        // The state saved in this same commit carries the explicit flag from here on, so a stop
        // cannot lose it between the two.
        if (!run.resuming) deleteKvIn(context, explicitKey(rowId));
        if (sendsWhole)
          context.execute("UPDATE upload_queue SET status = ?, updated_ms = ?, file_id = ? WHERE id = ?",
                          {DbValue(qs::uploading), DbValue(now()), DbValue(id), DbValue(rowId)});
        return id;
      });
    });
    run.state = std::move(saved);
    run.markedUploading = sendsWhole;
  } else {
    fileId = checkedId(*run.state.fileId);
  }
  run.encryptedSize = crypto::chunkedCipherLength(run.length);

  // Taken before originalStored is set below, because the error handling needs to know whether
  // this very run sent the original.
  const bool sendsOriginal = !run.state.originalStored;
  if (sendsOriginal) {
    sendOriginalStep(run, fileId);
    run.state.originalStored = true;
    run.state.storedSize = run.length;
    const std::string text = compactJson(run.state.toJson());
    // The stored flag and the cleared multipart fields go in together; otherwise a later run could
    // find a finished original next to parts that look unfinished.
    db_.call([&](DbContext& context) {
      context.transaction([&] {
        context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)",
                        {DbValue(UploadState::key(rowId)), DbValue(text)});
        context.execute(
            "UPDATE upload_queue SET status = ?, updated_ms = ?, multipart_upload_id = NULL, parts_json = "
            "NULL "
            "WHERE id = ?",
            {DbValue(qs::uploading), DbValue(now()), DbValue(rowId)});
      });
    });
  }
  if (media) {
    try {
      // Waits for the media job, and a failure inside the job surfaces here as its exception.
      PreparedMedia prepared = media->take();
      run.metadata = std::move(prepared.metadata);
      run.thumbnails = std::move(prepared.thumbnails);
    } catch (const media::ThumbnailTimeout&) {
      throw;  // tried again later, with the original already stored
    } catch (const RowStopped&) {
      throw;  // taken up again later, with the original already stored
    } catch (...) {
      // A file without media is not kept: what this run stored goes, as it would have been never sent.
      if (sendsOriginal) discardUpload(run);
      throw;
    }
    // Written to or replaced since it was opened: the media may describe another file than the original.
    auto current = identityAt(run.opened.path);
    // The original and the state are saved, so the retry hashes the source again and compares it
    // with the stored hash. If either identity could not be read, the check is skipped.
    if (run.opening && current && *current != *run.opening) throw UploadRetry("changing");
  }
  stage(run, UploadPhase::finishing, run.encryptedSize, run.encryptedSize);
  if (!run.sourceReplaced) sendSealedObjects(run, fileId);

  // The file, the row, its import and its collection in one look: a row gone or an import cancelled ends
  // the run here.
  struct BeforeOp {
    bool live = false;
    bool rowGone = false;
    bool cancelled = false;
    std::optional<sync::db::CollectionRow> collection;
  };
  auto before = db_.call([&](DbContext& context) {
    BeforeOp seen;
    seen.live = liveRecordedIn(context, fileId);
    // The op of a live file is already written. A cancelled import or a missing collection no
    // longer matters then, and the run just goes on to end the row.
    if (seen.live) return seen;
    // A row without an import yields cancelled = 0, as no operation matches a NULL id.
    auto rows = context.select(
        "SELECT EXISTS (SELECT 1 FROM upload_operations o WHERE o.id = q.operation_id AND o.cancelled_ms IS "
        "NOT NULL) AS cancelled, q.collection_id AS collection_id FROM upload_queue q WHERE q.id = ?",
        {DbValue(rowId)});
    seen.rowGone = rows.empty();
    if (seen.rowGone) return seen;
    seen.cancelled = sync::db::convertInteger(rows.front()["cancelled"], "cancelled") != 0;
    auto collection =
        sync::db::collectionByIdIn(db_, context, sync::db::convertText(rows.front()["collection_id"]));
    if (collection && !collection->deletedHlc()) seen.collection = std::move(collection);
    return seen;
  });
  // The source is recorded with the row's end, in one commit: a run stopped before it does both again.
  auto finishIn = [&](DbContext& context) {
    context.transaction([&] {
      deleteKvIn(context, reviewKey(rowId));
      recordSourceItemIn(context, run.row, run.hash, fileId, std::nullopt, now());
      deleteKvIn(context, UploadState::key(rowId));
      finishRowIn(context, rowId, qs::done, fileId, now());
    });
  };
  const bool movesHome = options_.movedHome && options_.movedHome->first != options_.movedHome->second;
  // With no op or follow-up after it, the row ends in the commit of the file's op.
  const bool endsWithOp =
      !before.live && !movesHome && !run.fingerprint && !hasFollowUp(run.row.sourceKind());
  if (!before.live) {
    if (before.rowGone || before.cancelled) {
      pipelineLog(LogLevel::info, "a cancelled upload stops before its op");
      if (before.rowGone)
        resetUpload(run.row, run.state);
      else
        purgeObjects(fileId);
      return {UploadOutcome::cancelled, std::nullopt, std::nullopt, std::nullopt};
    }
    // Covers a collection deleted since the claim: the row is re-filed if its kind allows that, or
    // else the upload fails.
    auto collection = before.collection ? *before.collection : ensureCollection(run.row);
    const std::string collectionId = collection.id();
    if (collection.keyWrappedJson().empty()) throw UploadFail("collection_missing");
    auto wrappedCollection = parseJson(collection.keyWrappedJson());
    if (!wrappedCollection || !wrappedCollection->is_object()) throw UploadFail("crypto");
    crypto::GuardedKey collectionKey =
        crypto::unwrapKey(crypto::Wrapped::fromJson(*wrappedCollection), keys_.masterKey());
    // The op carries the file key wrapped under the collection's key. The wrap under the master
    // key lives in the upload state and serves resuming.
    Json wrappedFileKey = crypto::wrapKey(run.fileKey, collectionKey).toJson();
    collectionKey.dispose();
    opWriter_.addFile(fileId, collectionId, wrappedFileKey, base64Encode(run.sealedMeta), run.encryptedSize,
                      run.thumbSBytes, run.thumbLBytes, endsWithOp ? finishIn : sync::OpWriter::Alongside{});
  }

  if (movesHome) {
    // Storing in the first home is recorded before the second is cleared, so a stop between the
    // two does not leave the file without a home.
    opWriter_.fileStored(fileId, options_.movedHome->first, true);
    opWriter_.fileStored(fileId, options_.movedHome->second, false);
  }
  // The content is in the library again, so its fingerprint comes off the deleted contents; left
  // there, later automatic imports of it would be turned away.
  if (run.fingerprint) opWriter_.setDeletedContents({*run.fingerprint}, false);
  followUp(run, fileId, false);
  spentCopies_.remove(tempDir_ / (fileId + ".bin"));
  // A stop before this commit leaves the row open. The next run finds the file live, skips its op
  // and does the later steps again, so these have to bear repetition.
  if (!endsWithOp) db_.call([&](DbContext& context) { finishIn(context); });
  afterStored(run, fileId, false);
  progress(run, 1, 0);
  // There are no thumbnails after a replaced source, since no media were made for it.
  if (run.thumbnails) {
    if (options_.onThumbnails)
      options_.onThumbnails(fileId, run.thumbnails->small(), run.thumbnails->large());
    if (options_.onLargeThumbnail && run.metadata.kind() != media::MediaKind::video)
      options_.onLargeThumbnail(fileId, run.thumbnails->large());
  }
  return {UploadOutcome::done, fileId, std::nullopt, std::nullopt};
}

// Ties the row to the file that already holds its content. The changes to that file come first and
// the row ends last, so a run that is stopped midway repeats them.
UploadResult UploadPipeline::duplicatePath(RowRun& run, const sync::db::FileRow& existing) {
  const int64_t rowId = run.row.id();
  std::string collectionId = ensureCollection(run.row).id();
  addToSecondCollection(existing.id(), collectionId);
  joinPair(existing, run.opened.overlay);
  // An explicit upload takes the existing file out of the trash; an automatic one leaves it there.
  if (run.explicitUpload && existing.trashedMs()) opWriter_.restoreFile(existing.id());
  followUp(run, existing.id(), true);
  // An earlier run of this row may have begun an upload before the same content was recorded
  // through another row.
  resetUpload(run.row, run.state);
  db_.call([&](DbContext& context) {
    context.transaction([&] {
      // A fresh row that ends here has not reached the state save in newUpload, which removes this
      // mark otherwise.
      deleteKvIn(context, explicitKey(rowId));
      deleteKvIn(context, reviewKey(rowId));
      recordSourceItemIn(context, run.row, run.hash, existing.id(), std::nullopt, now());
      finishRowIn(context, rowId, qs::duplicate, existing.id(), now());
    });
  });
  afterStored(run, existing.id(), true);
  return {UploadOutcome::duplicate, existing.id(), std::nullopt, std::nullopt};
}

// Reads the row again, as it may have been moved to another collection since the run began. If its
// collection is missing or deleted, plain and folder files move to the top level of the Files
// area; other kinds have no such fallback and fail with collection_missing.
sync::db::CollectionRow UploadPipeline::ensureCollection(const sync::db::UploadQueueRow& given) {
  auto current = sync::db::queueRowById(db_, given.id());
  const auto& row = current ? *current : given;
  auto collection = sync::db::collectionById(db_, row.collectionId());
  if (collection && !collection->deletedHlc()) return *collection;
  if (row.sourceKind() == source_kind::plainFile || row.sourceKind() == source_kind::folderFile) {
    LibrarySourceCollections collections(db_, deviceId_, keys_, opWriter_);
    std::string root = sync::db::ensureFilesRoot(collections);
    // Through the Files mover's re-filing, so the Files area sees the row arrive at the top level.
    files::moveQueuedToFolder(db_, {row.id()}, root, now());
    if (auto made = sync::db::collectionById(db_, root)) return *made;
  }
  throw UploadFail("collection_missing");
}

// The callbacks copy the file id and the row, so they do not depend on the run. They do hold this
// pipeline, and the result points at its database, so neither may be used after the pipeline is
// gone.
FinishedUpload UploadPipeline::finishedFor(RowRun& run, const std::string& fileId, bool duplicate) {
  FinishedUpload finished;
  finished.fileId = fileId;
  finished.duplicate = duplicate;
  finished.explicitUpload = run.explicitUpload;
  finished.addToCollection = [this, fileId](const std::string& collectionId) {
    addToSecondCollection(fileId, collectionId);
  };
  finished.markFavorite = [this, fileId, row = run.row] {
    sync::db::applySourceFavorite(db_, opWriter_, fileId, row.sourceId(), row.sourceKind());
  };
  finished.db = &db_;
  finished.metadata = metadataWriter_;
  return finished;
}

// Runs before the row ends. Its errors are only logged, because the file is recorded by then and a
// failed follow-up should not fail the upload.
void UploadPipeline::followUp(RowRun& run, const std::string& fileId, bool duplicate) {
  if (!hasFollowUp(run.row.sourceKind())) return;
  auto* source = dynamic_cast<FollowUpSource*>(run.source.get());
  if (!source) return;
  try {
    source->followUp(run.row, finishedFor(run, fileId, duplicate));
  } catch (const std::exception&) {
    pipelineLog(LogLevel::warning, "follow-up of a finished upload failed",
                exceptionType(std::current_exception()));
  }
}

// Runs after the commit that ended the row, so unlike followUp it is not repeated when a run stops
// in between. Work that must happen belongs in followUp.
void UploadPipeline::afterStored(RowRun& run, const std::string& fileId, bool duplicate) {
  if (!hasFollowUp(run.row.sourceKind())) return;
  auto* source = dynamic_cast<FollowUpSource*>(run.source.get());
  if (!source) return;
  try {
    source->afterStored(run.row, finishedFor(run, fileId, duplicate));
  } catch (const std::exception&) {
    pipelineLog(LogLevel::warning, "follow-up of a finished upload failed",
                exceptionType(std::current_exception()));
  }
}

// Also serves the addToCollection callback of a finished upload. A failure is logged and the
// caller goes on, so the row still ends with its file.
void UploadPipeline::addToSecondCollection(const std::string& fileId, const std::string& collectionId) {
  try {
    addFileToCollection(collectionId, db_, fileId, keys_, opWriter_);
  } catch (const std::exception&) {
    pipelineLog(LogLevel::warning, "adding a duplicate to its second collection failed",
                exceptionType(std::current_exception()));
  }
}

}  // namespace ombrel
