/*
 * Rewrites the tag lists of given files one after the other. Removal and rename differ only in the
 * patch they build; applyToFiles hands each write to a worker, waits for it, sorts its result into
 * the outcome and then reports progress.
 */
#include "features/tags/data/tag_actions.h"

#include <memory>

#include "core/async/worker.h"
#include "core_media/src/metadata_patch.h"

namespace ombrel {

// Arguments are taken by value, because the coroutine still needs them after it has suspended and
// the caller's own objects may be gone.
QCoro::Task<TagEditOutcome> TagActions::applyToFiles(std::vector<std::string> fileIds,
                                                     std::function<Json(const Json&)> patchOf,
                                                     Progress onProgress) {
  TagEditOutcome outcome;
  int64_t done = 0;
  for (const auto& fileId : fileIds) {
    // Shared, since the change is copied into the worker's function: the copy that runs there and
    // this coroutine must see the same Json.
    auto previous = std::make_shared<Json>();
    MetadataChange change = [previous, patchOf](const Json& metadata) -> std::optional<Json> {
      *previous = metadata.is_object() && metadata.contains("tags") ? metadata["tags"] : Json();
      return patchOf(metadata);
    };
    const MetadataWriteResult result =
        co_await onWorker([update = update_, fileId, change] { return update(fileId, change); });
    switch (result) {
      case MetadataWriteResult::written:
        // The tags noted just before the patch. A file that had none is entered with a null Json.
        outcome.before[fileId] = *previous;
        break;
      case MetadataWriteResult::unchanged:
        break;
      case MetadataWriteResult::tooNew:
        ++outcome.tooNew;
        break;
      case MetadataWriteResult::unavailable:
        ++outcome.unavailable;
        break;
    }
    // Counts files handled, not files written, so unchanged and unavailable ones move the progress
    // on too.
    ++done;
    if (onProgress) onProgress(done);
  }
  co_return outcome;
}

QCoro::Task<TagEditOutcome> TagActions::remove(TagCount tag, std::vector<std::string> fileIds,
                                               Progress onProgress) {
  return applyToFiles(
      std::move(fileIds),
      [name = tag.name](const Json& metadata) { return media::tagsPatch(metadata, {name}); },
      std::move(onProgress));
}

QCoro::Task<TagEditOutcome> TagActions::rename(TagCount tag, std::vector<std::string> fileIds,
                                               std::string newName, Progress onProgress) {
  return applyToFiles(
      std::move(fileIds),
      [name = tag.name, newName](const Json& metadata) {
        return media::tagsPatch(metadata, {name}, {newName});
      },
      std::move(onProgress));
}

}  // namespace ombrel
