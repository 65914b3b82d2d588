#pragma once

// Content search: a typed description against the stored image vectors. The vectors live in the "clip
// index" thread, loaded from the index page by page and topped up after each change of ml_clip; the query
// goes through the model's text half. Everything here runs on the UI thread.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/shared_future.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/clip/index/clip_index_worker.h"
#include "features/clip/worker/clip_worker.h"

namespace ombrel {

using ClipTextOpener = std::function<QCoro::Task<std::shared_ptr<ClipEmbedder>>()>;

class ClipSearch : public std::enable_shared_from_this<ClipSearch> {
 public:
  // What a search did, for its tests and its log line.
  struct Trace {
    int embeds = 0;
    int clears = 0;
    std::vector<size_t> adds;
    bool indexStarted = false;
    std::string lastLine;
  };

  // Starts opening the text half at once and follows ml_clip.
  static std::shared_ptr<ClipSearch> create(std::shared_ptr<sync::db::LibraryDb> db, ClipTextOpener openText,
                                            unsigned topThreads = 4);
  ~ClipSearch();

  // File ids best first; empty for a query under 2 characters or after close; none when a newer search
  // took over or the search closed meanwhile. Failures of the text half or the index reach the caller.
  QCoro::Task<std::optional<std::vector<std::string>>> search(std::string text);
  // Closes the index and the text half; later searches give an empty list.
  QCoro::Task<void> close();

  const Trace& trace() const { return trace_; }
  // The text half has opened or failed to.
  bool textSettled() const { return text_.isDone(); }
  size_t indexedCount() const { return indexed_; }

 private:
  ClipSearch(std::shared_ptr<sync::db::LibraryDb> db, unsigned topThreads)
      : db_(std::move(db)), topThreads_(topThreads) {}
  QCoro::Task<std::optional<std::vector<std::string>>> run(std::string query, uint64_t generation,
                                                           SharedFuture<bool> previous);
  QCoro::Task<void> load();

  std::shared_ptr<sync::db::LibraryDb> db_;
  unsigned topThreads_;
  SharedFuture<std::shared_ptr<ClipEmbedder>> text_;
  sync::db::Subscription updates_;
  std::shared_ptr<clip::ClipIndexWorker> index_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool closed_ = false;
  bool dirty_ = true;
  size_t indexed_ = 0;
  int64_t lastRowId_ = 0;
  std::optional<int64_t> removalsSeen_;
  std::optional<double> minDot_;
  std::optional<std::string> lastQuery_;
  std::vector<float> lastVector_;
  SharedFuture<bool> lastRun_ = SharedFuture<bool>::ready(true);
  uint64_t generation_ = 0;
  Trace trace_;
};

}  // namespace ombrel
