#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/search/engine/search_queries.h"
#include "features/search/filters/search_filters.h"

// One search run after another on the UI thread: typed text and filters become the grid's ids, the
// recognised-text hits and the content matches; a run overtaken by a newer one changes nothing.
namespace ombrel {

struct SearchGrid {
  FileIdList ids;
  TextHits textHits;
  // The grid rows the ids were read with, when they were: the grid starts from them.
  std::shared_ptr<ListedRows> rows;
};

// Hears on the UI thread of a longer result's newest rows while the rest is read.
using SearchPageSink = std::function<void(SearchRows page)>;

// The index side of a run; each call runs its statements off the UI thread.
class SearchSource {
 public:
  virtual ~SearchSource() = default;
  // The boxes of the loaded places; an empty function (no place matching) when they cannot load.
  virtual QCoro::Task<PlaceBoxesFor> placeBoxes() = 0;
  // `onFirstPage` may hear of the first page before the grid's answer comes, never after it.
  virtual QCoro::Task<SearchGrid> grid(SearchFilters filters, PlaceBoxesFor boxesFor,
                                       SearchPageSink onFirstPage) = 0;
  virtual QCoro::Task<std::vector<std::string>> filterContent(std::vector<std::string> ids,
                                                              SearchFilters filters) = 0;
  // The recognised texts of the given files, which tell the files' cells whether they are text hits.
  virtual QCoro::Task<std::vector<FileTextRow>> textRows(std::vector<std::string> fileIds) = 0;
};

// What a photo shows, by the image-text model: file ids best first; empty under two characters or once
// closed; none when a newer search took over.
class ContentSearch {
 public:
  virtual ~ContentSearch() = default;
  virtual QCoro::Task<std::optional<std::vector<std::string>>> search(std::string text) = 0;
};

using SearchIds = FileIdList;

struct SearchState {
  SearchFilters filters;
  // Replaced only by a list that differs, so an unchanged result keeps its grid and scroll position.
  SearchIds resultIds = std::make_shared<const FileIds>();
  // The grid rows the result ids were read with; null when the ids came without them.
  std::shared_ptr<ListedRows> resultRows;
  // A run's newest rows while it still reads the rest: the grid shows them ahead of the whole list, which
  // the result ids, the count and the empty view wait for. Null when there are none.
  SearchIds pageIds;
  std::shared_ptr<ListedRows> pageRows;
  TextHits textHits;
  // Ids in the grid only because nothing else matched.
  std::unordered_set<std::string> contentResults;
  // The strip above the grid: content matches the grid does not show.
  std::vector<std::string> contentMatches;
  bool busy = false;
  bool slow = false;
  bool failed = false;
};

class SearchRunner {
 public:
  static constexpr auto kTypingPause = std::chrono::milliseconds(250);
  static constexpr auto kSlowAfter = std::chrono::milliseconds(200);
  static constexpr size_t kContentLimit = 300;

  // `changed` hears of every state update, once per update.
  SearchRunner(std::shared_ptr<SearchSource> source, UiTimers& timers, std::function<void()> changed);
  ~SearchRunner();
  SearchRunner(const SearchRunner&) = delete;
  SearchRunner& operator=(const SearchRunner&) = delete;

  const SearchState& state() const { return state_; }

  // The field's text: a change arms the typing pause, or runs at once when nothing is left to search.
  void onTextChanged(const std::string& text);
  // A new filter set, run at once.
  void applyFilters(SearchFilters filters);
  // Runs the current filters now (Enter, "Try again").
  void runNow();
  // Never throws; returns when the run finished or was overtaken.
  QCoro::Task<> run();

  // The content search the screen sees now, or none. Answers true when a search waits for it to run
  // again, so that "No results" is not shown meanwhile.
  bool adoptContentSearch(std::shared_ptr<ContentSearch> content);

 private:
  void update(const std::function<void(SearchState&)>& change);
  void setResultIds(SearchIds ids, std::shared_ptr<ListedRows> rows = nullptr);
  void stopSlowTimer();
  void showFirstPage(SearchRows page);

  std::shared_ptr<SearchSource> source_;
  UiTimers& timers_;
  std::function<void()> changed_;
  SearchState state_;
  std::shared_ptr<ContentSearch> content_;
  uint64_t generation_ = 0;
  std::optional<uint64_t> contentDoneGeneration_;
  std::optional<uint64_t> contentNoneGeneration_;
  std::unique_ptr<OneShotTimer> typingTimer_;
  std::unique_ptr<OneShotTimer> slowTimer_;
  std::unique_ptr<OneShotTimer> adoptTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
