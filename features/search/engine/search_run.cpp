#include "features/search/engine/search_run.h"

#include <algorithm>

#include "core/container/shared_future.h"
#include "core/log/log.h"
#include "features/timeline/model/first_page.h"

namespace ombrel {
namespace {

using ContentOutcome = std::optional<std::vector<std::string>>;

const ScopedLog& searchLog() {
  static const ScopedLog log("search");
  return log;
}

void warnOf(const char* what, std::exception_ptr error) {
  searchLog().w(what + LogError::of(error).typeName);
}

// Starts the content search at once and keeps its outcome, so that a failure is seen by whoever waits
// for it, or by the run's end when nobody does.
SharedFuture<ContentOutcome> startContentSearch(std::shared_ptr<ContentSearch> content, std::string text) {
  SharedFuture<ContentOutcome> outcome;
  [](std::shared_ptr<ContentSearch> content, std::string text,
     SharedFuture<ContentOutcome> outcome) -> QCoro::Task<> {
    try {
      outcome.complete(co_await content->search(std::move(text)));
    } catch (...) {
      outcome.fail(std::current_exception());
    }
  }(std::move(content), std::move(text), outcome);
  return outcome;
}

}  // namespace

SearchRunner::SearchRunner(std::shared_ptr<SearchSource> source, UiTimers& timers,
                           std::function<void()> changed)
    : source_(std::move(source)), timers_(timers), changed_(std::move(changed)) {}

SearchRunner::~SearchRunner() {
  *alive_ = false;
}

void SearchRunner::update(const std::function<void(SearchState&)>& change) {
  change(state_);
  if (changed_) changed_();
}

void SearchRunner::setResultIds(SearchIds ids, std::shared_ptr<ListedRows> rows) {
  state_.pageIds.reset();
  state_.pageRows.reset();
  if (!ids) ids = std::make_shared<const FileIds>();
  // An unchanged list keeps the grid's stream, which reads its rows itself: the new ones are dropped.
  if (ids->sameIdsAs(*state_.resultIds)) return;
  state_.resultIds = std::move(ids);
  state_.resultRows = std::move(rows);
}

void SearchRunner::stopSlowTimer() {
  slowTimer_.reset();
}

void SearchRunner::showFirstPage(SearchRows page) {
  if (!page.ids) return;
  // The head of the list shown already: most likely the same list, which keeps its grid and place.
  const auto& shown = *state_.resultIds;
  const auto& ids = *page.ids;
  if (shown.size() >= ids.size() && std::equal(ids.begin(), ids.end(), shown.begin())) return;
  update([&](SearchState& state) {
    state.pageIds = isFirstPage(page.ids) ? std::move(page.ids) : firstPageOf(ids);
    state.pageRows = std::move(page.rows);
  });
}

void SearchRunner::onTextChanged(const std::string& text) {
  if (text == state_.filters.text) return;
  state_.filters = state_.filters.copyWith({.text = text});
  typingTimer_.reset();
  if (state_.filters.isEmpty()) {
    runNow();
    return;
  }
  // A fired timer keeps its handle until the next keystroke: it is never destroyed from its own call.
  typingTimer_ = timers_.start(kTypingPause, [this] { run(); });
}

void SearchRunner::applyFilters(SearchFilters filters) {
  typingTimer_.reset();
  update([&](SearchState& state) { state.filters = std::move(filters); });
  runNow();
}

void SearchRunner::runNow() {
  typingTimer_.reset();
  run();
}

QCoro::Task<> SearchRunner::run() {
  const uint64_t g = ++generation_;
  auto alive = alive_;
  auto current = [this, alive, g] { return *alive && generation_ == g; };
  stopSlowTimer();
  const SearchFilters filters = state_.filters;
  // Without a library there is nothing to search: the screen shows no results.
  if (filters.isEmpty() || !source_) {
    update([&](SearchState& state) {
      setResultIds({});
      state.textHits.clear();
      state.contentResults.clear();
      state.contentMatches.clear();
      state.busy = state.slow = state.failed = false;
    });
    co_return;
  }
  update([](SearchState& state) {
    state.busy = true;
    state.failed = false;
  });
  slowTimer_ = timers_.start(kSlowAfter, [this] {
    if (state_.busy) update([](SearchState& state) { state.slow = true; });
  });

  std::optional<SharedFuture<ContentOutcome>> content;
  if (!filters.terms().empty() && content_) content = startContentSearch(content_, filters.text);
  // A run that ends before waiting for its content search still hears of its failure, once.
  auto observeAbandoned = [](const SharedFuture<ContentOutcome>& outcome) {
    outcome.onDone([outcome] {
      if (outcome.hasError()) warnOf("content search failed: ", outcome.error());
    });
  };

  auto source = source_;
  std::unordered_set<std::string> resultSet;
  try {
    PlaceBoxesFor boxesFor;
    try {
      boxesFor = co_await source->placeBoxes();
    } catch (...) {
      boxesFor = {};
    }
    // A page that arrives once the whole list is in, or for a run overtaken meanwhile, is dropped.
    auto wholeIn = std::make_shared<bool>(false);
    SearchPageSink onFirstPage = [this, current, wholeIn](SearchRows page) {
      if (!*wholeIn && current()) showFirstPage(std::move(page));
    };
    SearchGrid grid = co_await source->grid(filters, boxesFor, std::move(onFirstPage));
    *wholeIn = true;
    if (!current()) {
      if (content) observeAbandoned(*content);
      co_return;
    }
    // Only a content search, or matches of an earlier one, ask which files the grid holds: a filter-only
    // search of the whole library does not hash its 900,000 ids on this thread.
    if (grid.ids && (content || !state_.contentMatches.empty()))
      for (const auto id : *grid.ids)
        resultSet.emplace(id);
    const bool waiting = content.has_value();
    update([&](SearchState& state) {
      setResultIds(std::move(grid.ids), std::move(grid.rows));
      state.textHits = std::move(grid.textHits);
      state.contentResults.clear();
      std::erase_if(state.contentMatches, [&](const std::string& id) { return resultSet.count(id) > 0; });
      state.busy = waiting;
      if (!waiting) {
        stopSlowTimer();
        state.slow = false;
      }
    });
    if (!waiting) co_return;
  } catch (...) {
    warnOf("search failed: ", std::current_exception());
    if (content) observeAbandoned(*content);
    if (!current()) co_return;
    stopSlowTimer();
    update([this](SearchState& state) {
      setResultIds({});
      state.textHits.clear();
      state.contentResults.clear();
      state.contentMatches.clear();
      state.busy = state.slow = false;
      state.failed = true;
    });
    co_return;
  }

  std::vector<std::string> matches;
  try {
    ContentOutcome outcome = co_await *content;
    if (!current()) co_return;
    if (!outcome) {
      contentNoneGeneration_ = g;
      stopSlowTimer();
      update([](SearchState& state) { state.busy = state.slow = false; });
      co_return;
    }
    contentDoneGeneration_ = g;
    std::vector<std::string> candidates;
    for (auto& id : *outcome)
      if (!resultSet.count(id)) candidates.push_back(std::move(id));
    auto kept = co_await source->filterContent(std::move(candidates), filters);
    if (kept.size() > kContentLimit) kept.resize(kContentLimit);
    matches = std::move(kept);
  } catch (...) {
    warnOf("content search failed: ", std::current_exception());
    matches.clear();
  }
  if (!current()) co_return;
  stopSlowTimer();
  update([&](SearchState& state) {
    if (state.resultIds->empty() && !matches.empty()) {
      state.contentResults = std::unordered_set<std::string>(matches.begin(), matches.end());
      setResultIds(fileIdList(std::move(matches)));
      state.contentMatches.clear();
    } else {
      state.contentMatches = std::move(matches);
    }
    state.busy = state.slow = false;
  });
}

bool SearchRunner::adoptContentSearch(std::shared_ptr<ContentSearch> content) {
  if (content == content_) return false;
  content_ = std::move(content);
  if (!content_ || state_.filters.terms().empty()) return false;
  if (contentDoneGeneration_ == generation_) return false;
  bool waits = false;
  if (contentNoneGeneration_ == generation_) {
    state_.busy = true;
    waits = true;
  }
  auto adopted = content_;
  // After the current frame, as the screen's build must finish first.
  adoptTimer_ = timers_.start(std::chrono::milliseconds(0), [this, adopted] {
    if (content_ == adopted) run();
  });
  return waits;
}

}  // namespace ombrel
