#pragma once

// Two to eight frames of a burst become one new photo: the originals are read, merged in the "burst merge"
// worker, written as a JPEG into a fresh drop-inbox slot beside its ".merge" file, and queued as a staged
// file. One job at a time in the app; it can be stopped until the photo is staged.

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_media/src/burst/burst_merge.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_media/src/edit/photo_tone.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/bursts/merge/burst_merge_worker.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {
class DropInbox;
}

namespace ombrel::bursts {

// The most frames one merge takes: the reference and the 7 nearest to it in time.
inline constexpr size_t kMergeAtMost = 8;

enum class MergeStep { reading, downloading, decoding, merging, saving };

// The merge worker: MergeDone, nothing when it ended without an answer, or MergeFailed.
using MergeWorker = std::function<QCoro::Task<std::optional<MergeDone>>(
    media::MergeTask task, std::function<void(double)> onProgress, CancelToken stop)>;

// Runs mergeMain on the image pool as "burst merge". `onProgress` is called on the pool's thread. A stop
// ends the worker at its next check and gives nothing.
QCoro::Task<std::optional<MergeDone>> runMergeWorker(media::MergeTask task,
                                                     std::function<void(double)> onProgress,
                                                     CancelToken stop);

// The settings that shape the merged photo's automatic tone.
struct MergeToneSettings {
  std::optional<double> enhanceStrength;
  bool enhanceDenoise = false;
};

// What the job uses of the unlocked library. Index and file calls block and run off the UI thread.
struct BurstMergeParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<const media::PhotoEditCodec> edits;
  std::shared_ptr<MediaFetcher> fetcher;
  std::shared_ptr<const DropInbox> inbox;
  // The "Shared" album of the source "share:android", found or made. Blocking.
  std::function<std::string()> sharedAlbum;
  // Starts the upload worker; on the UI thread, returns at once.
  std::function<void()> drainUploads;
  std::function<MergeToneSettings()> toneSettings;
  std::function<int64_t()> nowMs;
  // The automatic tone of a JPEG preview (decoded, then measured); throws when it cannot be made.
  std::function<QCoro::Task<media::PhotoTone>(Bytes jpeg)> autoTone;
  MergeWorker worker = runMergeWorker;
  // How long one frame's decode and the tone may take; past that the job goes on without them.
  std::chrono::milliseconds decodeLimit{60'000};
  std::chrono::milliseconds toneLimit{60'000};
};

// The running job. Its fields are the UI thread's, but for the merge's fraction, which the worker sets.
class BurstMergeJob {
 public:
  explicit BurstMergeJob(std::shared_ptr<MediaFetcher> fetcher) : fetcher_(std::move(fetcher)) {}

  // Nothing once stopped or committed; else fires the stop signal and cancels a running download.
  void stop(bool locked = false);
  bool stopped() const { return stopSignal_.isCancelled(); }
  bool locked() const { return locked_; }
  bool committed() const { return committed_; }
  const CancelToken& stopSignal() const { return stopSignal_; }
  // The progress toast's text.
  std::string progressText() const;

  MergeStep step = MergeStep::reading;
  int64_t done = 0;
  int64_t total = 0;
  std::optional<std::string> downloadingId;
  void setFraction(std::optional<double> fraction);
  std::optional<double> fraction() const;
  void commit() { committed_ = true; }

 private:
  std::shared_ptr<MediaFetcher> fetcher_;
  CancelToken stopSignal_;
  bool locked_ = false;
  bool committed_ = false;
  // Per mille, -1 for none.
  std::atomic<int> fraction_{-1};
};

struct MergeResult {
  bool error = false;
  // The id under which the new photo is queued.
  std::optional<std::string> fileId;
  std::string text;
  bool operator==(const MergeResult&) const = default;
};

// The merged photo's file name: the stored name made safe, without its extension, with "-merged.jpg",
// within 255 bytes.
std::string mergedFileName(const std::string& storedName);

// The job itself: a result, or nothing when it was stopped. Throws what ended it otherwise.
QCoro::Task<std::optional<MergeResult>> runMergeJob(BurstMergeParts parts, std::shared_ptr<BurstMergeJob> job,
                                                    std::vector<std::string> fileIds,
                                                    std::optional<std::string> reference);

// The merged photo's patch from the reference's stored metadata and the computed tone: "edit",
// "quarterTurns" and "caption" as they apply.
Json mergedPhotoPatch(const std::optional<std::string>& metaJson,
                      const std::optional<media::PhotoTone>& tone);

// The text of a job that threw: the disk-full sentence, the plain one, or the error's own.
std::string mergeFailureText(const std::exception_ptr& error);

}  // namespace ombrel::bursts
