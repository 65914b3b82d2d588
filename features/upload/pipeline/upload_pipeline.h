#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core_base/src/clock.h"
#include "core_crypto/src/library_keys.h"
#include "core_media/src/metadata_extractor.h"
#include "core_media/src/thumbnailer.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "features/upload/pipeline/pipeline_concurrency.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/spent_copies.h"
#include "features/upload/pipeline/upload_file_progress.h"
#include "features/upload/pipeline/upload_state.h"

namespace ombrel {

enum class UploadOutcome { done, duplicate, failed, retryLater, paused, review, cancelled };

std::string_view uploadOutcomeName(UploadOutcome outcome);

// How one run of a queue row ended.
struct UploadResult {
  UploadOutcome outcome = UploadOutcome::paused;
  std::optional<std::string> fileId;
  std::optional<std::string> reason;
  std::optional<std::chrono::seconds> retryAfter;
  bool operator==(const UploadResult&) const = default;
};

// The row fails with a code, or is tried again later with it.
class UploadFail : public std::runtime_error {
 public:
  explicit UploadFail(std::string code) : std::runtime_error("UploadFail: " + code), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};
class UploadRetry : public std::runtime_error {
 public:
  explicit UploadRetry(std::string code)
      : std::runtime_error("UploadRetry: " + code), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// What the pipeline needs of the library's metadata writer: an edit of one file's metadata JSON, written
// only when the JSON changed.
class MetadataWriter {
 public:
  virtual ~MetadataWriter() = default;
  virtual void update(const std::string& fileId, const std::function<Json(const Json&)>& edit) = 0;
};

// Rows are tried again while their attempt count stays below this.
inline constexpr int64_t kMaxUploadAttempts = 8;
// The back-off before a row with `attempts` attempts runs again.
std::chrono::seconds uploadBackoff(int64_t attempts);

struct UploadPipelineOptions {
  using OnProgress = std::function<void(int64_t rowId, double fraction, int64_t bytes)>;
  using OnThumbnails = std::function<void(const std::string& fileId, const Bytes& small, const Bytes& large)>;
  using OnLargeThumbnail = std::function<void(const std::string& fileId, const Bytes& large)>;

  // (current home store id, library id), when the home-store record carries an id.
  std::optional<std::pair<std::string, std::string>> movedHome;
  OnProgress onProgress;
  OnThumbnails onThumbnails;
  OnLargeThumbnail onLargeThumbnail;
  Clock* clock = nullptr;                           // none: the system clock
  std::shared_ptr<media::Thumbnailer> thumbnailer;  // none: a default one
};

// Turns queue rows into stored, recorded library files. uploadRow blocks its calling thread and may run on
// several threads at once; the callbacks run on the threads of the rows.
class UploadPipeline {
 public:
  using OnProgress = UploadPipelineOptions::OnProgress;
  using OnStage = std::function<void(int64_t rowId, UploadPhase phase, int64_t done, int64_t total)>;
  using OnWire = std::function<void(int64_t bytes)>;
  using Options = UploadPipelineOptions;

  UploadPipeline(sync::db::LibraryDb& db, std::string deviceId, const crypto::LibraryKeys& keys,
                 MetadataWriter* metadataWriter, sync::OpWriter& opWriter,
                 std::shared_ptr<UploadSourceRegistry> sources, storage::ObjectStore& store,
                 std::filesystem::path tempDir, Options options = Options());
  ~UploadPipeline();

  UploadResult uploadRow(const sync::db::UploadQueueRow& row);

  void setOnStage(OnStage onStage) { onStage_ = std::move(onStage); }
  void setOnWire(OnWire onWire) { onWire_ = std::move(onWire); }
  // Review check mode: rows with new content are not uploaded.
  void setCheckOnly(bool checkOnly) { checkOnly_ = checkOnly; }

  void dropPutsAfter(std::chrono::microseconds grace) { stop_.dropPutsAfter(grace); }
  void keepPuts() { stop_.keepPuts(); }
  // Stops one running row at once, its puts included.
  void stopRow(int64_t rowId) { stop_.stopRow(rowId); }
  const std::filesystem::path& tempDir() const { return tempDir_; }

  // Clears the multipart uploads of failed rows that cannot continue; the file ids whose copies are kept.
  std::set<std::string> sweepFailedMultiparts();

  // The content hash of a local file; with onProgress, the running count every 64 MiB. A stop of `stop`
  // ends it with RowStopped.
  std::string hashSource(const std::string& path, const std::function<void(int64_t)>& onProgress = {},
                         const RowSignals* stop = nullptr) const;
  bool isContentDeleted(const std::string& fingerprint);

  // Part slots in use now, for tests of the slot pool.
  const PartSlots& partSlots() const { return slots_; }

  struct RowRun;

 private:
  UploadResult runRow(const sync::db::UploadQueueRow& row, const std::shared_ptr<RowSignals>& rowSignals);
  UploadResult core(RowRun& run);
  UploadResult newUpload(RowRun& run);
  UploadResult duplicatePath(RowRun& run, const sync::db::FileRow& existing);
  sync::db::CollectionRow ensureCollection(const sync::db::UploadQueueRow& row);
  FinishedUpload finishedFor(RowRun& run, const std::string& fileId, bool duplicate);
  void followUp(RowRun& run, const std::string& fileId, bool duplicate);
  void afterStored(RowRun& run, const std::string& fileId, bool duplicate);
  void resetAndReload(RowRun& run);
  // For a row whose source no longer holds the original it stored: starts the upload over, or, when that
  // original is already a library file, keeps the row to that file.
  void keepToStoredOriginal(RowRun& run);
  UploadResult mapError(RowRun& run, std::exception_ptr error);
  UploadResult retryWith(RowRun& run, const std::string& code);
  UploadResult failWith(const sync::db::UploadQueueRow& row, const std::string& code);
  UploadResult stopped(int64_t rowId);

  // Originals.
  void sendOriginalStep(RowRun& run, const std::string& fileId);
  void sendSmallOriginal(RowRun& run, const std::string& fileId, int64_t encryptedSize);
  void sendLargeOriginal(RowRun& run, const std::string& fileId, int64_t encryptedSize);
  std::pair<Bytes, std::string> encryptInMemory(RowRun& run, int64_t encryptedSize);
  // With `overSpare`, the copy is written over a spent one when there is one (its length is then that of the
  // spare until the copy is complete).
  std::string encryptToFile(RowRun& run, const std::filesystem::path& copyPath,
                            const std::function<void(int64_t)>& onRead = {}, bool overSpare = false);
  // Hashes the source and, in the same read, encrypts it under a fresh file key into a copy of the row's
  // own; for a large file that no library file can be a duplicate of. Answers the content hash.
  std::string hashIntoEarlyCopy(RowRun& run, const std::function<void(int64_t)>& onHashed);
  bool verifyEarlierCopy(RowRun& run, const std::filesystem::path& copyPath);
  std::optional<std::string> checkRecordedUpload(RowRun& run, const std::string& uploadId,
                                                 int64_t encryptedSize,
                                                 const std::vector<storage::PartEtag>& parts,
                                                 const std::vector<std::optional<int64_t>>& sizes);
  bool completedFromParts(const std::string& fileId, const std::vector<storage::PartEtag>& parts,
                          int64_t encryptedSize);
  void sendCopy(RowRun& run, const std::string& fileId, const std::filesystem::path& copyPath,
                int64_t encryptedSize, std::optional<std::string> uploadId,
                std::vector<storage::PartEtag> parts);
  void abortRecordedUpload(int64_t rowId, const std::string& key, const std::string& uploadId);
  void resetUpload(const sync::db::UploadQueueRow& row, const UploadState& state);
  void discardUpload(RowRun& run);
  void purgeObjects(const std::string& fileId);
  void putObject(RowRun& run, const std::string& key, ByteView bytes);

  // Metadata, thumbnails and sealed objects.
  struct PreparedMedia;
  // Reads only what the row's run fixed before its original is sent, so it may run beside the sending.
  PreparedMedia prepareMedia(const RowRun& run, const sync::db::UploadQueueRow& row) const;
  // Starts making the thumbnails of an image before its hash is known, when no library file could be its
  // duplicate.
  void startEarlyThumbnails(RowRun& run, bool unseenSize);
  // Sends the row's thumbnails and metadata, side by side, and records them once all have landed.
  void sendSealedObjects(RowRun& run, const std::string& fileId);
  void joinPair(const sync::db::FileRow& existing, const std::optional<SourceOverlay>& overlay);
  void addToSecondCollection(const std::string& fileId, const std::string& collectionId);

  void stage(const RowRun& run, UploadPhase phase, int64_t done, int64_t total) const;
  void progress(const RowRun& run, double fraction, int64_t bytes) const;
  int64_t now() const { return clock_.nowMs(); }

  sync::db::LibraryDb& db_;
  std::string deviceId_;
  const crypto::LibraryKeys& keys_;
  MetadataWriter* metadataWriter_;
  sync::OpWriter& opWriter_;
  std::shared_ptr<UploadSourceRegistry> sources_;
  storage::ObjectStore& store_;
  std::filesystem::path tempDir_;
  Options options_;
  Clock& clock_;
  std::shared_ptr<media::Thumbnailer> thumbnailer_;
  media::MetadataExtractor extractor_;
  OnStage onStage_;
  OnWire onWire_;
  std::atomic<bool> checkOnly_ = false;

  PipelineStop stop_;
  PartSlots slots_{6};
  mutable DecodeSlots decodeSlots_;
  HashClaims claims_;
  SourceOpenings openings_;
  SeenSizes sizes_;
  SpentCopies spentCopies_;
  // Derived once: deriving it for every row would unlock and lock key memory a dozen times per row.
  std::once_flag fingerprintKeyMade_;
  crypto::GuardedKey fingerprintKey_;
};

}  // namespace ombrel
