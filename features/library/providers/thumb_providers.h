#pragma once

// The thumbnail cache of the running app and the two families screens read a file's thumbnail through:
// the cache first, the media fetcher on a miss, one shared lookup and fetch per file and kind.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "core/values/thumb_kind.h"
#include "features/library/thumbs/thumb_cache.h"

namespace ombrel {

// The folder the thumbnail cache keeps its `thumbs` folder in: "ombrel" in the temporary folder until the
// library wiring gives the app's cache folder.
extern const Provider<std::filesystem::path> cacheDirectoryProvider;
// The disk cache's byte limit: 1 GiB until the library wiring follows the settings.
extern const Provider<int64_t> cacheLimitProvider;
// Kept alive; made again only when the folder changes. A new limit is set on the same cache, which evicts
// at once when over it.
extern const Provider<std::shared_ptr<library::ThumbCache>> thumbCacheProvider;

// A file's thumbnail bytes, or null when it has none; a fetcher's error is the member's error. A member
// tells the media fetcher when it goes (nothing watches it any more).
extern const FutureProviderFamily<library::ThumbBytes, std::string> smallThumbProvider;
extern const FutureProviderFamily<library::ThumbBytes, std::string> largeThumbProvider;
FutureProvider<library::ThumbBytes> thumbProvider(const std::string& fileId, ThumbKind kind);

}  // namespace ombrel
