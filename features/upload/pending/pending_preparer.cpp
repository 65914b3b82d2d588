/*
 * Reads queued files ahead of their upload and records their facts in the index. A watch on the
 * highest row id posts to loop_, where kick starts a drain on drains_ or notes that another is
 * needed. The drain takes unprepared rows batch by batch, spreads each batch over worker threads
 * and writes the results together. The running_, again_, drainDone_ and lastQueueId_ fields are
 * touched on loop_ alone and so need no lock, while outstanding_ counts work from before it is
 * posted until it is finished.
 */
#include "features/upload/pending/pending_preparer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core_base/src/log.h"
#include "core_media/src/image_header.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pending/pending_queries.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel {
namespace {

using sync::db::isIndexClosed;

constexpr const char* kPrepareLogScope = "upload.prepare";

void runClose(const OpenedSource& opened) {
  if (opened.close) opened.close();
}

}  // namespace

// 1 gives 2, 3 stays 3 and 16 gives 4; an unknown count of 0 also gives 2.
int prepareParallelism(unsigned processors) {
  return std::clamp(static_cast<int>(processors), 2, 4);
}

std::string sniffMimeType(const std::string& path) {
  std::error_code error;
  // The overload with an error code reports a bad path as false instead of throwing.
  if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
    Bytes header(32);
    std::ifstream in(path, std::ios::binary);
    if (in) {
      in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
      // Cut to what was read, so a 10-byte file is judged by 10 bytes and not by trailing zeros.
      header.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    } else {
      header.clear();
    }
    return media::mimeTypeFor(ByteView(header), path);
  }
  return media::mimeTypeFor(std::nullopt, path);
}

OpenedSource openSourceForPreview(UploadSource& source, const UploadQueueRow& row) {
  if (auto* preview = dynamic_cast<PreviewOpenSource*>(&source)) return preview->openForPreview(row);
  return source.open(row);
}

// The layers go on in order, each applied to the result of the one before: extractor, sidecar,
// overlay. The queued display name takes precedence over the opened source's name.
media::MediaMetadata readUploadMetadata(const media::MetadataExtractor& extractor, const UploadQueueRow& row,
                                        const OpenedSource& opened) {
  media::ExtractInput input;
  input.mtimeMs = opened.modifiedMs;
  input.fileName = row.displayName().empty() ? opened.name : row.displayName();
  input.path = opened.path;
  input.mimeHint = opened.mimeHint;
  auto metadata = extractor.extract(input);
  if (row.sourceKind() == source_kind::macosFile) {
    if (auto sidecar = findSidecar(opened.path))
      if (auto data = readSidecar(*sidecar)) metadata = applySidecarData(*data, metadata);
  }
  if (opened.overlay) metadata = applySourceOverlay(*opened.overlay, metadata);
  return metadata;
}

// With 0 processors the machine is asked; that answer may be 0 too, and prepareParallelism then
// gives 2.
PendingPreparer::PendingPreparer(std::shared_ptr<sync::db::LibraryDb> db,
                                 std::shared_ptr<UploadSourceRegistry> sources, Clock& clock,
                                 unsigned processors)
    : db_(std::move(db)),
      sources_(std::move(sources)),
      clock_(clock),
      parallel_(prepareParallelism(processors ? processors : std::thread::hardware_concurrency())),
      extractor_(clock) {}

PendingPreparer::~PendingPreparer() {
  stop(std::chrono::milliseconds(0));
  // The drains stop before the loop, because a finishing drain still posts its bookkeeping there.
  drains_.stop();
  loop_.stop();
}

void PendingPreparer::start() {
  // The exchange lets just the first of several calls through, even from different threads.
  if (stopped_ || started_.exchange(true)) return;
  // Row ids only grow, so a larger highest id means a row was inserted.
  sync::db::Subscription inserts;
  try {
    inserts = db_->database().watch<int64_t>(
        sync::db::TableSet{"upload_queue"},
        [](sync::db::DbContext& context) {
          auto rows = context.select("SELECT COALESCE(MAX(id), 0) AS m FROM upload_queue");
          return rows.empty() ? int64_t(0) : sync::db::convertInteger(rows.front()["m"], "m");
        },
        [this, guard = insertGuard_](const int64_t& highest) {
          // The stream may still deliver while stop runs; the guard keeps it off a stopped preparer.
          std::lock_guard lock(guard->mutex);
          // The lock is held through the post, so stop can't clear live in the middle of a
          // delivery. The guard is shared with the callback and can outlive the preparer.
          if (!guard->live) return;
          // Counted before posting, so idle doesn't turn true while the task waits; taken back if
          // the loop refuses it.
          ++outstanding_;
          if (!loop_.post([this, highest] {
                // The first value just sets the baseline: from -1, a 7 starts nothing, a later 9
                // does, and a drop to 8 after a deletion doesn't. Rows already queued are covered
                // by the kick at the end of start.
                bool inserted = lastQueueId_ >= 0 && highest > lastQueueId_;
                lastQueueId_ = std::max(lastQueueId_, highest);
                if (inserted) kick();
                --outstanding_;
              }))
            --outstanding_;
        });
  } catch (...) {
    // A closed index: the drain below ends quietly on it too.
    auto error = std::current_exception();
    if (!isIndexClosed(error))
      logMessage(LogLevel::warning, kPrepareLogScope, "reading queued files stopped", exceptionType(error));
  }
  {
    std::lock_guard lock(insertsMutex_);
    inserts_ = std::move(inserts);
  }
  ++outstanding_;
  loop_.post([this] {
    try {
      // Comes before the kick, so the first drain can pick the reset rows up again. If it fails,
      // the drain still runs.
      sync::db::resetUnreadPrepared(*db_);
    } catch (...) {
      auto error = std::current_exception();
      if (!isIndexClosed(error))
        logMessage(LogLevel::warning, kPrepareLogScope, "resetting unread rows failed", exceptionType(error));
    }
    kick();
    --outstanding_;
  });
}

void PendingPreparer::stop(std::chrono::milliseconds wait) {
  stopped_ = true;
  // Wakes a drain that is pausing between batches.
  stopToken_.cancel();
  {
    std::lock_guard lock(insertsMutex_);
    inserts_.cancel();
  }
  {
    std::lock_guard lock(insertGuard_->mutex);
    insertGuard_->live = false;
  }
  if (wait.count() <= 0) return;
  std::promise<std::optional<CancelToken>> running;
  auto future = running.get_future();
  // The token is read on the loop that owns it. Capturing locals by reference works because the
  // get below blocks until the task has run.
  if (!loop_.post([&] { running.set_value(drainDone_); })) return;
  // The drain cancels this token when it ends, which cuts the sleep short; otherwise the wait runs
  // out.
  if (auto done = future.get()) clock_.sleepFor(wait, &*done);
}

// Must run on loop_. However many kicks arrive during a drain, they fold into one further drain,
// which finds the rows the running one may have passed.
void PendingPreparer::kick() {
  if (stopped_) return;
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  ++outstanding_;
  CancelToken done;
  drainDone_ = done;
  drains_.post([this, done] {
    drain();
    done.cancel();
    loop_.post([this] {
      running_ = false;
      drainDone_.reset();
      if (again_) {
        again_ = false;
        // Runs before the count goes down below, so idle stays false between two drains that
        // follow each other.
        kick();
      }
      --outstanding_;
    });
  });
}

void PendingPreparer::drain() {
  ++drainsRun_;
  const int64_t startMs = clock_.nowMs();
  int64_t lastId = 0;
  int64_t count = 0;
  try {
    while (!stopped_) {
      auto rows = sync::db::unpreparedQueueRows(*db_, lastId);
      if (rows.empty()) break;
      // Moves past the whole batch, including rows that gave no result, so a row without a source
      // can't keep the drain going round. This relies on the last row having the highest id.
      lastId = rows.back().id();
      auto prepared = prepareBatch(rows);
      // A batch cut short by stop still has its finished rows recorded.
      if (stopped_ && prepared.empty()) break;
      sync::db::recordPreparedUploads(*db_, prepared, clock_.nowMs());
      count += static_cast<int64_t>(prepared.size());
      clock_.sleepFor(kPrepareBatchPause, &stopToken_);
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!isIndexClosed(error))
      logMessage(LogLevel::warning, kPrepareLogScope, "reading queued files stopped", exceptionType(error));
  }
  if (count > 0)
    logMessage(LogLevel::info, kPrepareLogScope,
               "read " + std::to_string(count) + " queued files in " +
                   std::to_string(clock_.nowMs() - startMs) + " ms");
}

// Workers draw the next index from a shared counter, so a slow file holds up one worker and not a
// fixed share of the batch. Results come in order of completion; each carries its row id.
std::vector<PreparedUpload> PendingPreparer::prepareBatch(const std::vector<UploadQueueRow>& rows) {
  std::atomic<size_t> cursor{0};
  std::mutex mutex;
  std::vector<PreparedUpload> prepared;
  auto work = [&] {
    while (!stopped_) {
      // The counter runs past the end: with 5 rows and 4 workers, indexes 0 to 4 are handed out
      // and each worker then draws a larger one and returns.
      size_t next = cursor++;
      if (next >= rows.size()) return;
      if (auto item = prepareRow(rows[next])) {
        std::lock_guard lock(mutex);
        prepared.push_back(std::move(*item));
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < parallel_; ++i)
    workers.emplace_back(work);
  // The workers use this function's locals by reference, so all must be joined before it returns.
  for (auto& worker : workers)
    worker.join();
  return prepared;
}

std::optional<PreparedUpload> PendingPreparer::prepareRow(const UploadQueueRow& row) {
  auto source = sources_->lookup(row.sourceKind());
  if (!source) return std::nullopt;
  // Plain files aren't opened at all: they are recorded as hidden, with the time they were queued
  // as the capture time.
  if (dynamic_cast<PlainFileSource*>(source.get())) {
    PreparedUpload item;
    item.rowId = row.id();
    item.fileId = newUuid();
    item.captureMs = row.createdMs();
    item.mediaKind = "file";
    item.previewHidden = true;
    return item;
  }
  // Failures in here end in the fallback. An exception that left a worker thread would end the
  // whole process.
  try {
    if (auto* assets = dynamic_cast<AssetPreviewSource*>(source.get())) {
      // These sources give the facts directly, so nothing is opened and nothing needs closing.
      auto facts = assets->previewFacts(row);
      if (!facts) return unreadFallback(row);
      PreparedUpload item;
      item.rowId = row.id();
      item.fileId = newUuid();
      item.captureMs = facts->captureMs;
      item.tzOffsetMin = facts->tzOffsetMin;
      item.width = facts->width;
      item.height = facts->height;
      item.mediaKind = facts->kind;
      item.durationMs = facts->durationMs;
      item.mime = facts->mime;
      item.previewHidden = facts->previewHidden;
      return item;
    }
    auto opened = openSourceForPreview(*source, row);
    try {
      auto item = fromMetadata(row, opened);
      runClose(opened);
      return item;
    } catch (...) {
      // The source is closed before the error goes on to the outer handler, which logs it and
      // falls back.
      runClose(opened);
      throw;
    }
  } catch (...) {
    logMessage(LogLevel::fine, kPrepareLogScope,
               "a queued file could not be read: " + exceptionType(std::current_exception()));
    return unreadFallback(row);
  }
}

PreparedUpload PendingPreparer::fromMetadata(const UploadQueueRow& row, const OpenedSource& opened) {
  auto metadata = readUploadMetadata(extractor_, row, opened);
  int64_t width = metadata.width();
  int64_t height = metadata.height();
  // If either side is missing, both are taken from the image header, so the pair comes from one
  // reading. Videos keep what the extractor gave; an unreadable header gives 0 by 0.
  if ((width < 1 || height < 1) && metadata.kind() != media::MediaKind::video) {
    auto size = media::readPixelSize(opened.path);
    width = size ? size->width : 0;
    height = size ? size->height : 0;
  }
  PreparedUpload item;
  item.rowId = row.id();
  item.fileId = newUuid();
  item.captureMs = metadata.captureMs();
  item.tzOffsetMin = metadata.tzOffsetMin();
  item.width = width;
  item.height = height;
  item.mediaKind = std::string(media::mediaKindName(metadata.kind()));
  item.durationMs = metadata.durationMs();
  item.mime = metadata.mime();
  item.captureSource = std::string(media::captureSourceName(metadata.captureSource()));
  item.previewHidden = metadata.ext().is_object() && metadata.ext().contains("pairRole");
  return item;
}

// Builds an entry from the row alone, with the source id standing in for an empty name and the
// queueing time for a missing capture time. Width and height aren't set.
PreparedUpload PendingPreparer::unreadFallback(const UploadQueueRow& row) {
  const std::string& name = row.displayName().empty() ? row.sourceId() : row.displayName();
  PreparedUpload item;
  item.rowId = row.id();
  item.fileId = newUuid();
  item.captureMs = row.captureMs() ? *row.captureMs() : row.createdMs();
  item.tzOffsetMin = row.tzOffsetMin();
  item.mediaKind = std::string(media::mediaKindName(media::mediaKindOf(sniffMimeType(name))));
  // Tells these entries from ones that were really read.
  item.captureSource = "unread";
  return item;
}

}  // namespace ombrel
