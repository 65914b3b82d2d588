/*
 * Builds the merge from the unlocked library's parts and hands it a progress holder that lives in
 * a provider of its own, apart from any one merge object.
 */
#include "features/duplicates/merge/near_merge_providers.h"

#include "features/library/wiring/library_wiring.h"

namespace ombrel::duplicates {

const Provider<std::shared_ptr<NearBatchProgressHolder>> nearBatchProgressProvider(
    "nearBatchProgressProvider", [](Ref&) { return std::make_shared<NearBatchProgressHolder>(); },
    Lifetime::keep);

const Provider<std::shared_ptr<NearMerge>> nearMergeProvider("nearMergeProvider", [](Ref& ref) {
  LibraryParts library = unlockedLibraryParts(ref);
  NearMergeParts parts;
  parts.db = library.db;
  parts.opWriter = library.opWriter;
  parts.crypto = library.crypto;
  // Shared with the file actions, so edits of one file never overlap.
  parts.metadata = ref.watch(libraryMetadataWriterProvider);
  // Left null, each merge would get a fresh holder, and claim() could not see a batch started
  // through another instance.
  parts.progress = ref.watch(nearBatchProgressProvider);
  return std::make_shared<NearMerge>(std::move(parts));
});

}  // namespace ombrel::duplicates
