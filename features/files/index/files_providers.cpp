#include "features/files/index/files_providers.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/index/files_queries.h"

namespace ombrel::files {

namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;

// Queue changes come in bursts while uploads run: the waiting counts follow at most every two seconds.
constexpr auto kQueueGap = 2000ms;

// The two inputs of the index and what each gave last; an index goes out once both have spoken.
struct IndexMerge {
  // First, so the queries stop before the index may close.
  std::shared_ptr<sync::db::LibraryDb> db;
  std::optional<FilesIndexPtr> built;
  std::optional<std::vector<QueuedPlainFiles>> groups;
  StreamSink<FilesIndexPtr> sink;
  ThrottledQuery files;
  ThrottledQuery queue;

  void emit() {
    if (built && groups) sink.onValue((*built)->withQueued(*groups));
  }
  void fail(std::exception_ptr error) {
    if (sink.onError) sink.onError(error);
  }
};

}  // namespace

StreamHandle FilesIndexNotifier::open(Ref& ref, StreamSink<FilesIndexPtr> sink) {
  auto db = ref.watch(databaseProvider);
  auto edits = ref.watch(userEditsProvider);
  auto merge = std::make_shared<IndexMerge>();
  merge->sink = std::move(sink);
  merge->db = db;
  std::weak_ptr<IndexMerge> weak = merge;
  ThrottleOptions<FilesIndexPtr> fileOptions;
  fileOptions.edits = edits.get();
  fileOptions.clock = ref.read(throttleClockProvider);
  auto* raw = db.get();
  merge->files = throttledQuery<FilesIndexPtr>(
      *db, kFilesIndexTables,
      [raw](DbContext& context) {
        // A large list builds on a worker of its own, so the text is parsed off this thread too.
        return startFilesIndexBuild(loadPlainFilesIn(context), sync::db::fileFoldersIn(*raw, context)).get();
      },
      [weak](const FilesIndexPtr& index) {
        if (auto live = weak.lock()) {
          live->built = index;
          live->emit();
        }
      },
      [weak](std::exception_ptr error) {
        if (auto live = weak.lock()) live->fail(error);
      },
      fileOptions);
  ThrottleOptions<std::vector<QueuedPlainFiles>> queueOptions;
  queueOptions.minGap = [](const std::vector<QueuedPlainFiles>&) {
    return std::chrono::milliseconds(kQueueGap);
  };
  queueOptions.clock = fileOptions.clock;
  merge->queue = throttledQuery<std::vector<QueuedPlainFiles>>(
      *db, sync::db::kQueuedPlainFilesTables,
      [](DbContext& context) { return sync::db::queuedPlainFilesIn(context); },
      [weak](const std::vector<QueuedPlainFiles>& groups) {
        if (auto live = weak.lock()) {
          live->groups = groups;
          live->emit();
        }
      },
      [weak](std::exception_ptr error) {
        if (auto live = weak.lock()) live->fail(error);
      },
      queueOptions);
  return merge;
}

StreamHandle FilesWaitingNotifier::open(Ref& ref, StreamSink<WaitingPlainFiles> sink) {
  auto db = ref.watch(databaseProvider);
  auto ids = waitingIdsOf(key_);
  if (ids.empty() || !db) return justValue(WaitingPlainFiles{}, sink);
  ThrottleOptions<WaitingPlainFiles> options;
  options.minGap = [](const WaitingPlainFiles&) { return std::chrono::milliseconds(kQueueGap); };
  options.clock = ref.read(throttleClockProvider);
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<WaitingPlainFiles>(
      *db, sync::db::kQueuedPlainFilesTables,
      [ids = std::move(ids)](DbContext& context) { return loadWaitingPlainFilesIn(context, ids); },
      sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<FilesIndexNotifier> filesIndexProvider("filesIndexProvider");
const NotifierProviderFamily<FilesWaitingNotifier, std::string> filesWaitingProvider(
    "filesWaitingProvider",
    [](const std::string& key) { return std::make_unique<FilesWaitingNotifier>(key); }, Lifetime::keep);

}  // namespace ombrel::files
