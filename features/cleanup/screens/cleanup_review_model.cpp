/*
 * Turns the state of a cleanup review into one map that the page draws, and carries the page's
 * clicks and keys back to the review. Control runs in a loop: a call from the page goes to the
 * CleanupReview, and when that emits stateChanged, refresh() rebuilds the whole map and emits
 * changed(). Tile indexes sent by the page count into shown_, the list taken at the last refresh.
 * The cursor and the grid live in the model, not in the review, and have signals of their own, so
 * moving the cursor doesn't rebuild the map.
 */
#include "features/cleanup/screens/cleanup_review_model.h"

#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/screens/check_files_model.h"
#include "features/cleanup/screens/review_keys.h"
#include "features/folder_import/drops/dropped_folder.h"

namespace ombrel::cleanup {
namespace {

QString rq(const std::string& text) {
  // Text meant for reading goes through shownName first. A path that the page hands back, such as
  // the one in stayRow, skips this, because fileAction needs the exact string.
  return QString::fromStdString(folder_import::shownName(text));
}

int64_t bytesOf(const std::vector<FreeItem>& items) {
  int64_t sum = 0;
  for (const auto& item : items)
    sum += item.size;
  return sum;
}

// A review that hasn't started reads as loading, so the page needs no extra state for idle. The
// switch has no default, which lets the compiler warn when a phase is added; the last return only
// serves a value outside the enum.
std::string_view reviewPhaseName(ReviewPhase phase) {
  switch (phase) {
    case ReviewPhase::idle:
    case ReviewPhase::loading:
      return "loading";
    case ReviewPhase::review:
      return "review";
    case ReviewPhase::running:
      return "running";
    case ReviewPhase::finished:
      return "finished";
  }
  return "loading";
}

// A file of a known picture format whose header reads; anything else keeps the placeholder.
QUrl localPictureOf(const FreeItem& item) {
  // The check on path and size comes first, so a file it turns down never reaches the image
  // reader. This runs for each last copy shown whenever the view is rebuilt, which is why only the
  // header is looked at and nothing is decoded.
  if (!decodesAsPicture(item.path, item.size)) return {};
  const QString path = QString::fromStdString(item.path);
  if (!QImageReader(path).canRead()) return {};
  return QUrl::fromLocalFile(path);
}

QVariantMap stayRow(const ReviewState& state, const FreeItem& item, std::optional<FreeReason> reason) {
  // The path stays raw for fileAction, while the name is cleaned for display. Without a reason the
  // row says "Stays", and a size below one byte is left blank instead of being shown as zero.
  return {{"path", QString::fromStdString(item.path)},
          {"name", rq(baseNameOf(state.displayName(item)))},
          {"reason", reason ? rq(std::string(library::textsOf(*reason).label)) : QStringLiteral("Stays")},
          {"size", item.size >= 1 ? rq(formatBytes(item.size)) : QString()}};
}

}  // namespace

std::string_view reviewAgeLabel(std::optional<int> days) {
  // An empty optional equals no number, so a missing limit falls through to "Any age", as does the
  // 0 that the page may pass through ageLabel(). The results are literals and so end in a null
  // byte, which callers rely on when they pass only data() on.
  if (days == 30) return "Older than 30 days";
  if (days == 365) return "Older than a year";
  return "Any age";
}

QVariantMap cleanupReviewView(const ReviewState& state, const std::vector<FreeItem>& shown,
                              const std::vector<FreeItem>& selected) {
  QVariantMap view;
  const auto phase = reviewPhaseName(state.phase);
  view["phase"] = QString::fromUtf8(phase.data(), static_cast<int>(phase.size()));
  view["notice"] = state.notice ? rq(*state.notice) : QString();
  QVariantList blocks;
  for (const auto& block : state.blocks)
    blocks.push_back(rq(block));
  view["blocks"] = blocks;
  // The empty page replaces everything else, so it needs more than an empty list. With a filter
  // set, for instance, it must not appear, or the user would lose the field that clears the
  // filter.
  const bool empty =
      shown.empty() && !state.hasFilter() && state.left.empty() && state.blocks.empty() && !state.notice;
  view["empty"] = empty;
  // Only an empty survey says nothing is left; an age limit may just hide what is.
  const bool aged = !state.items.empty() && state.olderThanDays;
  view["emptyTitle"] =
      aged ? QStringLiteral("Nothing older than that") : QStringLiteral("Nothing to clean up");
  view["emptyLine"] = aged ? QString() : QStringLiteral("Nothing you removed is still on this computer.");
  view["headline"] =
      !shown.empty()
          ? rq(countNoun(static_cast<int64_t>(shown.size()), "photo") + ", " + formatBytes(bytesOf(shown)))
      : state.hasFilter() ? QStringLiteral("No name has that in it")
                          : QStringLiteral("Nothing can go yet");
  // Counts all surveyed items, not the shown ones: a filter that narrows 40 items down to 2 must
  // not hide its own field. The field appears from six items on.
  view["showFilter"] = state.items.size() > 5;
  view["filter"] = rq(state.filter);
  QStringList sortLabels;
  for (ReviewSort sort : {ReviewSort::folder, ReviewSort::date, ReviewSort::size, ReviewSort::name})
    sortLabels.push_back(QString::fromUtf8(reviewSortLabel(sort).data()));
  view["sortLabels"] = sortLabels;
  // This is the enum's own value, and setSort casts the number back, so the order of sortLabels
  // has to follow the enum.
  view["sort"] = static_cast<int>(state.sort);
  // 0 stands for no limit, and setOlderThan reads it back the same way.
  view["olderThan"] = state.olderThanDays.value_or(0);
  view["ageLabel"] = QString::fromUtf8(reviewAgeLabel(state.olderThanDays).data());
  // Compares counts only, which works as long as the selection is part of the shown list. The test
  // for an empty list keeps 0 of 0 from counting as all ticked.
  const bool all = !shown.empty() && selected.size() == shown.size();
  // 0 is none, 1 is some, 2 is all. With 3 of 5 ticked this gives 1, and the line below reads "3
  // of 5 ticked".
  view["tickState"] = selected.empty() ? 0 : all ? 2 : 1;
  view["tickLine"] = all ? rq("All " + formatCount(static_cast<int64_t>(shown.size())) + " ticked")
                         : rq(formatCount(static_cast<int64_t>(selected.size())) + " of " +
                              formatCount(static_cast<int64_t>(shown.size())) + " ticked");
  view["moveText"] = selected.empty() ? QStringLiteral("Nothing ticked")
                                      : rq("Move " + formatCount(static_cast<int64_t>(selected.size())) +
                                           " to Trash, " + formatBytes(bytesOf(selected)));
  // A block disables the button but leaves its text, so the user still sees what the ticks add up
  // to.
  view["moveEnabled"] = !selected.empty() && state.blocks.empty();
  // Ticks are matched to tiles by path; the set saves a walk through the selection for each tile.
  std::set<std::string> ticked;
  for (const auto& item : selected)
    ticked.insert(item.path);
  QVariantList tiles;
  for (const auto& item : shown)
    tiles.push_back(
        QVariantMap{{"name", rq(baseNameOf(state.displayName(item)))},
                    {"label", item.deletedInLibrary ? QStringLiteral("Last copy")
                              : item.liveCopy       ? QStringLiteral("Also in library")
                                                    : QString()},
                    {"ticked", ticked.count(item.path) > 0},
                    // The library's thumbnail, or the file itself once the library's is gone.
                    {"fileId", !item.deletedInLibrary && item.fileId ? rq(*item.fileId) : QString()},
                    {"localUrl", item.deletedInLibrary ? localPictureOf(item) : QUrl()}});
  view["tiles"] = tiles;
  QVariantList stays;
  for (const auto& item : state.left)
    stays.push_back(stayRow(state, item, item.reason));
  view["stays"] = stays;
  view["staysTitle"] = rq("These stay (" + formatCount(static_cast<int64_t>(state.left.size())) + ")");
  view["progressLine"] = rq(progressCardLine(state.progress, std::nullopt));
  view["progressFraction"] = progressCardFraction(state.progress);
  view["progressFile"] = state.progress.current ? rq(baseNameOf(*state.progress.current)) : QString();
  view["cancelling"] = state.cancelling;
  // The result keys exist only once a run has left a result, so the page has to cope with their
  // absence.
  if (state.result) {
    std::vector<FreeItem> went;
    int64_t stayed = 0;
    QVariantList resultStays;
    for (const auto& outcome : state.result->outcomes) {
      if (outcome.moved) {
        went.push_back(outcome.item);
      } else {
        ++stayed;
        // Files the run never got to count as stayed but get no row. With 6 moved, 1 refused and 3
        // not reached, the result line counts 4 stayed while the title over the rows counts 1.
        if (outcome.reason != FreeReason::notReached)
          resultStays.push_back(stayRow(state, outcome.item, outcome.reason));
      }
    }
    view["resultHeadline"] =
        went.empty() ? QStringLiteral("Nothing moved")
                     : rq(countNoun(static_cast<int64_t>(went.size()), "photo") + " in the Trash");
    std::string lines;
    if (!went.empty()) lines = formatBytes(bytesOf(went)) + " freed once you empty it.";
    if (stayed > 0) lines += (lines.empty() ? "" : " ") + countNoun(stayed, "photo") + " stayed.";
    if (state.undoNote) lines += (lines.empty() ? "" : " ") + *state.undoNote;
    view["resultLines"] = rq(lines);
    // Undo is offered only if something moved, and an undo note withdraws the offer.
    view["canUndo"] = !went.empty() && !state.undoNote;
    view["emptyFolders"] =
        state.emptyFolders.empty()
            ? QString()
            : rq("Empty folders left behind (" + std::to_string(state.emptyFolders.size()) + ")");
    view["resultStays"] = resultStays;
    view["resultStaysTitle"] =
        rq("These stay (" + formatCount(static_cast<int64_t>(resultStays.size())) + ")");
  }
  return view;
}

CleanupReviewModel::CleanupReviewModel(CleanupReview& review) : review_(review) {
  // The signal reports later changes only, so refresh() runs once by hand to give the page a view
  // from the start. The review is held by reference and must outlive this model.
  connect(&review_, &CleanupReview::stateChanged, this, &CleanupReviewModel::refresh);
  refresh();
}

void CleanupReviewModel::refresh() {
  shown_ = review_.shown();
  view_ = cleanupReviewView(review_.state(), shown_, review_.selected());
  // The age offer belongs to the model, not to the review's state. It has to be put in again each
  // time because the line above replaces the whole map.
  view_["showAge"] = ageOffered_;
  Q_EMIT changed();
}

void CleanupReviewModel::setAgeOffered(bool offered) {
  ageOffered_ = offered;
  refresh();
}

void CleanupReviewModel::setOlderThan(int days) {
  review_.setOlderThan(days > 0 ? std::optional<int>(days) : std::nullopt);
}

QString CleanupReviewModel::ageLabel(int days) const {
  return QString::fromUtf8(reviewAgeLabel(days).data());
}

void CleanupReviewModel::load() {
  // A QCoro task starts at once and runs on after its handle is gone, so dropping it cancels
  // nothing. The outcome arrives through stateChanged. run() and undo() work the same way.
  auto task = review_.load();
  (void)task;
}

void CleanupReviewModel::toggle(int index) {
  // The index comes from the page and may be older than the last refresh, so one outside the list
  // is ignored.
  if (index >= 0 && index < static_cast<int>(shown_.size()))
    review_.toggle(shown_[static_cast<size_t>(index)]);
}

void CleanupReviewModel::tickAll() {
  const auto selected = review_.selected();
  // Ticks everything unless all is ticked already: with 3 of 5 ticked the first call makes it 5,
  // and the next one clears them.
  review_.tickAll(selected.size() != shown_.size());
}

void CleanupReviewModel::tickAll(bool value) {
  review_.tickAll(value);
}

void CleanupReviewModel::setFilter(const QString& text) {
  // The cursor goes back to the first tile before the list changes, so it can't point past the end
  // of a shorter one. Whether it is visible stays as it was.
  setCursor(0, cursorShown_);
  review_.setFilter(text.toStdString());
}

void CleanupReviewModel::setSort(int sort) {
  // Guards the cast below against numbers that aren't one of the four sorts.
  if (sort < 0 || sort > 3) return;
  setCursor(0, cursorShown_);
  review_.setSort(static_cast<ReviewSort>(sort));
}

void CleanupReviewModel::setCursor(int cursor, bool shown) {
  if (cursor == cursor_ && shown == cursorShown_) return;
  cursor_ = cursor;
  cursorShown_ = shown;
  Q_EMIT cursorChanged();
}

void CleanupReviewModel::setGridWidth(double width) {
  // An unchanged width stops here, so a layout that writes the same value again doesn't set off
  // another round of gridChanged.
  if (width == gridWidth_) return;
  gridWidth_ = width;
  grid_ = reviewGridOf(width);
  Q_EMIT gridChanged();
}

void CleanupReviewModel::tapTile(int index) {
  if (index < 0 || index >= static_cast<int>(shown_.size())) return;
  setCursor(index, false);
  toggle(index);
}

double CleanupReviewModel::scrollFor(double gridTop, double offset, double viewport, double maxOffset) const {
  return reviewScrollTo(cursor_, grid_, gridTop, offset, viewport, maxOffset).value_or(-1);
}

bool CleanupReviewModel::key(int key, int modifiers, bool typing) {
  ReviewKeyFacts facts;
  facts.typing = typing;
  facts.reviewing = review_.state().phase == ReviewPhase::review;
  // Qt reports the Command key on macOS as Control and the Control key as Meta; either one counts
  // as the command key here.
  facts.command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  facts.shift = (modifiers & Qt::ShiftModifier) != 0;
  facts.filterSet = review_.state().hasFilter();
  facts.cursor = cursor_;
  facts.cursorShown = cursorShown_;
  facts.columns = grid_.columns;
  facts.shownCount = static_cast<int>(shown_.size());
  // The decision is made entirely from the facts above; the switch below only carries it out. The
  // return value tells the page whether the key was used up.
  const ReviewKeyAction action = reviewKeyAction(key, facts);
  using A = ReviewKeyAction;
  switch (action.kind) {
    case A::ignored:
      return false;
    case A::handled:
      return true;
    case A::moveCursor:
      setCursor(action.target, true);
      // Sent for key moves only. Taps and filter changes also set the cursor, but they must not
      // make the list scroll.
      Q_EMIT cursorMoved();
      return true;
    case A::toggle:
      toggle(cursor_);
      return true;
    case A::confirm:
      // The key only asks for the question to be shown; the move itself starts in run().
      Q_EMIT askRun();
      return true;
    case A::clearFilter:
      review_.setFilter({});  // the cursor stays where it was
      if (typing) Q_EMIT focusPage();
      return true;
    case A::focusPage:
      Q_EMIT focusPage();
      return true;
    case A::hideCursor:
      setCursor(cursor_, false);
      return true;
    case A::tickAll:
      tickAll(true);
      return true;
    case A::untickAll:
      tickAll(false);
      return true;
    case A::focusFilter:
      Q_EMIT focusFilter();
      return true;
  }
  return false;
}

void CleanupReviewModel::cancel() {
  review_.cancel();
}

QVariantMap CleanupReviewModel::runQuestion() const {
  const auto selected = review_.selected();
  // An empty map means there is nothing to ask.
  if (selected.empty() || review_.state().phase == ReviewPhase::running) return {};
  std::string text =
      removalExplanation(ReviewKind::removed, std::nullopt) +
      "\n\nThe library's copy then is the only one left, in its trash until the purge. After that, "
      "nothing.";
  if (int64_t last = lastCopiesCount(selected); last > 0) text += "\n\n" + lastCopiesSentence(last);
  return {{"title", rq("Remove " + countNoun(static_cast<int64_t>(selected.size()), "photo") + ", " +
                       sizeOfItems(selected) + ", from this computer?")},
          {"text", rq(text)},
          {"confirm", QStringLiteral("Move to Trash")}};
}

void CleanupReviewModel::run() {
  auto task = review_.run(review_.selected());
  (void)task;
}

void CleanupReviewModel::undo() {
  auto task = review_.undo();
  (void)task;
}

QVariantList CleanupReviewModel::emptyFolderRows() const {
  return cleanup::emptyFolderRows(review_.state().emptyFolders);
}

QString CleanupReviewModel::emptyFoldersQuestion(int n) const {
  return QString::fromStdString(cleanup::emptyFoldersQuestion(n));
}

void CleanupReviewModel::trashEmptyFolders(const QStringList& paths) {
  auto chosen = chosenFolders(review_.state().emptyFolders, paths);
  if (chosen.empty()) return;
  // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
  // while captures would vanish with the temporary lambda at the first wait. The QPointer turns
  // null if the model is destroyed meanwhile, and then no toast is shown. The review is a plain
  // reference and has to live until the move ends.
  [](CleanupReview& review, QPointer<CleanupReviewModel> self,
     std::vector<EmptyFolder> chosen) -> QCoro::Task<> {
    const int moved = co_await review.trashEmptyFolders(std::move(chosen));
    if (self) toastFoldersMoved(moved);
  }(review_, this, std::move(chosen));
}

bool CleanupReviewModel::fileAction(const QString& action, const QString& path) {
  const std::string which = action.toStdString();
  if (which == "copy") {
    if (!copy_) return false;
    copy_(path.toStdString());
    return true;
  }
  const bool taken = opener_ && opener_(which, path.toStdString());
  // Only a failed "open" tells the user here; for other actions the caller learns of it from the
  // return value.
  if (!taken && which == "open") showToast("No app opened that file.", std::nullopt, ToastKind::error);
  return taken;
}

void CleanupReviewModel::leave() {
  review_.reset();
}

}  // namespace ombrel::cleanup
