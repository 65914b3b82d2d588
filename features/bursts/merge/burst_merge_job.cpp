/*
 * Turns several burst frames into one merged JPEG and queues it for upload. The main coroutine
 * filters the requested files, settles on a reference frame, keeps the frames of its size nearest
 * in time, reads them one by one, hands the pixels to the worker, then works out tone, albums and
 * the side file before enqueuing. The job object carries the stop signal, the step and the
 * fraction between this run and the UI. Up to the commit, a stop or failure removes the output
 * slot; after it, a stop has no effect and the slot stays.
 */
#include "features/bursts/merge/burst_merge_job.h"

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <tuple>

#include "core/async/image_pool.h"
#include "core/async/worker.h"
#include "core_base/src/clock.h"
#include "core_base/src/log.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/media_metadata.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_details.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/bursts/merge/burst_merge_mark.h"
#include "features/bursts/providers/burst_queries.h"
#include "features/bursts/rules/burst_mark.h"
#include "features/bursts/rules/burst_pick.h"
#include "features/library/actions/local_names.h"
#include "features/library/fetcher/original_release.h"
#include "features/library/originals/original_download.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::bursts {

namespace fs = std::filesystem;
using sync::db::FileDetails;
using sync::db::FileRow;

namespace {

constexpr const char* kMergeLog = "bursts.merge";
constexpr const char* kMergedSuffix = "-merged.jpg";
constexpr const char* kExplainedKey = "burstMergeExplained";
// Counts the first try too, so one frame's download is started at most three times.
constexpr int kDownloadTries = 3;

struct MergeCandidate {
  std::string id;
  FileDetails details;
  FileRow row;
};

// Asked twice: when the frames are gathered, and again for the reference after the merge, which
// may have been trashed or hidden meanwhile.
bool mergeFrameLive(const FileRow& row) {
  return !row.trashedMs() && !row.deletedHlc() && !row.hidden() && !row.archived();
}

std::string mergeCountText(int64_t n, const std::string& one, const std::string& many) {
  return n == 1 ? "1 " + one : std::to_string(n) + " " + many;
}

// Cut to at most `bytes` bytes without splitting a character.
std::string cutMergeStem(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // UTF-8 continuation bytes look like 10xxxxxx, so the cut moves left until it stands before the
  // start of a character, which is then dropped whole. With a two-byte character at bytes 4 and 5
  // and a limit of 5, `end` goes from 5 to 4 and four bytes stay. Reading text[end] is in range
  // because the text is longer than the limit.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
  return text;
}

// Exposure in stops, as log2 of time times ISO over the squared f-number: 1/100 s at ISO 100 and
// f/1 gives 0, and ISO 200 gives 1. A missing or non-positive value gives nothing, since the
// logarithm or the division would have no finite result; `!(x > 0)` turns NaN away as well.
std::optional<double> mergeExposureOf(const FileDetails& d) {
  if (!d.fNumber || !d.exposureSeconds || !d.iso) return std::nullopt;
  if (!(*d.fNumber > 0) || !(*d.exposureSeconds > 0) || *d.iso <= 0) return std::nullopt;
  const double value = std::log2(*d.exposureSeconds * double(*d.iso) / (*d.fNumber * *d.fNumber));
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Called with the reference's details, so the written JPEG carries the time, camera and place of
// that one frame instead of a mix.
media::EditedExif mergeExifOf(const FileDetails& d) {
  media::EditedExif exif;
  exif.captureMs = d.captureMs;
  if (d.tzOffsetMin) exif.tzOffsetMin = int(*d.tzOffsetMin);
  exif.cameraMake = d.cameraMake;
  exif.cameraModel = d.cameraModel;
  exif.lensModel = d.lensModel;
  exif.fNumber = d.fNumber;
  exif.exposureSeconds = d.exposureSeconds;
  exif.iso = d.iso;
  exif.focalMm = d.focalMm;
  exif.lat = d.lat;
  exif.lon = d.lon;
  return exif;
}

// The task's result, or nothing when `limit` passes first; the task then runs on and its result is dropped.
// The result waits in the race itself and leaves it moved: a frame's pixels are never copied out of a
// future's store, and the timer holds the race only weakly, so nothing keeps them once they are taken.
template <class T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  struct Race {
    QPromise<void> promise;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    // The first call wins: a later one sees `done` and leaves, so the promise is finished once and
    // a late result cannot replace the answer.
    void finish(std::optional<T> result) {
      if (done) return;
      done = true;
      value = std::move(result);
      promise.finish();
    }
  };
  auto race = std::make_shared<Race>();
  race->promise.start();
  QFuture<void> future = race->promise.future();
  // The task and the race are parameters, not captures: a coroutine keeps its parameters in its
  // own frame, while captures would die with this closure when the function returns.
  auto guarded = [](QCoro::Task<T> inner, std::shared_ptr<Race> state) -> QCoro::Task<> {
    try {
      T value = co_await std::move(inner);
      state->finish(std::move(value));
    } catch (...) {
      // The error is stored before the promise is finished, because the waiter looks at it on
      // resuming. An error that comes after the limit is dropped.
      if (!state->done) {
        state->error = std::current_exception();
        state->finish(std::nullopt);
      }
    }
  };
  QCoro::connect(guarded(std::move(task), race), QCoreApplication::instance(), [] {});
  QTimer::singleShot(limit, QCoreApplication::instance(), [weak = std::weak_ptr<Race>(race)] {
    if (auto live = weak.lock()) live->finish(std::nullopt);
  });
  co_await future;
  // A failed task throws here, so an empty return means that the limit passed.
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(race->value);
}

// Holds the original while it is downloaded and decoded; cancelled downloads are tried again.
QCoro::Task<std::optional<MergePixels>> readMergeFrame(BurstMergeParts& parts,
                                                       std::shared_ptr<BurstMergeJob> job, std::string id,
                                                       std::optional<MergeSize> asked,
                                                       std::optional<MergeSize> expectedOriginal) {
  std::shared_ptr<MediaFetcher> fetcher = parts.fetcher;
  fetcher->holdOriginal(id);
  // Gives the hold back on every way out of the coroutine, by return or by exception.
  struct Release {
    std::shared_ptr<MediaFetcher> fetcher;
    std::string id;
    ~Release() { library::releaseOriginalOffUi(fetcher, id); }
  } release{fetcher, id};

  fs::path path;
  // stop() cancels the download named here, so the id is set before the first try and cleared on
  // each way out of the loop.
  job->downloadingId = id;
  for (int attempt = 1;; ++attempt) {
    job->step = MergeStep::downloading;
    job->setFraction(std::nullopt);
    try {
      path = co_await fetcher->original(id, [job](int64_t received, int64_t total) {
        // Without a known total the fraction stays empty and the progress text shows no
        // percentage.
        if (total > 0) job->setFraction(std::clamp(double(received) / double(total), 0.0, 1.0));
      });
      break;
    } catch (const library::DownloadCancelled&) {
      // A cancelled download is final when the job itself was stopped or the tries are used up;
      // otherwise the loop asks for the same original again. Other errors are not retried.
      if (job->stopped() || attempt >= kDownloadTries) {
        job->downloadingId.reset();
        throw;
      }
    } catch (...) {
      job->downloadingId.reset();
      throw;
    }
  }
  job->downloadingId.reset();
  if (job->stopped()) co_return std::nullopt;
  job->step = MergeStep::decoding;
  job->setFraction(std::nullopt);
  auto decoded = co_await withinLimit(
      onWorker([path, asked, expectedOriginal] { return decodeMergeFrame(path, asked, expectedOriginal); }),
      parts.decodeLimit);
  // Nothing means the decode took too long. For the frames after the reference, the caller counts
  // that as unreadable, and pixels without data as another size.
  if (!decoded) co_return std::nullopt;
  co_return std::move(*decoded);
}

// Keeps the ids that name living albums, once each and in the given order; the order matters
// because the first may become the upload target.
std::vector<std::string> collectionAlbums(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  std::vector<std::string> albums;
  for (const auto& id : ids) {
    auto row = sync::db::collectionById(db, id);
    if (row && !row->deletedHlc() && row->kind() == "album" &&
        std::find(albums.begin(), albums.end(), id) == albums.end())
      albums.push_back(id);
  }
  return albums;
}

// Deletes the whole parent folder, so the side file goes with the photo; the path must therefore
// lie in a slot of its own. A failure is ignored so that it cannot replace the result or error on
// its way out.
void removeMergeSlot(const fs::path& output) {
  std::error_code ignored;
  fs::remove_all(output.parent_path(), ignored);
}

// Joins sentences with spaces and leaves out those whose count is zero. The line about noise is
// given only while merging has not been explained before; a merge of different exposures has its
// own first sentence. Five used and one rejected, already explained, reads "Merged 5 frames into
// one photo. 1 did not line up."
std::string mergeResultText(const MergeDone& done, bool explainedBefore, int64_t notUsed, int64_t beyond,
                            int64_t otherSize, int64_t videos, int64_t unreadable, bool big) {
  std::vector<std::string> parts;
  const std::string used = std::to_string(done.used);
  if (done.fused)
    parts.push_back("Merged " + used +
                    " frames of different exposures: more detail in the bright and dark parts.");
  else if (explainedBefore)
    parts.push_back("Merged " + used + " frames into one photo.");
  else
    parts.push_back("Merged " + used + " frames: less noise, the moving parts from one frame.");
  if (notUsed > 0) parts.push_back(std::to_string(notUsed) + " did not line up.");
  if (beyond > 0)
    parts.push_back(std::to_string(beyond) + " more left out, a merge takes up to " +
                    std::to_string(kMergeAtMost) + ".");
  if (otherSize > 0)
    parts.push_back(mergeCountText(otherSize, "of another size left out.", "of another size left out."));
  if (videos > 0)
    parts.push_back(mergeCountText(videos, "video or raw file left out.", "videos or raw files left out."));
  if (unreadable > 0) parts.push_back(mergeCountText(unreadable, "could not be read.", "could not be read."));
  if (big) parts.push_back("Saved at 12 MP.");
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : " ") + part;
  return text;
}

// `target` is the album the upload is queued to; the `further` ones travel in the side file.
struct MergeAlbums {
  std::string target;
  std::vector<std::string> further;
};

}  // namespace

QCoro::Task<std::optional<MergeDone>> runMergeWorker(media::MergeTask task,
                                                     std::function<void(double)> onProgress,
                                                     CancelToken stop) {
  try {
    // The lambda is mutable so that the frames can be moved on into mergeMain; a const capture
    // would force a copy of all the pixels.
    co_return co_await onImageWorker("burst merge", [task = std::move(task), onProgress, stop]() mutable {
      return mergeMain(std::move(task), onProgress, stop);
    });
  } catch (const Cancelled&) {
    co_return std::nullopt;
  }
}

void BurstMergeJob::stop(bool locked) {
  if (stopped() || committed_) return;
  locked_ = locked;
  // The signal fires before the download is cancelled, so the reader that catches
  // DownloadCancelled already sees stopped() and gives up instead of trying again.
  stopSignal_.cancel();
  if (downloadingId && fetcher_) {
    try {
      // Neither waited for nor allowed to fail the stop: the signal is already set, and the reader
      // checks it after the download.
      auto cancel = fetcher_->cancelOriginal(*downloadingId);
      Q_UNUSED(cancel);
    } catch (const std::exception&) {
    }
  }
}

void BurstMergeJob::setFraction(std::optional<double> fraction) {
  // Kept as one atomic integer because the merge reports from the pool's thread while the UI
  // reads. 0.4567 is stored as 456 and shown as 45%; values outside 0 to 1 are clamped, so only an
  // empty fraction is negative.
  fraction_.store(fraction ? int(std::clamp(*fraction, 0.0, 1.0) * 1000) : -1);
}

std::optional<double> BurstMergeJob::fraction() const {
  const int value = fraction_.load();
  if (value < 0) return std::nullopt;
  return value / 1000.0;
}

std::string BurstMergeJob::progressText() const {
  const auto percent = [this]() -> std::string {
    const int value = fraction_.load();
    return value < 0 ? "" : ", " + std::to_string(value / 10) + "%";
  };
  switch (step) {
    case MergeStep::reading:
      return "Reading the photos...";
    case MergeStep::downloading:
      return "Downloading " + std::to_string(done) + " of " + std::to_string(total) + percent();
    case MergeStep::decoding:
      return "Reading " + std::to_string(done) + " of " + std::to_string(total);
    case MergeStep::merging:
      return "Merging" + percent();
    case MergeStep::saving:
      break;
  }
  return "Saving";
}

std::string mergedFileName(const std::string& storedName) {
  std::string safe = library::safeLocalName(storedName);
  // A dot at the very start is not taken for an extension, which would leave an empty stem.
  if (auto dot = safe.rfind('.'); dot != std::string::npos && dot > 0) safe.resize(dot);
  // The stem is cut to leave room for the suffix's 11 bytes, so a limit of 255 leaves it 244. The
  // suffix itself is never cut: the stem "IMG_1" gives "IMG_1-merged.jpg".
  const size_t suffix = std::string_view(kMergedSuffix).size();
  return cutMergeStem(std::move(safe), library::kLocalNameMaxBytes - suffix) + kMergedSuffix;
}

Json mergedPhotoPatch(const std::optional<std::string>& metaJson,
                      const std::optional<media::PhotoTone>& tone) {
  Json meta = Json::object();
  // Metadata that is missing, does not parse or is no object counts as empty, so the patch can
  // then hold nothing but the computed tone.
  if (metaJson)
    if (auto parsed = parseJson(*metaJson); parsed && parsed->is_object()) meta = std::move(*parsed);
  const Json storedEdit = meta.contains("edit") ? meta["edit"] : Json();
  const auto edit = media::PhotoEdit::fromJson(storedEdit);
  const media::PhotoTone editTone = edit ? edit->tone() : media::kNeutralTone;
  const bool manual = media::hasManualTone(edit);

  Json result = storedEdit;
  // The computed tone gives way to a tone set by hand and to an edit of a newer version, which is
  // passed on as stored. When both tones are empty there is nothing to change; when only the
  // computed one is empty, the block still runs and it replaces the stored tone.
  if (tone && !media::PhotoEdit::isNewerVersion(storedEdit) && !manual &&
      !(tone->isNone() && editTone.isNone())) {
    const media::PhotoEdit toned = edit.value_or(media::PhotoEdit()).copyWith(std::nullopt, *tone);
    // An edit that no longer does anything becomes null, which keeps "edit" out of the patch
    // below.
    result = toned.isNone() ? Json() : toned.toJson(storedEdit);
  }
  Json patch = Json::object();
  if (result.is_object()) patch["edit"] = result;
  // Full rounds are left out: 0 and 4 write nothing, while 1 or 5 is copied as stored.
  if (auto turns = meta.find("quarterTurns");
      turns != meta.end() && turns->is_number_integer() && turns->get<int64_t>() % 4 != 0)
    patch["quarterTurns"] = *turns;
  if (auto caption = meta.find("caption"); caption != meta.end() && caption->is_string()) {
    std::string text = caption->get<std::string>();
    // The caption is trimmed at both ends, and one of blanks alone is left out.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      const auto last = text.find_last_not_of(" \t\r\n");
      patch["caption"] = text.substr(first, last - first + 1);
    }
  }
  return patch;
}

std::string mergeFailureText(const std::exception_ptr& error) {
  // The type behind an exception_ptr can only be found by rethrowing it. The pointer must hold an
  // exception, since rethrowing a null one is undefined.
  try {
    std::rethrow_exception(error);
  } catch (const MergeFailed& failure) {
    return failure.diskFull() ? "Could not merge the photos. There is not enough free disk space."
                              : "Could not merge the photos.";
  } catch (const std::exception& other) {
    return storage::errorMessage(other, std::string("merge the photos"));
  } catch (...) {
  }
  return "Could not merge the photos.";
}

QCoro::Task<std::optional<MergeResult>> runMergeJob(BurstMergeParts parts, std::shared_ptr<BurstMergeJob> job,
                                                    std::vector<std::string> fileIds,
                                                    std::optional<std::string> reference) {
  auto db = parts.db;
  auto edits = parts.edits;
  // Reads a file's row and details off the UI thread; when either is missing the answer is empty
  // and the gathering below skips the file without counting it.
  const auto readOne = [db, edits](std::string id) {
    return onWorker([db, edits, id]() -> std::optional<MergeCandidate> {
      auto row = sync::db::fileById(*db, id);
      if (!row) return std::nullopt;
      auto details = sync::db::detailsOf(*db, row, std::nullopt, *edits);
      if (!details) return std::nullopt;
      return MergeCandidate{id, std::move(*details), std::move(*row)};
    });
  };

  // Gather the frames.
  std::vector<MergeCandidate> frames;
  int64_t videos = 0;
  for (const auto& id : fileIds) {
    if (job->stopped()) co_return std::nullopt;
    auto found = co_await readOne(id);
    if (!found || found->details.pending) continue;
    // A photo that is itself a merge is not merged again. If it was asked for as the reference,
    // the reference recorded in its mark takes over, and counts only if that frame is gathered
    // too.
    if (auto mark = burstMergeMarkOfMeta(found->row.metaJson().value_or(""))) {
      if (reference && *reference == id) reference = mark->ref;
      continue;
    }
    if (!mergeFrameLive(found->row)) continue;
    // Both the kind and the MIME type must say image. Whatever else is live is counted under
    // `videos`, raw files included, as the result text says.
    if (found->row.kind().value_or("") == "image" && found->row.mime().value_or("").rfind("image/", 0) == 0)
      frames.push_back(std::move(*found));
    else
      ++videos;
  }
  if (job->stopped()) co_return std::nullopt;
  if (frames.size() < 2)
    co_return MergeResult{false, std::nullopt,
                          videos == 0
                              ? "Merge needs at least two photos."
                              : "Merge needs at least two photos. Videos and raw files are not merged."};

  // The latest capture time.
  int64_t latestMs = frames.front().details.captureMs;
  for (const auto& f : frames)
    latestMs = std::max(latestMs, f.details.captureMs);

  // The reference frame.
  auto refIt = reference ? std::find_if(frames.begin(), frames.end(),
                                        [&](const auto& f) { return f.id == *reference; })
                         : frames.end();
  // Reached when no reference was given or the given one was not gathered. The suggested frame
  // comes first, then the middle one in request order: index 2 for four frames as well as for
  // five.
  if (refIt == frames.end()) {
    std::vector<std::string> ids;
    for (const auto& f : frames)
      ids.push_back(f.id);
    const auto shots = co_await onWorker([db, ids] { return loadBurstShots(*db, ids); });
    if (!shots.empty()) {
      const std::string suggested = suggestBurstFrame(shots, {}, false).id;
      refIt = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.id == suggested; });
    }
    if (refIt == frames.end()) refIt = frames.begin() + std::ptrdiff_t(frames.size() / 2);
  }
  const MergeCandidate ref = *refIt;

  // Sizes.
  const auto knownSize = [](const MergeCandidate& f) {
    return f.row.width().value_or(0) > 0 && f.row.height().value_or(0) > 0;
  };
  int64_t otherSize = 0;
  // These point into `frames`, and `chosen` also at `ref`, so neither may be changed until the
  // task has been filled.
  std::vector<const MergeCandidate*> sameSize;
  for (const auto& f : frames) {
    if (f.id == ref.id) continue;
    // A frame is ruled out here only when both sizes are known. One of unknown size goes on, and
    // its decode decides.
    if (knownSize(f) && knownSize(ref) &&
        (f.row.width() != ref.row.width() || f.row.height() != ref.row.height()))
      ++otherSize;
    else
      sameSize.push_back(&f);
  }
  // Nearest to the reference in time first; on a tie the earlier frame and then the lower id, so
  // the request order does not matter. With the reference at 1000, frames at 900, 1100 and 1050
  // come out as 1050, 900, 1100.
  std::sort(sameSize.begin(), sameSize.end(), [&](const MergeCandidate* a, const MergeCandidate* b) {
    const int64_t da = std::llabs(a->details.captureMs - ref.details.captureMs);
    const int64_t dbb = std::llabs(b->details.captureMs - ref.details.captureMs);
    return std::tie(da, a->details.captureMs, a->id) < std::tie(dbb, b->details.captureMs, b->id);
  });
  std::vector<const MergeCandidate*> chosen{&ref};
  for (size_t i = 0; i < sameSize.size() && chosen.size() < kMergeAtMost; ++i)
    chosen.push_back(sameSize[i]);
  // `chosen` counts the reference and `sameSize` does not, hence the minus one: ten other frames
  // of the same size give eight chosen, seven of them from the ten, and three beyond.
  const int64_t beyond = int64_t(sameSize.size()) - int64_t(chosen.size() - 1);
  if (chosen.size() < 2)
    co_return MergeResult{false, std::nullopt,
                          otherSize == 0 ? "Merge needs at least two photos."
                                         : "Nothing to merge: the photos have different sizes."};

  // Read the chosen frames, the reference first.
  struct ReadFrame {
    const MergeCandidate* frame;
    Bytes data;
  };
  std::vector<ReadFrame> read;
  int64_t unreadable = 0;
  job->total = int64_t(chosen.size());
  std::optional<MergePixels> refPixels;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (job->stopped()) co_return std::nullopt;
    job->done = int64_t(i) + 1;
    const MergeCandidate& f = *chosen[i];
    if (i == 0) {
      // No size is asked for, because this frame sets the sizes the others are decoded against. An
      // exception is not caught here: without its reference the job ends, while another frame that
      // fails is only counted.
      refPixels = co_await readMergeFrame(parts, job, f.id, std::nullopt, std::nullopt);
      if (job->stopped()) co_return std::nullopt;
      if (!refPixels || !refPixels->data)
        co_return MergeResult{true, std::nullopt,
                              "Could not merge the photos. This photo could not be read."};
      read.push_back({&f, std::move(*refPixels->data)});
      continue;
    }
    std::optional<MergePixels> pixels;
    try {
      pixels = co_await readMergeFrame(parts, job, f.id, refPixels->decoded, refPixels->original);
    } catch (const std::exception& error) {
      // A stop can surface as an exception from the cancelled download, and must end the job
      // rather than count as an unreadable frame.
      if (job->stopped()) co_return std::nullopt;
      if (!dynamic_cast<const library::DownloadCancelled*>(&error))
        logMessage(LogLevel::warning, kMergeLog,
                   "a frame was left out of a merge: " + exceptionType(std::current_exception()));
      ++unreadable;
      continue;
    }
    if (job->stopped()) co_return std::nullopt;
    if (!pixels)
      ++unreadable;
    else if (!pixels->data)
      ++otherSize;
    else
      read.push_back({&f, std::move(*pixels->data)});
  }
  if (read.size() < 2)
    co_return MergeResult{false, std::nullopt,
                          otherSize == 0 ? "Merge needs at least two photos."
                                         : "Nothing to merge: the photos have different sizes."};

  // The merged frames in capture order.
  std::sort(read.begin(), read.end(), [](const ReadFrame& a, const ReadFrame& b) {
    return std::tie(a.frame->details.captureMs, a.frame->id) <
           std::tie(b.frame->details.captureMs, b.frame->id);
  });
  // Judged by the original's pixel count, not the decoded one, so that the text can mention the
  // smaller saved size.
  const bool big = refPixels->original.width * refPixels->original.height > kMergeMostPixels;

  // The output file in a fresh slot.
  const std::string outputName = mergedFileName(ref.details.fileName);
  auto inbox = parts.inbox;
  const fs::path output = co_await onWorker([inbox, outputName] { return inbox->newFile(outputName); });
  std::optional<MergeDone> answer;
  MergeAlbums staged;
  std::vector<std::string> mergedIds;
  try {
    job->step = MergeStep::merging;
    job->setFraction(0.0);

    // Exposures and the task.
    const bool withExposures = mergeExposureOf(ref.details).has_value();
    media::MergeTask task;
    for (auto& r : read) {
      // The sort by capture time may have moved the reference from the front, so it is found again
      // by id. The length of `mergedIds` before the push is the index this frame is about to get.
      if (r.frame->id == ref.id) task.referenceIndex = int64_t(mergedIds.size());
      mergedIds.push_back(r.frame->id);
      task.exposures.push_back(withExposures ? mergeExposureOf(r.frame->details) : std::nullopt);
      task.frames.push_back(std::move(r.data));
    }
    read.clear();
    task.width = refPixels->decoded.width;
    task.height = refPixels->decoded.height;
    task.exif = mergeExifOf(ref.details);
    task.outputPath = output.string();
    task.analysisEdge = 1280;
    // Held weakly so that a progress callback does not keep the job alive.
    std::weak_ptr<BurstMergeJob> weakJob = job;
    answer = co_await parts.worker(
        std::move(task),
        [weakJob](double p) {
          if (auto live = weakJob.lock()) live->setFraction(p);
        },
        job->stopSignal());

    // Checked before the answer, because a stopped worker gives nothing as well; an empty answer
    // without a stop is a failure.
    if (job->stopped()) {
      removeMergeSlot(output);
      co_return std::nullopt;
    }
    if (!answer) throw MergeFailed("ended", false);
    job->step = MergeStep::saving;
    job->setFraction(std::nullopt);
    if (answer->used < 2) {
      removeMergeSlot(output);
      co_return MergeResult{false, std::nullopt, "Nothing was merged: the frames did not line up."};
    }

    // The automatic tone.
    std::optional<media::PhotoTone> tone;
    // The tone is an extra: a timeout or an exception is logged and leaves it unset, and the patch
    // then carries the reference's stored edit unchanged.
    if (answer->tonePreview && parts.autoTone) {
      try {
        tone = co_await withinLimit(parts.autoTone(std::move(*answer->tonePreview)), parts.toneLimit);
        if (!tone) logMessage(LogLevel::warning, kMergeLog, "no tone for a merge: TimeoutException");
      } catch (const std::exception& error) {
        logMessage(LogLevel::warning, kMergeLog,
                   "no tone for a merge: " + exceptionType(std::current_exception()));
      }
      answer->tonePreview.reset();
    }
    if (job->stopped()) {
      removeMergeSlot(output);
      co_return std::nullopt;
    }
    if (tone) {
      const MergeToneSettings settings = parts.toneSettings ? parts.toneSettings() : MergeToneSettings{};
      media::PhotoTone kept = tone->keepDenoise(settings.enhanceDenoise);
      // A missing, zero or negative strength counts as 1.0.
      const double strength =
          settings.enhanceStrength && *settings.enhanceStrength > 0 ? *settings.enhanceStrength : 1.0;
      tone = kept.isDenoiseFree() ? media::kNeutralTone : kept.scaled(strength);
    }

    // The reference must still be there.
    const std::string refId = ref.id;
    // The row is read anew because the merge takes time. The primary album and the metadata for
    // the patch come from this reading, the other facts from the first one.
    auto again = co_await onWorker([db, refId] { return sync::db::fileById(*db, refId); });
    if (!again || !mergeFrameLive(*again)) {
      removeMergeSlot(output);
      co_return MergeResult{false, std::nullopt, "Merge not kept: the photo it was aligned to is gone."};
    }

    // The albums.
    const auto collections = ref.details.collectionIds;
    const auto primary = again->primaryCollectionId();
    auto shared = parts.sharedAlbum;
    // The primary album is the target if it is still a living album of the photo, else the first
    // such album. With albums A and B and B as primary, B is the target and A goes to `further`.
    // The shared album is asked for only when there is none, as that call may create it.
    staged = co_await onWorker([db, collections, primary, shared] {
      MergeAlbums out;
      auto albums = collectionAlbums(*db, collections);
      if (primary && std::find(albums.begin(), albums.end(), *primary) != albums.end())
        out.target = *primary;
      else if (!albums.empty())
        out.target = albums.front();
      else
        out.target = shared();
      for (const auto& a : albums)
        if (a != out.target) out.further.push_back(a);
      return out;
    });
    if (job->stopped()) {
      removeMergeSlot(output);
      co_return std::nullopt;
    }

    // The mark file.
    StagedMerge merge;
    // `mergedIds` names every frame handed to the worker, so it can be longer than the number
    // used.
    merge.mark = BurstMergeMark{mergedIds, ref.id, answer->used, answer->fused}.toJson();
    merge.ms = ref.details.captureMs;
    merge.tz = ref.details.tzOffsetMin;
    merge.lat = ref.details.lat;
    merge.lon = ref.details.lon;
    // The source passes from the index's type to the media type by name; without one, EXIF is
    // assumed.
    merge.source = ref.details.captureSource
                       ? media::captureSourceFromName(sync::db::captureSourceName(*ref.details.captureSource))
                       : media::CaptureSource::exif;
    merge.tags = ref.details.tags;
    merge.albums = staged.further;
    merge.patch = mergedPhotoPatch(again->metaJson(), tone);
    co_await onWorker([merge, output] { writeMergeSidecar(merge, output.string()); });
    if (job->stopped()) {
      removeMergeSlot(output);
      co_return std::nullopt;
    }
    // No wait lies between the last check and this call, so a stop from the UI thread cannot slip
    // in between.
    job->commit();
  } catch (...) {
    if (!job->committed()) removeMergeSlot(output);
    throw;
  }

  // Queue the staged file under the merge's own operation.
  const int64_t nowMs = parts.nowMs ? parts.nowMs() : SystemClock::instance().nowMs();
  SourceCandidate candidate;
  // The output path serves as the source id, and the queue row is looked up by it further down.
  candidate.sourceId = output.string();
  candidate.displayName = outputName;
  candidate.sizeBytes = answer->bytes;
  candidate.explicitUpload = true;
  sync::db::ItemFacts facts;
  // One millisecond past the latest gathered frame, including those left out of the merge, so the
  // photo comes after its burst: frames at 1000, 1200 and 1400 give 1401. The EXIF data and the
  // side file keep the reference's own time.
  facts.captureMs = latestMs + 1;
  facts.tzOffsetMin = ref.details.tzOffsetMin;
  facts.width = answer->width;
  facts.height = answer->height;
  facts.kind = "image";
  facts.mime = "image/jpeg";
  candidate.facts = facts;
  const std::string target = staged.target;
  co_await onWorker([db, candidate, target, outputName, nowMs] {
    const int64_t operation = sync::db::operationFor(*db, "merge", outputName, nowMs);
    enqueueUploads(*db, {candidate}, target, operation, "staged_file", std::nullopt, nowMs);
  });

  // The queued file's id, and whether the merge was explained before.
  std::optional<std::string> fileId;
  bool explainedBefore = true;
  // The photo is already queued, so a failure here must not fail the job; it costs only the id and
  // the longer explanation.
  try {
    const std::string source = output.string();
    auto found = co_await onWorker([db, source] {
      std::pair<std::optional<std::string>, bool> out;
      if (auto row = sync::db::queueRowForSource(*db, "staged_file", source)) out.first = row->fileId();
      out.second = sync::db::getKv(*db, kExplainedKey).has_value();
      // The run that sets the key still reports it as missing, so its own text may explain the
      // merge and later ones stay short.
      if (!out.second) db->putKv(kExplainedKey, "1");
      return out;
    });
    fileId = found.first;
    explainedBefore = found.second;
  } catch (const std::exception&) {
    fileId.reset();
    explainedBefore = true;
  }

  // Wake the uploads, then sweep the inbox; neither is waited for.
  try {
    if (parts.drainUploads) parts.drainUploads();
  } catch (const std::exception&) {
  }
  // Started after the enqueue has finished, so the new file already has its queue row. The inbox
  // and the index are captured by value because the sweep can outlast this coroutine.
  auto sweeping = QtConcurrent::run(&blockingPool(), [inbox, db] {
    freeCryptoStateAsThisThreadEnds();
    try {
      inbox->sweep(*db, SystemClock::instance());
    } catch (const std::exception&) {
    }
  });
  Q_UNUSED(sweeping);

  // Only frames that reached the worker count here; unreadable ones and those of another size have
  // their own counts. Six merged ids with five used give 1.
  const int64_t notUsed = int64_t(mergedIds.size()) - answer->used;
  co_return MergeResult{
      false, fileId,
      mergeResultText(*answer, explainedBefore, notUsed, beyond, otherSize, videos, unreadable, big)};
}

}  // namespace ombrel::bursts
