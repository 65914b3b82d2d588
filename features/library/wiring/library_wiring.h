#pragma once

// How start-up binds the timeline's contracts to the library; kept apart from the timeline and upload

#include <memory>
#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

class TimelineRepository;
class DbFileActions;
class LibraryMetadataWriter;
namespace library {
class OriginalCache;
class S3MediaFetcher;
class ThumbCache;
class ThumbPackMap;
class FileHandOut;
}  // namespace library
class ChannelRegistry;
struct LibraryParts;

// The unlocked library's parts, for services built over them; LibraryLocked while it is locked.
LibraryParts unlockedLibraryParts(Ref& ref);

// The index's own lists, without the waiting uploads; rebuilt with the index, the drain's pace and the
// person's edits.
extern const Provider<std::shared_ptr<TimelineRepository>> databaseTimelineRepositoryProvider;

// Decrypted originals under the application's cache folder, 2 GiB at most.
extern const Provider<std::shared_ptr<library::OriginalCache>> originalCacheProvider;
// The media fetcher over the library's store, without the waiting uploads.
extern const Provider<std::shared_ptr<library::S3MediaFetcher>> s3MediaFetcherProvider;
// The one writer of stored files' metadata while the library is unlocked: the file actions' and the folder
// scans' date passes.
extern const Provider<std::shared_ptr<LibraryMetadataWriter>> libraryMetadataWriterProvider;
// The file actions over the bound index, the unlocked keys and the home store; also the trash purge the
// sync service runs.
extern const Provider<std::shared_ptr<DbFileActions>> dbFileActionsProvider;

// Export and opening in another app; without the host's channels (tests, start-up without a host) they do
// nothing.
extern const Provider<std::shared_ptr<library::FileHandOut>> fileHandOutProvider;
// The hand-out over the host's portal folder chooser, open_elsewhere channel and the app's dialogs, and
// the drag out over its drag_out channel.
std::vector<ProviderOverride> handOutRootOverrides(ChannelRegistry* channels);

// The overrides start-up hands the container: the timeline repository (the index's lists with the
// waiting uploads merged in), the media fetcher (waiting uploads from their local source), the file actions
// (leaving out waiting files) and the trash purge, the pending index the grids mark waiting files with and
// the share done of each upload under way, the thumbnail cache's folder (the app's cache folder) and limit
// (the settings'), and the library's stored size.
std::vector<ProviderOverride> libraryOverrides();

}  // namespace ombrel
