#include "features/clip/index/clip_search.h"

#include <unicode/utf8.h>

#include <QCoreApplication>
#include <chrono>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_base/src/decimal_text.h"
#include "core_sync/src/db/clip_queries.h"
#include "features/clip/index/clip_match.h"

namespace ombrel {
namespace {

constexpr size_t kClipTopRows = 1200;

const ScopedLog& clipSearchLog() {
  static const ScopedLog log("clip");
  return log;
}

std::string clipQueryTrimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  size_t start = text.find_first_not_of(space);
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(space);
  return text.substr(start, end - start + 1);
}

size_t clipQueryCodePoints(const std::string& text) {
  size_t count = 0;
  int32_t i = 0, length = int32_t(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    ++count;
  }
  return count;
}

// Runs `deliver` on the UI thread while `alive` holds.
void clipOnUi(const std::shared_ptr<bool>& alive, std::function<void()> deliver) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alive, deliver = std::move(deliver)] {
        if (*alive) deliver();
      },
      Qt::QueuedConnection);
}

SharedFuture<bool> clipIndexDone(const std::shared_ptr<bool>& alive,
                                 const std::function<void(clip::ClipIndexWorker::Done)>& send) {
  SharedFuture<bool> done;
  send([alive, done](std::exception_ptr error) mutable {
    clipOnUi(alive, [done, error]() mutable {
      if (error)
        done.fail(error);
      else
        done.complete(true);
    });
  });
  return done;
}

std::string clipThreeDecimals(double value) {
  return fixedDecimals(value, 3);
}

}  // namespace

std::shared_ptr<ClipSearch> ClipSearch::create(std::shared_ptr<sync::db::LibraryDb> db,
                                               ClipTextOpener openText, unsigned topThreads) {
  std::shared_ptr<ClipSearch> search(new ClipSearch(std::move(db), topThreads));
  // The text half opens once; a failure stays and is given to every search.
  [](SharedFuture<std::shared_ptr<ClipEmbedder>> into, ClipTextOpener open) -> QCoro::Task<> {
    try {
      into.complete(co_await open());
    } catch (...) {
      into.fail(std::current_exception());
    }
  }(search->text_, std::move(openText));
  std::weak_ptr<ClipSearch> weak = search;
  auto alive = search->alive_;
  search->updates_ = search->db_->database().watch<bool>(
      {"ml_clip"}, [](sync::db::DbContext&) { return true; },
      [weak, alive](const bool&) {
        clipOnUi(alive, [weak] {
          if (auto self = weak.lock()) self->dirty_ = true;
        });
      });
  return search;
}

ClipSearch::~ClipSearch() {
  *alive_ = false;
  if (index_) index_->close();
  // The thread ends on its own once closed; it is joined off the UI thread.
  if (auto index = std::move(index_)) {
    (void)onWorker([index] {
      index->join();
      return true;
    });
  }
}

QCoro::Task<std::optional<std::vector<std::string>>> ClipSearch::search(std::string text) {
  std::string query = clipQueryTrimmed(text);
  if (closed_ || clipQueryCodePoints(query) < 2) co_return std::vector<std::string>{};
  uint64_t generation = ++generation_;
  // Searches run one after another: each waits for the run before it.
  SharedFuture<bool> previous = lastRun_;
  lastRun_ = SharedFuture<bool>();
  SharedFuture<bool> mine = lastRun_;
  auto self = shared_from_this();
  try {
    auto result = co_await run(std::move(query), generation, previous);
    mine.complete(true);
    co_return result;
  } catch (...) {
    mine.complete(true);
    throw;
  }
}

QCoro::Task<std::optional<std::vector<std::string>>> ClipSearch::run(std::string query, uint64_t generation,
                                                                     SharedFuture<bool> previous) {
  co_await previous;
  if (generation != generation_ || closed_) co_return std::nullopt;
  auto started = std::chrono::steady_clock::now();
  std::vector<float> vector;
  if (lastQuery_ == query) {
    vector = lastVector_;
  } else {
    auto text = co_await text_;
    vector = co_await text->embedText(query);
    ++trace_.embeds;
    lastQuery_ = query;
    lastVector_ = vector;
  }
  if (generation != generation_ || closed_) co_return std::nullopt;
  co_await load();
  if (closed_ || !index_) co_return std::nullopt;
  if (!minDot_) minDot_ = clip::clipMinDot(clip::kClipMinProbability);

  SharedFuture<clip::ClipTop> answer;
  index_->top(vector, kClipTopRows, *minDot_,
              [alive = alive_, answer](clip::ClipTop top, std::exception_ptr error) {
                clipOnUi(alive, [answer, top = std::move(top), error]() mutable {
                  if (error)
                    answer.fail(error);
                  else
                    answer.complete(std::move(top));
                });
              });
  clip::ClipTop top = co_await answer;
  std::vector<std::string> ids;
  for (size_t i = 0; i < top.ids.size(); ++i)
    if (clip::clipMatch(top.dots[i]) >= clip::kClipMinProbability) ids.push_back(top.ids[i]);
  double best = top.dots.empty() ? 0.0 : clip::clipMatch(top.dots[0]);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  trace_.lastLine = "content search: " + std::to_string(ids.size()) + " of " + std::to_string(indexed_) +
                    " at " + clipThreeDecimals(clip::kClipMinProbability) + ", best " +
                    clipThreeDecimals(best) + ", " + std::to_string(ms.count()) + " ms";
  clipSearchLog().d(trace_.lastLine);
  if (closed_) co_return std::nullopt;
  co_return ids;
}

QCoro::Task<void> ClipSearch::load() {
  if (!index_) {
    index_ = std::make_shared<clip::ClipIndexWorker>(sync::db::kClipDims, topThreads_);
    trace_.indexStarted = true;
  }
  if (!dirty_) co_return;
  dirty_ = false;
  auto db = db_;
  auto mark = co_await onWorker([db] { return sync::db::clipIndexMark(*db); });
  if (closed_) co_return;
  auto index = index_;
  if (mark.removals != removalsSeen_ || mark.count < int64_t(indexed_)) {
    size_t rows = size_t(std::max<int64_t>(0, mark.count));
    co_await clipIndexDone(alive_, [&](auto done) { index->clear(rows, std::move(done)); });
    ++trace_.clears;
    indexed_ = 0;
    lastRowId_ = 0;
    removalsSeen_ = mark.removals;
  }
  while (lastRowId_ < mark.top && !closed_) {
    int64_t after = lastRowId_;
    auto page = co_await onWorker([db, after] { return sync::db::clipVectorPage(*db, after); });
    if (closed_ || page.read == 0) break;
    lastRowId_ = page.lastRowId;
    size_t packed = page.ids.size();
    if (packed > 0) {
      co_await clipIndexDone(alive_, [&](auto done) {
        index->add(std::move(page.ids), std::move(page.block), std::move(page.scales), std::move(done));
      });
      indexed_ += packed;
      trace_.adds.push_back(packed);
    }
    if (page.read < sync::db::kClipPageRows) break;
  }
}

QCoro::Task<void> ClipSearch::close() {
  if (closed_) co_return;
  closed_ = true;
  ++generation_;
  updates_.cancel();
  auto self = shared_from_this();
  if (auto index = std::move(index_)) {
    index->close();
    co_await onWorker([index] {
      index->join();
      return true;
    });
  }
  try {
    auto text = co_await text_;
    if (text) co_await text->close();
  } catch (...) {
    clipSearchLog().d("the text half did not close: " + LogError::of(std::current_exception()).typeName);
  }
}

}  // namespace ombrel
