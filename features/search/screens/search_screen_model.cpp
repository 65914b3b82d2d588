/*
 * Holds the search screen's state between its view, the search runner and the result grid. Edits
 * to text, chips, sheets and saved searches end in the runner's filters; the runner calls back,
 * and the model refreshes its pill caches, hands the grid the new list and emits changed(). Cells
 * ask for their pills, which are answered from caches filled by batched reads. Late answers to
 * reads are checked against a flag, a guarded pointer or a generation number before they touch the
 * model. Nearly every method needs the runner, which setParts() builds from within the
 * constructor.
 */
#include "features/search/screens/search_screen_model.h"

#include <QVariantMap>
#include <utility>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/qt_text.h"
#include "core/undo/undo_stack.h"
#include "features/search/saved/recent_searches.h"
#include "features/search/screens/date_filters.h"
#include "features/search/screens/filter_bar_kernel.h"
#include "features/search/screens/grid_filter_bar_model.h"
#include "features/search/screens/search_screen_texts.h"

namespace ombrel {
namespace {

const ScopedLog kSearchScreenLog("search");

// Op writes block until they commit: they run on a worker, and a failure is logged by its type.
void writeLater(std::function<void()> write, const char* what) {
  // The lambda captures nothing and takes its values as parameters: a coroutine copies those into
  // its frame, while captures would end with the temporary lambda. Only the pointer of `what` is
  // copied, so callers pass string literals.
  [](std::function<void()> write, const char* what) -> QCoro::Task<> {
    try {
      co_await onWorker(std::move(write));
    } catch (...) {
      kSearchScreenLog.w(std::string(what) + LogError::of(std::current_exception()).typeName);
    }
  }(std::move(write), what);
}

}  // namespace

SearchScreenModel::SearchScreenModel(SearchScreenParts parts, QObject* parent) : QObject(parent) {
  setParts(std::move(parts));
}

// Serves both the first setup and a change of library. Everything read from the old library is
// emptied before the new parts go in, and the two signals at the end make the view read all of it
// again, the field's text included.
void SearchScreenModel::setParts(SearchScreenParts parts) {
  // What the previous library's stream still delivers is dropped with its flag.
  if (streamAlive_) *streamAlive_ = false;
  // Each library gets a flag of its own. Setting the old one back to true would let late
  // deliveries of the old stream through again.
  streamAlive_ = std::make_shared<bool>(true);
  savedStream_ = {};
  saved_.clear();
  tags_.clear();
  people_.clear();
  offeredContent_.reset();
  // The listener must go while parts_ still names the old list; after the move below that list
  // could no longer be reached and would go on calling this model.
  if (parts_.recent) parts_.recent->onChange({});
  parts_ = std::move(parts);
  UiTimers& timers = parts_.timers ? *parts_.timers : UiTimers::system();
  // The order in the callback matters: followTextHits() may set pillsToGrid_, which syncGrid()
  // reads, and the view hears of the change only when both are done.
  runner_ = std::make_unique<SearchRunner>(parts_.source, timers, [this] {
    followTextHits();
    syncGrid();
    Q_EMIT changed();
  });
  // Texts read from the previous library answer nothing here.
  pillHits_.clear();
  textHitOf_.clear();
  textAsked_.clear();
  textPending_.clear();
  // A text read still under way carries the old number, so readAskedTexts() drops its rows when
  // they arrive.
  ++pillHitsGeneration_;
  syncGrid();
  if (parts_.recent) parts_.recent->onChange([this] { Q_EMIT changed(); });
  if (parts_.db && parts_.crypto) {
    auto hop = uiHopWhile(streamAlive_);
    auto crypto = parts_.crypto;
    savedStream_ = parts_.db->database().watch<std::vector<SavedSearch>>(
        sync::db::TableSet{"library_settings"},
        [crypto](sync::db::DbContext& context) {
          return savedSearchesFrom(*crypto, savedSearchRows(context));
        },
        [this, hop](const std::vector<SavedSearch>& list) {
          hop([this, list] {
            saved_ = list;
            Q_EMIT changed();
          });
        },
        [hop](std::exception_ptr error) {
          hop([error] {
            kSearchScreenLog.w("saved searches could not be read: " + LogError::of(error).typeName);
          });
        });
  }
  Q_EMIT changed();
  Q_EMIT textReplaced();
}

// The flags stop facet queries and stream deliveries that are still under way, and the recent
// list, which is shared and may live longer, must not keep a listener that points here.
SearchScreenModel::~SearchScreenModel() {
  *alive_ = false;
  if (streamAlive_) *streamAlive_ = false;
  savedStream_ = {};
  if (parts_.recent) parts_.recent->onChange({});
}

QString SearchScreenModel::text() const {
  return qtext(runner_->state().filters.text);
}

void SearchScreenModel::setText(const QString& text) {
  runner_->onTextChanged(text.toStdString());
}

QVariantList SearchScreenModel::chips() const {
  QVariantList out;
  for (const auto& chip : searchChips(runner_->state().filters))
    out << QVariantMap{{"id", qtext(chip.id)},
                       {"icon", qtext(chip.icon)},
                       {"label", qtext(chip.label)},
                       {"selected", chip.selected},
                       {"clearable", chip.clearable}};
  return out;
}

QStringList SearchScreenModel::resultIds() const {
  QStringList out;
  for (const auto id : *runner_->state().resultIds)
    out << QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  return out;
}

// The grid's own count wins once it is known. With 120 result ids and a grid that reports 118, the
// text is made from 118; until the grid reports, from 120.
QString SearchScreenModel::countText() const {
  return qtext(resultCountText(gridCount_ ? *gridCount_ : int64_t(runner_->state().resultIds->size())));
}

// The ids go out empty because the grid gets its files later: attachGrid() takes the controller
// and syncGrid() gives it the scope.
QVariantMap SearchScreenModel::gridPage() const {
  QVariantMap args;
  args.insert(QStringLiteral("scope"), QStringLiteral("files"));
  args.insert(QStringLiteral("ids"), QStringList());
  args.insert(QStringLiteral("followsScreen"), true);
  args.insert(QStringLiteral("title"), QStringLiteral("Search"));
  QVariantMap page;
  page.insert(QStringLiteral("key"), QStringLiteral("search-results"));
  page.insert(QStringLiteral("args"), args);
  return page;
}

// Takes the grid that now shows the results. Null, or an object that is not a FileGrid, only lets
// go of the old one. For a new grid, what was last shown is forgotten, so that syncGrid() sends
// the whole scope and any pills again instead of finding nothing changed.
void SearchScreenModel::attachGrid(QObject* controller) {
  auto* grid = dynamic_cast<FileGrid*>(controller);
  if (grid_ && grid == grid_ && gridObject_ == controller) return;
  gridObject_ = controller;
  grid_ = grid;
  shownIds_.reset();
  pillsToGrid_ = !pillHits_.empty();
  shownContentResults_.clear();
  gridCount_.reset();
  if (!grid_) return;
  // The callbacks are kept by the grid, which may outlive this model; the guarded pointer then
  // turns them into calls without effect.
  QPointer<SearchScreenModel> self(this);
  grid_->setOnOpen([self] {
    if (self) self->opened();
  });
  grid_->followCount([self](int64_t count) {
    // An unchanged count emits nothing, which spares the view a needless refresh.
    if (!self || self->gridCount_ == count) return;
    self->gridCount_ = count;
    Q_EMIT self->changed();
  });
  syncGrid();
  Q_EMIT changed();
}

// Brings the grid up to the runner's state. It is called on each of the runner's callbacks, so it
// compares with what was last sent and passes on only what differs.
void SearchScreenModel::syncGrid() {
  if (!grid_ || !gridObject_ || !runner_) return;
  const auto& state = runner_->state();
  // A run's first page shows ahead of its whole list.
  const SearchIds& shown = state.pageIds ? state.pageIds : state.resultIds;
  if (shown != shownIds_) {
    shownIds_ = shown;
    // The count of the old list no longer holds once the new one is whole; the results' own number stands
    // in until the grid counts. A first page leaves the count as it was.
    if (!state.pageIds) gridCount_.reset();
    grid_->showScope(TimelineScope::files(shown, state.pageIds ? state.pageRows : state.resultRows));
  }
  // Text hits arrive as a flag set by followTextHits(), results of the content search by
  // comparison. Either one is reason to hand the pill function over again.
  if (pillsToGrid_ || state.contentResults != shownContentResults_) {
    pillsToGrid_ = false;
    shownContentResults_ = state.contentResults;
    showPills();
  }
}

// The function handed over is the same each time; giving it again is how the grid learns that
// earlier answers may have changed, for example after takeTextRows() has found a hit.
void SearchScreenModel::showPills() {
  if (!grid_ || !gridObject_) return;
  QPointer<SearchScreenModel> self(this);
  grid_->setPillFor([self](const std::string& id) -> std::string {
    if (!self) return {};
    return self->pillFor(QString::fromStdString(id)).toStdString();
  });
}

// The cached answers hold only for one set of hits, so a new set empties them and raises the
// generation. textReadQueued_ stays as it is: a read already queued still runs, with whatever ids
// have been asked for by then.
void SearchScreenModel::followTextHits() {
  const auto& hits = runner_->state().textHits;
  if (hits == pillHits_) return;
  pillHits_ = hits;
  pillsToGrid_ = true;
  textHitOf_.clear();
  textAsked_.clear();
  textPending_.clear();
  ++pillHitsGeneration_;
}

// Says whether a file's text matched, as far as is known now. An id is either answered in
// textHitOf_, waiting in textPending_, or new; a new one is put in line for a read and answered
// with false for the moment. If the read finds a hit, showPills() gives the grid the function
// again.
bool SearchScreenModel::isTextHit(const std::string& id) {
  if (pillHits_.empty()) return false;
  if (const auto found = textHitOf_.find(id); found != textHitOf_.end()) return found->second;
  // A failed insert means that the id is already waiting, so a cell painted many times causes one
  // read.
  if (!textPending_.insert(id).second) return false;
  textAsked_.push_back(id);
  // The cells built in one pass are read together.
  if (!textReadQueued_) {
    textReadQueued_ = true;
    // The queued call runs only after control is back in the event loop, by which time the other
    // cells of the pass have added their ids.
    QMetaObject::invokeMethod(this, &SearchScreenModel::readAskedTexts, Qt::QueuedConnection);
  }
  return false;
}

void SearchScreenModel::readAskedTexts() {
  // Cleared before the read starts, so that ids asked for while it runs queue a read of their own.
  textReadQueued_ = false;
  // Nothing is left to read when the hits changed between the queueing and this call.
  if (textAsked_.empty() || !parts_.source) return;
  [](QPointer<SearchScreenModel> self, std::shared_ptr<SearchSource> source, std::vector<std::string> ids,
     uint64_t generation) -> QCoro::Task<> {
    std::vector<FileTextRow> rows;
    try {
      rows = co_await source->textRows(ids);
    } catch (...) {
      // The cells go without the pill rather than ask again and again.
      kSearchScreenLog.w("text pills could not be read: " + LogError::of(std::current_exception()).typeName);
    }
    // After a failed read the rows are empty, and takeTextRows() then settles each asked id as no
    // hit.
    if (self && self->pillHitsGeneration_ == generation) self->takeTextRows(ids, rows);
  }(QPointer<SearchScreenModel>(this), parts_.source, std::exchange(textAsked_, {}), pillHitsGeneration_);
}

void SearchScreenModel::takeTextRows(const std::vector<std::string>& ids,
                                     const std::vector<FileTextRow>& rows) {
  // Each asked id is first settled as no hit, so that a file without a text row is not asked for
  // again. With ids a, b and c, rows 7 of a and 9 of b, and only 9 among the hits, b alone turns
  // true.
  for (const auto& id : ids) {
    textHitOf_.emplace(id, false);
    textPending_.erase(id);
  }
  bool any = false;
  for (const auto& row : rows) {
    if (!pillHits_.contains(row.rowid)) continue;
    textHitOf_[row.fileId] = true;
    any = true;
  }
  // Without a hit the cells already show the right thing, since isTextHit() answered false while
  // they waited.
  if (any) showPills();
}

QStringList SearchScreenModel::contentMatches() const {
  QStringList out;
  for (const auto& id : runner_->state().contentMatches)
    out << qtext(id);
  return out;
}

// Not a plain getter: whether a no-results view was shown last goes into the next decision, so the
// answer depends on the calls before it.
QString SearchScreenModel::emptyView() {
  const auto& state = runner_->state();
  const auto view = searchEmptyView({.filtersEmpty = state.filters.isEmpty(),
                                     .failed = state.failed,
                                     .hasResults = !state.resultIds->empty(),
                                     .busy = state.busy,
                                     .libraryLoading = parts_.libraryLoading && parts_.libraryLoading(),
                                     .showingNoResults = showingNoResults_});
  showingNoResults_ = view == SearchEmptyView::noResults || view == SearchEmptyView::noResultsYet;
  switch (view) {
    case SearchEmptyView::landing:
      return "landing";
    case SearchEmptyView::failed:
      return "failed";
    case SearchEmptyView::blank:
      return "blank";
    case SearchEmptyView::noResults:
      return "noResults";
    case SearchEmptyView::noResultsYet:
      return "noResultsYet";
  }
  return "blank";
}

QStringList SearchScreenModel::recent() const {
  QStringList out;
  if (parts_.recent)
    for (const auto& text : parts_.recent->list())
      out << qtext(text);
  return out;
}

QVariantList SearchScreenModel::saved() const {
  QVariantList out;
  for (const auto& entry : saved_)
    out << QVariantMap{{"id", qtext(entry.id)}, {"name", qtext(entry.name)}};
  return out;
}

// Finds a saved search by its filters, not by what was last opened: changing a filter empties the
// name, and changing it back brings the name up again.
QString SearchScreenModel::savedName() const {
  const auto* found = savedSearchWithFilters(saved_, runner_->state().filters);
  return found ? qtext(found->name) : QString();
}

int SearchScreenModel::minRating() const {
  const auto& rating = runner_->state().filters.minRating;
  return rating ? int(*rating) : -1;
}

QStringList SearchScreenModel::tags() const {
  QStringList out;
  // tags_ may hold more than the seven given out here. openTag() checks the same limit, so an
  // index always means a tag the view was given; people() and openPerson() do likewise with four.
  for (size_t i = 0; i < tags_.size() && i < 7; ++i)
    out << qtext(tags_[i].name);
  return out;
}

void SearchScreenModel::setTags(std::vector<TagCount> tags) {
  tags_ = std::move(tags);
  Q_EMIT changed();
}

void SearchScreenModel::openTag(int index) {
  if (index >= 0 && index < 7 && size_t(index) < tags_.size() && parts_.openTag)
    parts_.openTag(tags_[size_t(index)]);
}

void SearchScreenModel::openAllTags() {
  if (parts_.openAllTags) parts_.openAllTags();
}

QVariantList SearchScreenModel::people() const {
  QVariantList out;
  for (size_t i = 0; i < people_.size() && i < 4; ++i)
    out << QVariantMap{{QStringLiteral("key"), qtext(people_[i].key)},
                       {QStringLiteral("faceId"), qtext(people_[i].faceId)},
                       {QStringLiteral("label"), qtext(people_[i].label)}};
  return out;
}

void SearchScreenModel::setPeople(std::vector<LandingPerson> people) {
  people_ = std::move(people);
  Q_EMIT changed();
}

void SearchScreenModel::openPerson(int index) {
  if (index >= 0 && index < 4 && size_t(index) < people_.size() && parts_.openPerson)
    parts_.openPerson(people_[size_t(index)].key);
}

void SearchScreenModel::openAllPeople() {
  if (parts_.openAllPeople) parts_.openAllPeople();
}

void SearchScreenModel::setPeopleStrip(QObject* strip) {
  // Drops all connections from this model to the old strip, which would otherwise go on receiving
  // the text.
  if (peopleStrip_) disconnect(this, nullptr, peopleStrip_, nullptr);
  peopleStrip_ = strip;
  // The strip is made again for the field's text on every edit.
  if (strip) {
    strip->setProperty("text", text());
    // With the strip as context object, Qt ends the connection when the strip is destroyed, so the
    // captured pointer is not used after that.
    connect(this, &SearchScreenModel::changed, strip, [this, strip] { strip->setProperty("text", text()); });
  }
  Q_EMIT changed();
}

// The common way in for changes to the filters as a whole. The texts are compared before the
// runner takes the new filters, as afterwards they would be equal. textReplaced() tells the field
// that its text was changed from outside; setText() does not emit it, because there the text came
// from the field.
void SearchScreenModel::applyFilters(const SearchFilters& filters) {
  const bool textChanged = filters.text != runner_->state().filters.text;
  runner_->applyFilters(filters);
  if (textChanged) Q_EMIT textReplaced();
}

// A text joins the recent list here and when a result is opened, not while it is being typed.
void SearchScreenModel::submit() {
  if (parts_.recent) parts_.recent->add(runner_->state().filters.text);
  runner_->runNow();
}

// Works in two steps: with a text and a camera set, the first call empties only the text, and the
// second resets all filters.
void SearchScreenModel::clear() {
  const auto& filters = runner_->state().filters;
  if (!filters.text.empty()) {
    runner_->onTextChanged("");
    Q_EMIT textReplaced();
    return;
  }
  applyFilters(SearchFilters{});
}

void SearchScreenModel::retry() {
  runner_->runNow();
}

void SearchScreenModel::useRecent(int index) {
  if (!parts_.recent || index < 0 || size_t(index) >= parts_.recent->list().size()) return;
  // A copy, because the calls below can set off listeners, and a reference into the list would end
  // with any change to it.
  const std::string text = parts_.recent->list()[size_t(index)];
  runner_->onTextChanged(text);
  runner_->runNow();
  Q_EMIT textReplaced();
}

void SearchScreenModel::useSaved(int index) {
  if (index < 0 || size_t(index) >= saved_.size()) return;
  applyFilters(saved_[size_t(index)].filters);
  Q_EMIT textReplaced();
}

void SearchScreenModel::removeRecent(int index) {
  if (parts_.recent && index >= 0 && size_t(index) < parts_.recent->list().size())
    parts_.recent->remove(parts_.recent->list()[size_t(index)]);
}

void SearchScreenModel::clearRecent() {
  if (parts_.recent) parts_.recent->clear();
}

void SearchScreenModel::pressChip(const QString& id) {
  applyFilters(pressedSearchChip(id.toStdString(), runner_->state().filters));
}

void SearchScreenModel::clearChip(const QString& id) {
  applyFilters(clearedSearchChip(id.toStdString(), runner_->state().filters));
}

void SearchScreenModel::setMinRating(int stars) {
  applyFilters(runner_->state().filters.copyWith(
      {.minRating = stars > 0 ? std::optional<int64_t>(stars) : std::optional<int64_t>()}));
}

// Gives -1 for a key that chooses no rating, and 0 for one whose choice has no stars.
// setMinRating() takes that 0 as no rating filter.
int SearchScreenModel::ratingForKey(const QString& typed) const {
  auto choice = ratingKeyChoice(typed.toStdString());
  if (!choice) return -1;
  return choice->stars ? int(*choice->stars) : 0;
}

namespace {

SearchKey searchKeyOf(int key) {
  if (key == Qt::Key_Escape) return SearchKey::escape;
  if (key == Qt::Key_Down) return SearchKey::down;
  if (key == Qt::Key_S) return SearchKey::s;
  return SearchKey::other;
}

}  // namespace

// Clearing is done here; the focus moves are only named, for the view to carry out. An empty
// string means that the key has no meaning in the field.
QString SearchScreenModel::fieldKey(int key) {
  const auto& state = runner_->state();
  switch (searchFieldKey(searchKeyOf(key), state.filters.isEmpty(), !state.resultIds->empty())) {
    case SearchKeyResult::focusResults:
      return "focusResults";
    case SearchKeyResult::focusFilters:
      return "focusFilters";
    case SearchKeyResult::clear:
      clear();
      return "clear";
    default:
      return "";
  }
}

QString SearchScreenModel::bodyKey(int key, int modifiers, bool fieldFocused) {
  // Command is Control here; the Meta key counts too.
  const bool command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  switch (searchBodyKey(searchKeyOf(key), command, runner_->state().filters.isEmpty(), fieldFocused)) {
    case SearchKeyResult::save:
      // Nothing is saved here. The answer tells the view whether the present filters still need a
      // name or already match a saved search.
      return savedName().isEmpty() ? "save" : "saved";
    case SearchKeyResult::focusField:
      return "focusField";
    default:
      return "";
  }
}

// A text hit goes before a content result. A file that is both may first read "Looks like", while
// its text row is being read, and then "Text".
QString SearchScreenModel::pillFor(const QString& id) {
  const auto& state = runner_->state();
  const std::string key = id.toStdString();
  if (isTextHit(key)) return "Text";
  if (state.contentResults.count(key)) return "Looks like";
  return "";
}

void SearchScreenModel::opened() {
  if (parts_.recent) parts_.recent->add(runner_->state().filters.text);
}

void SearchScreenModel::openResult(int index) {
  // Held here because opened() changes the recent list and so emits changed(); the index must
  // still refer to the list it was checked against.
  const auto ids = runner_->state().resultIds;
  if (index < 0 || size_t(index) >= ids->size()) return;
  opened();
  if (parts_.openViewer) parts_.openViewer(ids->toVector(), index);
}

// The index counts within contentMatches, a list apart from resultIds, and the viewer is given
// that same list.
void SearchScreenModel::openContentMatch(int index) {
  const auto ids = runner_->state().contentMatches;
  if (index < 0 || size_t(index) >= ids.size()) return;
  opened();
  if (parts_.openViewer) parts_.openViewer(ids, index);
}

QVariantMap SearchScreenModel::layoutFor(double width, double height) const {
  const auto layout = searchLayout(width, height);
  return {{"sideInset", layout.sideInset},
          {"fieldWidth", layout.fieldWidth},
          {"filterBar", layout.filterBar},
          {"strips", layout.strips}};
}

QString SearchScreenModel::suggestedName() const {
  return QString::fromStdString(runner_->state().filters.text).trimmed();
}

// The filters are copied at the call, so edits made while the write waits do not get into the
// saved search. saved_ is not changed here or on a rename or delete; it is filled by the stream or
// by reloadSaved().
void SearchScreenModel::saveAs(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || !parts_.saved) return;
  writeLater([actions = parts_.saved, name = trimmed.toStdString(),
              filters = runner_->state().filters] { actions->save(name, filters); },
             "saving a search failed: ");
}

// True means only that the write was handed to the worker; a later failure goes to the log. An
// empty or unchanged name starts no write.
bool SearchScreenModel::renameSaved(int index, const QString& name) {
  if (index < 0 || size_t(index) >= saved_.size() || !parts_.saved) return false;
  const std::string trimmed = name.trimmed().toStdString();
  if (trimmed.empty() || trimmed == saved_[size_t(index)].name) return false;
  writeLater(
      [actions = parts_.saved, saved = saved_[size_t(index)], trimmed] { actions->rename(saved, trimmed); },
      "renaming a saved search failed: ");
  return true;
}

void SearchScreenModel::deleteSaved(int index) {
  if (index < 0 || size_t(index) >= saved_.size() || !parts_.saved) return;
  // The entry and the actions are copied because undo may come much later, when saved_ has other
  // entries or setParts() has moved to another library. The record then goes back through the
  // actions it was deleted with.
  const SavedSearch gone = saved_[size_t(index)];
  auto actions = parts_.saved;
  writeLater([actions, gone] { actions->remove(gone); }, "deleting a saved search failed: ");
  auto entry = std::make_shared<UndoEntry>();
  entry->label = "Delete saved search";
  // The record as stored comes back under its id: name, filters and unknown keys alike.
  entry->undo = [actions, gone]() -> QCoro::Task<> {
    co_await onWorker([actions, gone] { actions->store(gone.id, gone.record); });
  };
  entry->redo = [actions, gone]() -> QCoro::Task<> {
    co_await onWorker([actions, gone] { actions->remove(gone); });
  };
  offerUndo(savedSearchDeletedText(gone.name), entry);
}

namespace {

// One facet query with the busy flag set; none after a failure, so the picker still opens, empty.
template <class R, class F>
QCoro::Task<std::optional<R>> runFacetQuery(bool& busy, std::shared_ptr<bool> alive, F query) {
  busy = true;
  std::optional<R> result;
  try {
    result = co_await onWorker(std::move(query));
  } catch (...) {
    kSearchScreenLog.w("search facets failed: " + LogError::of(std::current_exception()).typeName);
  }
  // `busy` refers to a member of the model, so it may be written only while the model still lives.
  if (*alive) busy = false;
  co_return result;
}

}  // namespace

// Shares facetBusy_ with pickDate(), so while one query runs a second press on either does
// nothing.
void SearchScreenModel::pickCamera() {
  if (facetBusy_ || !parts_.db) return;
  [](SearchScreenModel* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
    auto db = self->parts_.db;
    auto options = co_await runFacetQuery<std::vector<CameraOption>>(
        self->facetBusy_, alive, [db] { return libraryCameraOptions(*db); });
    // The model can be destroyed during the wait, so the flag, which the coroutine holds itself,
    // is checked before `self` is used.
    if (!*alive) co_return;
    // Kept because chooseCamera() gets only a row number, which counts within this list.
    self->cameras_ = options.value_or(std::vector<CameraOption>());
    const auto& camera = self->runner_->state().filters.camera;
    Q_EMIT self->choiceSheetRequested("camera", "Camera", "Any camera", !camera,
                                      optionRowsForQml(cameraRows(self->cameras_, camera)),
                                      "No camera information in the library yet");
  }(this, alive_);
}

void SearchScreenModel::pickDate() {
  if (facetBusy_ || !parts_.db) return;
  [](SearchScreenModel* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
    auto db = self->parts_.db;
    auto span = co_await runFacetQuery<std::optional<CaptureSpan>>(self->facetBusy_, alive,
                                                                   [db] { return libraryCaptureSpan(*db); });
    if (!*alive) co_return;
    // The outer optional is empty when the query failed, the inner one when there is no span; both
    // become no span. pickRange() reads it again later.
    self->span_ = span.value_or(std::nullopt);
    const auto& filters = self->runner_->state().filters;
    QVariantList years;
    for (int year : offeredYears(self->span_ ? std::optional<int64_t>(self->span_->firstMs) : std::nullopt,
                                 self->span_ ? std::optional<int64_t>(self->span_->lastMs) : std::nullopt))
      years.append(
          QVariantMap{{"year", year}, {"selected", yearSelected(year, filters.startMs, filters.endMs)}});
    Q_EMIT self->dateSheetRequested(years, filters.startMs || filters.endMs);
  }(this, alive_);
}

void SearchScreenModel::chooseCamera(int row) {
  // With three cameras, rows 0 to 2 choose one, a negative row takes the camera filter away and 3
  // is ignored. The size is cast to int because an unsigned comparison would turn -1 into a huge
  // row.
  if (row >= int(cameras_.size())) return;
  applyFilters(runner_->state().filters.copyWith(
      {.camera = row < 0 ? std::optional<CameraOption>() : cameras_[size_t(row)]}));
}

void SearchScreenModel::chooseYear(int year) {
  const auto [start, end] = yearRange(year);
  applyFilters(runner_->state().filters.copyWith({.startMs = start, .endMs = end}));
}

void SearchScreenModel::clearDates() {
  applyFilters(clearedSearchChip("date", runner_->state().filters));
}

// Works from the span that pickDate() last read and does no query itself. Without a range to begin
// with, the two last dates go out as null dates.
void SearchScreenModel::pickRange() {
  const auto& filters = runner_->state().filters;
  const auto years = offeredYears(span_ ? std::optional<int64_t>(span_->firstMs) : std::nullopt,
                                  span_ ? std::optional<int64_t>(span_->lastMs) : std::nullopt);
  const auto days = rangePickerDays(years, filters.startMs, filters.endMs, QDate::currentDate().year());
  Q_EMIT rangePickerRequested(qdateOf(days.first), qdateOf(days.last),
                              days.initial ? qdateOf(days.initial->first) : QDate(),
                              days.initial ? qdateOf(days.initial->second) : QDate());
}

void SearchScreenModel::pickedRange(const QDate& first, const QDate& last) {
  if (!first.isValid() || !last.isValid() || last < first) return;
  // The namespace is needed: inside the class the plain name finds this member, not the free
  // function. A range of one day passes the check above, as only a reversed one is refused.
  const auto [start, end] = ombrel::pickedRange(dayOf(first), dayOf(last));
  applyFilters(runner_->state().filters.copyWith({.startMs = start, .endMs = end}));
}

void SearchScreenModel::adoptContentSearch(std::shared_ptr<ContentSearch> content) {
  // The offer is kept even while the screen is inactive, and setActive() hands it to the runner
  // later. Going inactive gives the runner a null instead, without losing the offer.
  offeredContent_ = std::move(content);
  useContentSearch();
}

void SearchScreenModel::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  useContentSearch();
}

void SearchScreenModel::useContentSearch() {
  if (runner_->adoptContentSearch(active_ ? offeredContent_ : nullptr)) {
    // Cleared so that emptyView() does not judge the changed search by a no-results view from
    // before it.
    showingNoResults_ = false;
    Q_EMIT changed();
  }
}

// Reads the list directly instead of waiting for the stream, so saved_ is up to date when the call
// returns.
void SearchScreenModel::reloadSaved() {
  if (!parts_.db || !parts_.crypto) return;
  auto crypto = parts_.crypto;
  saved_ = parts_.db->call([crypto](sync::db::DbContext& context) {
    return savedSearchesFrom(*crypto, savedSearchRows(context));
  });
  Q_EMIT changed();
}

}  // namespace ombrel
