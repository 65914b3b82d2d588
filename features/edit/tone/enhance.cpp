/*
 * Switches Enhance on or off for one photo and runs it over many, reading and writing through an
 * EditLibrary. The toggle checks the photo, works out a tone, reads the photo again and saves. The
 * batch shares one run state among three loops and leaves the final decision on each photo to the
 * metadata write. What it wrote is kept as earlier and later values, which become a single undo
 * entry. The last part ties this to the provider container: where the tones come from, which
 * library is used and which toasts appear.
 */
#include "features/edit/tone/enhance.h"

#include <exception>

#include "core/async/image_pool.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/edit/model/editing_state.h"
#include "features/edit/pictures/preview_decode.h"
#include "features/edit/tone/auto_tone_of.h"
#include "features/edit/tone/enhance_inputs.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/originals/original_cache.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/wiring/library_wiring.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel::edit {

bool isEditableImage(const sync::db::FileDetails& details) {
  // rfind from position 0 only tests the beginning, so "image/jpeg" passes. An image that has a
  // duration is not editable, and the batch counts it with the videos.
  return details.mime.rfind("image/", 0) == 0 && !details.durationMs;
}

namespace {

constexpr const char* kTooNewPhoto = "A newer app version edited this photo. Update the app to change it.";

// The details when the photo can be edited here; else what the toggle says.
QCoro::Task<std::optional<sync::db::FileDetails>> enhanceReadEditable(EditLibrary& library,
                                                                      const std::string& fileId,
                                                                      EnhanceToggle& out) {
  auto details = co_await library.details(fileId);
  // The checks go from missing to wrong kind to too new, and the first that applies decides the
  // message.
  if (!details || details->pending) {
    out = {EnhanceToggle::pending, ""};
    co_return std::nullopt;
  }
  if (!isEditableImage(*details)) {
    out = {EnhanceToggle::notice, "Only photos can be enhanced."};
    co_return std::nullopt;
  }
  if (!details->metaWritable || details->editFromNewerVersion) {
    out = {EnhanceToggle::errorNotice, kTooNewPhoto};
    co_return std::nullopt;
  }
  co_return details;
}

QCoro::Task<EnhanceToggle> enhanceToggleBody(EditLibrary& library, const std::string& fileId,
                                             double strength) {
  EnhanceToggle out;
  auto first = co_await enhanceReadEditable(library, fileId, out);
  if (!first) co_return out;
  // Settled by the first read and kept to the end. If the edit changes while the tone is computed,
  // a press that began as "Enhance" does not turn into a removal.
  const bool removal = removesEnhancement(first->edit);
  // On removal this stays a default tone and no proposal is computed, so taking an enhancement off
  // works without a thumbnail.
  media::PhotoTone tone;
  if (!removal) {
    const auto full = co_await library.toneOf(fileId, first->iso);
    if (!full) co_return EnhanceToggle{EnhanceToggle::errorNotice, "This photo is not available yet."};
    // The full proposal is judged before it is scaled, so a low strength cannot make a photo look
    // as if it needed nothing.
    if (full->isDenoiseFree())
      co_return EnhanceToggle{EnhanceToggle::notice, "This photo needs no enhancing."};
    tone = full->scaled(enhanceStrengthOf(strength));
  }
  // A crop or turn saved while the tone was computed stays: the edit is built from this second read.
  auto second = co_await enhanceReadEditable(library, fileId, out);
  if (!second) co_return out;
  const auto edit = withEnhanceTone(second->edit, tone);
  // The turns come from the second read and are passed on unchanged, because the save takes them
  // together with the edit. The label tells the two directions apart.
  const bool saved = co_await library.saveEdit(fileId, edit, removal ? "Remove enhancement" : "Enhance",
                                               int(second->quarterTurns));
  co_return EnhanceToggle{saved ? EnhanceToggle::saved : EnhanceToggle::refused, ""};
}

}  // namespace

QCoro::Task<EnhanceToggle> enhancePhoto(std::shared_ptr<EditLibrary> library,
                                        std::shared_ptr<EnhancingSet> enhancing, std::string fileId,
                                        double strength) {
  // Returns before the try block on purpose: the mark in the set belongs to the run already under
  // way, and calling finish() here would clear it for that run.
  if (!enhancing->start(fileId)) co_return EnhanceToggle{EnhanceToggle::busy, ""};
  EnhanceToggle out;
  try {
    out = co_await enhanceToggleBody(*library, fileId, strength);
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "edit", "enhance failed", e.what());
    // The exception ends here as a message and goes no further, so finish() below is still reached
    // and the photo can be toggled again.
    out = {EnhanceToggle::errorNotice, storage::errorMessage(e, std::string("enhance the photo"))};
  }
  enhancing->finish(fileId);
  co_return out;
}

namespace {

// Held through a shared pointer by the three loops and by each photo's coroutine, so it lives as
// long as one of them is suspended.
struct EnhanceRunState {
  std::shared_ptr<EditLibrary> library;
  std::vector<std::string> ids;
  double strength = 1;
  size_t next = 0;
  std::shared_ptr<EnhanceProgress> progress;
  EnhanceBatch batch;
};

QCoro::Task<EnhanceOutcome> enhanceOneOfBatch(std::shared_ptr<EnhanceRunState> run, std::string fileId) {
  using O = EnhanceOutcome;
  const auto details = co_await run->library->details(fileId);
  if (!details || details->pending) co_return O::unavailable;
  if (!isEditableImage(*details)) co_return O::video;
  if (!details->metaWritable || details->editFromNewerVersion) co_return O::tooNew;
  // A tone set by hand is never replaced by the batch. The check stands before toneOf, so no
  // proposal is computed for a photo that will be left alone.
  if (media::hasManualTone(details->edit)) co_return O::handMade;
  const auto full = co_await run->library->toneOf(fileId, details->iso);
  if (!full) co_return O::unavailable;
  if (full->isDenoiseFree()) co_return O::same;
  const media::PhotoTone tone = full->scaled(run->strength);
  // The writer's change decides again on the metadata it holds, so another device's edit meanwhile counts.
  auto change = std::make_shared<EnhanceChange>();
  const MetadataWriteResult result =
      co_await run->library->update(fileId, [change, tone](const Json& metadata) -> std::optional<Json> {
        *change = enhanceChangeOf(metadata, tone);
        return change->patch;
      });
  switch (result) {
    case MetadataWriteResult::written:
      // Recorded only when something was written, so undo and redo touch just the photos this run
      // changed. The two lists stay in step, one entry in each for a photo.
      run->batch.before.emplace_back(fileId, change->before);
      run->batch.after.emplace_back(fileId, *change->patch);
      co_return O::written;
    case MetadataWriteResult::unchanged:
      // The change says why it left the photo alone, for example because the tone had been set by
      // hand meanwhile. Without a reason the photo already had these values.
      co_return change->leftAlone.value_or(O::same);
    case MetadataWriteResult::tooNew:
      co_return O::tooNew;
    case MetadataWriteResult::unavailable:
      co_return O::unavailable;
  }
  co_return O::failed;
}

QCoro::Task<> enhanceWorkerLoop(std::shared_ptr<EnhanceRunState> run) {
  // Stop is looked at between photos only. A photo already begun is finished and counted, so none
  // is left half done.
  while (!run->progress->stopped && run->next < run->ids.size()) {
    // The index is taken and moved on before the first await, so no two loops get the same photo.
    // With five ids the loops begin with 0, 1 and 2, and whichever is done first takes 3.
    const std::string fileId = run->ids[run->next++];
    // Starts as failed, so an exception leaves the photo counted as such and the loop goes on to
    // the next one.
    EnhanceOutcome outcome = EnhanceOutcome::failed;
    try {
      outcome = co_await enhanceOneOfBatch(run, fileId);
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "edit", "a photo was not enhanced", e.what());
    }
    run->batch.counts[outcome] += 1;
    // Failed and skipped photos count as finished too, or the progress would stop short of the
    // total.
    run->progress->finished += 1;
  }
}

}  // namespace

QCoro::Task<EnhanceBatch> runEnhanceBatch(std::shared_ptr<EditLibrary> library, std::vector<std::string> ids,
                                          double strength, std::shared_ptr<EnhanceProgress> progress) {
  auto run = std::make_shared<EnhanceRunState>();
  run->library = std::move(library);
  run->ids = std::move(ids);
  // Brought into range once here, so every photo in the run is scaled by the same value.
  run->strength = enhanceStrengthOf(strength);
  run->progress = progress;
  progress->total = int(run->ids.size());
  // A QCoro task starts when it is called, so all three loops are under way before the first
  // await. Awaiting them in turn only waits for the slowest and does not put them in sequence.
  auto a = enhanceWorkerLoop(run);
  auto b = enhanceWorkerLoop(run);
  auto c = enhanceWorkerLoop(run);
  co_await std::move(a);
  co_await std::move(b);
  co_await std::move(c);
  // Read after the loops have ended, so a Stop pressed during the last photos still shows in the
  // summary.
  run->batch.counts.stopped = progress->stopped;
  co_return std::move(run->batch);
}

QCoro::Task<> putEdits(std::shared_ptr<EditLibrary> library,
                       std::vector<std::pair<std::string, Json>> values) {
  for (const auto& entry : values) {
    // Each photo has its own try block, so one that cannot be written is logged and the rest are
    // still put back.
    try {
      const Json value = entry.second;
      // The stored metadata is ignored and the value is written as it is. Comparing with what is
      // stored is the task of enhanceUndoCheck, which has to come before this.
      co_await library->update(entry.first, [value](const Json&) -> std::optional<Json> { return value; });
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "edit", "an enhancement was not put back", e.what());
    }
  }
}

// The answer is the reason why the entry can no longer be applied, or empty when each photo still
// holds the expected edit.
QCoro::Task<std::optional<std::string>> enhanceUndoCheck(std::shared_ptr<EditLibrary> library,
                                                         std::vector<std::pair<std::string, Json>> expected) {
  size_t gone = 0;
  bool edited = false;
  for (const auto& [fileId, patch] : expected) {
    const auto stored = co_await library->storedMetadata(fileId);
    if (!stored) {
      ++gone;
      continue;
    }
    // A missing edit and a null edit are made the same here, so a photo without any edit matches a
    // patch that sets it to null.
    const Json now = stored->is_object() && stored->contains("edit") ? (*stored)["edit"] : Json(nullptr);
    const Json want = patch.is_object() && patch.contains("edit") ? patch["edit"] : Json(nullptr);
    if (compactJson(now) != compactJson(want)) edited = true;
  }
  // Deletions are reported before edits. Two of five photos gone gives "2 of 5 were deleted for
  // good.", while a run over a single photo has its own wording without numbers.
  if (gone > 0 && expected.size() == 1) co_return std::string("it was deleted for good.");
  if (gone > 0)
    co_return std::to_string(gone) + " of " + std::to_string(expected.size()) + " were deleted for good.";
  if (edited) co_return std::string("a photo was edited since.");
  co_return std::nullopt;
}

namespace {

// Which side of the entry the stored edits should match: the run's, or the earlier ones after an undo.
struct EnhanceUndoSides {
  std::vector<std::pair<std::string, Json>> before;
  std::vector<std::pair<std::string, Json>> after;
  bool undone = false;
};

QCoro::Task<> enhancePutSide(std::shared_ptr<EditLibrary> library, std::shared_ptr<EnhanceUndoSides> sides,
                             bool undo) {
  co_await putEdits(library, undo ? sides->before : sides->after);
  // Set after the writes, so the next check compares with the values that were just put back and
  // not with the ones they replaced.
  sides->undone = undo;
}

}  // namespace

QCoro::Task<> enhanceFiles(std::shared_ptr<EditLibrary> library, std::vector<std::string> ids,
                           double strength) {
  if (ids.empty()) co_return;
  auto progress = std::make_shared<EnhanceProgress>();
  progress->total = int(ids.size());
  // Both callbacks hold the progress themselves. Stop only raises the flag, and the loops see it
  // before they take their next photo.
  auto toast = ProgressToast::start([progress] { return progress->text(); },
                                    ToastAction{"Stop", [progress] { progress->stopped = true; }});
  EnhanceBatch batch;
  try {
    batch = co_await runEnhanceBatch(library, std::move(ids), strength, progress);
  } catch (...) {
    // The toast has to go on failure as well, or it would stay up for a run that no longer exists.
    // The exception then passes on to the caller.
    toast->dismiss();
    throw;
  }
  toast->dismiss();
  const std::string summary = enhanceSummary(batch.counts);
  const int written = batch.counts[EnhanceOutcome::written];
  // A stopped run that wrote some photos still offers undo for those. With nothing written there
  // is nothing to undo, and only the summary is shown.
  if (written > 0) {
    auto entry = std::make_shared<UndoEntry>();
    entry->label = "Enhance";
    entry->detail = enhanceSubject(written);
    auto sides = std::make_shared<EnhanceUndoSides>();
    sides->before = std::move(batch.before);
    sides->after = std::move(batch.after);
    entry->undo = [library, sides]() { return enhancePutSide(library, sides, true); };
    entry->redo = [library, sides]() { return enhancePutSide(library, sides, false); };
    // Nothing is written back over an edit made since, nor for photos deleted for good.
    entry->check = [library, sides]() {
      // After the run the stored edits should match the later values, and after an undo the
      // earlier ones. The flag picks the list, so the same check serves undo and redo.
      return enhanceUndoCheck(library, sides->undone ? sides->before : sides->after);
    };
    offerUndo(summary, entry);
  } else {
    showToast(summary, std::nullopt,
              enhanceSummaryIsError(batch.counts) ? ToastKind::error : ToastKind::info);
  }
}

QCoro::Task<std::optional<sync::db::FileDetails>> IndexEditLibrary::details(std::string fileId) {
  co_return co_await parts_.repository->fileDetails(std::move(fileId));
}

QCoro::Task<std::optional<media::PhotoTone>> IndexEditLibrary::toneOf(std::string fileId,
                                                                      std::optional<int64_t> iso) {
  // Without a tone source each photo answers "no tone", which the toggle reports as not available
  // yet.
  if (!parts_.tone) co_return std::nullopt;
  co_return co_await parts_.tone(std::move(fileId), iso);
}

QCoro::Task<MetadataWriteResult> IndexEditLibrary::update(std::string fileId, MetadataChange change) {
  // Copied to a local, so the worker's job holds the writer itself and not this object. The change
  // callback runs on that worker too, so it must not touch anything tied to the calling thread.
  auto writer = parts_.writer;
  co_return co_await onWorker([writer, fileId, change] { return writer->update(fileId, change); });
}

QCoro::Task<std::optional<Json>> IndexEditLibrary::storedMetadata(std::string fileId) {
  auto db = parts_.db;
  co_return co_await onWorker([db, fileId]() -> std::optional<Json> {
    auto row = sync::db::fileById(*db, fileId);
    // No row gives an empty optional, while a row without metadata gives an empty object.
    // enhanceUndoCheck relies on the difference to tell a deleted photo from one without an edit.
    if (!row) return std::nullopt;
    return sync::db::jsonMapOrEmpty(row->metaJson() ? *row->metaJson() : "{}");
  });
}

QCoro::Task<bool> IndexEditLibrary::saveEdit(std::string, std::optional<media::PhotoEdit>, std::string, int) {
  // This library cannot save through the file actions, so it answers as a refusal.
  // SavingEditLibrary below overrides it for the toggle, and the batch writes through update
  // instead.
  co_return false;
}

QCoro::Task<std::optional<media::PhotoTone>> thumbnailToneOf(ProviderContainer& container, std::string fileId,
                                                             std::optional<int64_t> iso) {
  const bool denoise = [&] {
    try {
      const auto& settings = container.read(appSettingsProvider);
      // Settings that are not loaded or cannot be read count as noise reduction off.
      return settings.hasData() && settings.value()->enhanceDenoise;
    } catch (...) {
      return false;
    }
  }();
  // The large thumbnail, else the small one; an error counts as none.
  library::ThumbBytes bytes;
  try {
    bytes = co_await container.future(largeThumbProvider(fileId));
  } catch (...) {
  }
  // An empty buffer counts as missing just like no buffer, so both lead on to the small thumbnail.
  if (!bytes || bytes->empty()) {
    try {
      bytes = co_await container.future(smallThumbProvider(fileId));
    } catch (...) {
    }
  }
  if (!bytes || bytes->empty()) co_return std::nullopt;
  auto picture = co_await onImageWorker("auto tone", [bytes] { return decodeForEnhance(*bytes); });
  if (!picture) co_return std::nullopt;
  // The cache and the database only add detail and faces to the proposal. If reading either
  // provider throws, its pointer stays null and the tone is still computed.
  std::shared_ptr<library::OriginalCache> originals;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    originals = container.read(originalCacheProvider);
  } catch (...) {
  }
  try {
    db = container.read(databaseProvider);
  } catch (...) {
  }
  auto detail = co_await detailCropOf(std::move(originals), fileId);
  auto faces = co_await enhanceFaceBoxes(std::move(db), fileId);
  media::PhotoTone tone = co_await autoToneOf(std::move(*picture), std::move(detail), std::move(faces), iso);
  // Cleared on the finished proposal, so the setting takes away the noise reduction and leaves the
  // other values as computed.
  if (!denoise) tone.denoise = 0;
  co_return tone;
}

const Provider<std::shared_ptr<EditLibrary>> editLibraryProvider(
    "editLibraryProvider", [](Ref& ref) -> std::shared_ptr<EditLibrary> {
      IndexEditParts parts;
      parts.repository = ref.watch(timelineRepositoryProvider);
      parts.writer = ref.watch(libraryMetadataWriterProvider);
      parts.db = ref.watch(databaseProvider);
      // A plain pointer kept inside the tone callback, so the library must not be asked for a tone
      // after its container is gone.
      ProviderContainer* container = &ref.container();
      parts.tone = [container](std::string fileId, std::optional<int64_t> iso) {
        return thumbnailToneOf(*container, std::move(fileId), iso);
      };
      return std::make_shared<IndexEditLibrary>(std::move(parts));
    });

namespace {

double storedEnhanceStrength(ProviderContainer& container) {
  try {
    const auto& settings = container.read(appSettingsProvider);
    // A stored strength of 0 or less is treated as not set and gives full strength, since
    // enhancing at 0 would do nothing.
    if (settings.hasData() && settings.value()->enhanceStrength > 0) return settings.value()->enhanceStrength;
  } catch (...) {
    // Settings not loaded: full strength.
  }
  return 1;
}

// The open library, its edits saved as the editor saves them: through the file actions, which push the
// undo entry.
class SavingEditLibrary final : public EditLibrary {
 public:
  SavingEditLibrary(std::shared_ptr<EditLibrary> library, std::shared_ptr<FileActions> actions)
      : library_(std::move(library)), actions_(std::move(actions)) {}
  QCoro::Task<std::optional<sync::db::FileDetails>> details(std::string fileId) override {
    return library_->details(std::move(fileId));
  }
  QCoro::Task<std::optional<media::PhotoTone>> toneOf(std::string fileId,
                                                      std::optional<int64_t> iso) override {
    return library_->toneOf(std::move(fileId), iso);
  }
  QCoro::Task<MetadataWriteResult> update(std::string fileId, MetadataChange change) override {
    return library_->update(std::move(fileId), std::move(change));
  }
  QCoro::Task<std::optional<Json>> storedMetadata(std::string fileId) override {
    return library_->storedMetadata(std::move(fileId));
  }
  QCoro::Task<bool> saveEdit(std::string fileId, std::optional<media::PhotoEdit> edit, std::string undoLabel,
                             int quarterTurns) override {
    return actions_->saveEdit(std::move(fileId), std::move(edit), std::move(undoLabel), quarterTurns);
  }

 private:
  std::shared_ptr<EditLibrary> library_;
  std::shared_ptr<FileActions> actions_;
};

}  // namespace

QCoro::Task<> togglePhotoEnhance(ProviderContainer& container, std::string fileId) {
  // One run per photo at a time, whichever screen started it.
  static const auto enhancing = std::make_shared<EnhancingSet>();
  std::shared_ptr<EditLibrary> library;
  try {
    library = std::make_shared<SavingEditLibrary>(container.read(editLibraryProvider),
                                                  container.read(fileActionsProvider));
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("enhance the photo")), std::nullopt,
              ToastKind::error);
    co_return;
  }
  const EnhanceToggle out = co_await enhancePhoto(std::move(library), enhancing, std::move(fileId),
                                                  storedEnhanceStrength(container));
  // Only the two notice kinds speak here. Busy, pending, saved and refused end without a toast
  // from this function.
  if (out.kind == EnhanceToggle::notice) showToast(out.message);
  if (out.kind == EnhanceToggle::errorNotice) showToast(out.message, std::nullopt, ToastKind::error);
}

QCoro::Task<> enhanceFiles(ProviderContainer& container, std::vector<std::string> ids) {
  if (ids.empty()) co_return;
  std::shared_ptr<EditLibrary> library;
  const double strength = storedEnhanceStrength(container);
  try {
    // Read inside the try block, because a provider that fails to build throws here, and the user
    // should get a message.
    library = container.read(editLibraryProvider);
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("enhance the photos")),
              std::nullopt, ToastKind::error);
    co_return;
  }
  co_await enhanceFiles(std::move(library), std::move(ids), strength);
}

}  // namespace ombrel::edit
