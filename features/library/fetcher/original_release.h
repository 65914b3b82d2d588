#pragma once

// Letting go of an original from a screen. The last release may start the cache's sweep of decrypted
// files, and waits for the previous sweep's thread: work that stays off the UI thread.

#include <memory>
#include <string>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::library {

// Gives back one hold of `id` (`releaseOriginal`) on the blocking pool; returns at once.
void releaseOriginalOffUi(std::shared_ptr<MediaFetcher> fetcher, std::string id);

// Gives back, on the blocking pool, the waiting file's source that one successful `original()` of the
// pending fetcher opened; nothing for other fetchers. Returns at once.
void releaseOpenedFileOffUi(const std::shared_ptr<MediaFetcher>& fetcher, std::string id);

}  // namespace ombrel::library
