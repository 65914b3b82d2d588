#pragma once

// The upload review's step of the unlock start-up: the one-time record of content deleted before the
// record existed, the re-check of rows that wait for a decision, and, while uploads are paused, a drain
// that lets the pipeline check rows flagged for review.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "core/session/session_states.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"

#include "core/container/provider_container.h"

namespace ombrel {

// Set once the backfill has run in this library on this device.
inline constexpr const char* kDeletedContentBackfilled = "deletedContent.backfilled";

// Whether a stored content hash has the form the pipeline writes: 64 hex digits.
bool isContentHashText(std::string_view text);

// Records the deleted photos' content as deleted content, once: nothing while `keys` is null (locked)
// or the flag is set. Gives the number of deleted contents found (recorded before or now), or none when it
// did not run.
// Blocks: call it off the UI thread.
std::optional<int64_t> backfillDeletedContent(sync::db::LibraryDb& db, const crypto::LibraryKeys* keys,
                                              sync::OpWriter& writer);

// What the step works with: the open index, the keys (null while locked), the writer (needed with keys)
// and a way to start a drain of the upload worker.
struct ReviewStartParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  KeysPtr keys;
  std::shared_ptr<sync::OpWriter> writer;
  std::function<std::shared_future<void>()> drain;
};
QCoro::Task<> prepareUploadReview(ReviewStartParts parts);

// How many of these steps have ended in this process, whichever way: what waits for the unlock's start-up
// to have settled the review (a test that then changes the rows) reads it.
int64_t uploadReviewStepsDone();

// The whole step on the unlocked session's services. Never throws: a closed index ends it quietly, any
// other error is logged.
QCoro::Task<> prepareUploadReview(ProviderContainer& container);

}  // namespace ombrel
