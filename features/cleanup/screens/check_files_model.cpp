/*
 * Turns the state of a file check into what a page can show, and turns the page's taps, keys and
 * drops back into controller calls. Whenever the controller reports a change, the page model
 * rebuilds its view map and its row list together and then signals the page. List rows hold a
 * class and an index instead of file data, so each lookup goes back to the book inside the
 * controller's state, and a row is good only until the next rebuild. The keyboard cursor is kept
 * as a position among folder and file rows alone, so headers never count toward it. Long work runs
 * in coroutines that share a flag telling them whether the model still exists.
 */
#include "features/cleanup/screens/check_files_model.h"

#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "core/ui/toast_state.h"

#include <QUrl>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "features/folder_import/drops/dropped_folder.h"

namespace ombrel::cleanup {
namespace {

// Text passes through shownName on its way to the page. Code that needs the exact path back, such
// as the path in emptyFolderRows that chosenFolders compares, converts with QString::fromStdString
// instead.
QString qs(const std::string& text) {
  return QString::fromStdString(folder_import::shownName(text));
}

// The classes whose files wait for the user to say where they back up to.
bool choosesTarget(CheckClass c) {
  // Both the label in data() and the choice in targetButtonOf depend on this test, so a row shows
  // a target just where one can be picked.
  return c == CheckClass::notBackedUp || c == CheckClass::changed || c == CheckClass::bucketBad;
}

// The switch has no default, so a compiler can warn when a phase is added without a name. The
// return after it covers a value outside the enum.
std::string_view phaseName(CheckPhase phase) {
  switch (phase) {
    case CheckPhase::idle:
      return "idle";
    case CheckPhase::walking:
      return "walking";
    case CheckPhase::checking:
      return "checking";
    case CheckPhase::results:
      return "results";
    case CheckPhase::moving:
      return "moving";
    case CheckPhase::undoing:
      return "undoing";
  }
  return "idle";
}

// Each view points at a string literal, which ends in a null. The callers that pass only data() to
// fromUtf8 depend on that, so do not return a view into part of a longer string here or in the
// next two functions.
std::string_view toneName(ShareTone tone) {
  switch (tone) {
    case ShareTone::safe:
      return "safe";
    case ShareTone::attention:
      return "attention";
    case ShareTone::other:
      return "other";
  }
  return "other";
}

// These names travel to the page and come back to classAction, which compares them as text.
// Renaming one means changing both places.
std::string_view actionName(ClassAction action) {
  switch (action) {
    case ClassAction::backUp:
      return "backUp";
    case ClassAction::checkAgain:
      return "checkAgain";
    case ClassAction::uploadAgain:
      return "uploadAgain";
    case ClassAction::restore:
      return "restore";
    case ClassAction::activity:
      return "activity";
  }
  return "";
}

std::string_view buttonVariant(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::filled:
      return "filled";
    case ButtonKind::outlined:
      return "outlined";
    case ButtonKind::text:
      return "text";
  }
  return "text";
}

// Gives 0 for none, 1 for some and 2 for all: 3 ticked of 5 gives 1, 5 of 5 gives 2. Zero is
// tested first, so an empty folder with 0 of 0 reads as unticked and not as full.
int tickState(int64_t ticked, int64_t files) {
  if (ticked == 0) return 0;
  return ticked >= files ? 2 : 1;
}

}  // namespace

// Works from the state alone. The headline, filter, sort and move keys are set only when there is
// a book, and the summary keys only after a move, so a reader must expect them to be absent. The
// fold flags that belong to the page model are added by refresh.
QVariantMap checkFilesView(const CheckFilesState& state) {
  QVariantMap view;
  const CheckBook* book = state.book.get();
  view["phase"] =
      QString::fromUtf8(phaseName(state.phase).data(), static_cast<int>(phaseName(state.phase).size()));
  view["busy"] = state.busy();
  view["hasResults"] = state.hasResults();
  // An empty book still counts as results when a move was made, so its summary and undo stay
  // reachable after the last file has gone.
  view["showResults"] = book && (!book->isEmpty() || state.lastMove);
  view["dropHint"] = book ? QStringLiteral("Drop to add to the list") : QStringLiteral("Drop to check");
  QVariantList blocks;
  for (const auto& block : state.blocks)
    blocks.push_back(qs(block));
  view["blocks"] = blocks;
  view["notice"] = state.notice ? qs(*state.notice) : QString();
  view["lostAccess"] = state.lostAccess;
  view["cancelling"] = state.cancelling;
  view["progressTitle"] = QString::fromUtf8(progressTitle(state.phase).data());
  // While folders are being walked the line is built without a speed, even if the state holds one.
  view["progressLine"] =
      qs(progressCardLine(state.progress, state.phase == CheckPhase::walking ? std::nullopt : state.speed));
  view["progressFraction"] = progressCardFraction(state.progress);
  view["progressFile"] = state.progress.current ? qs(baseNameOf(*state.progress.current)) : QString();
  view["waitingLine"] = qs(waitingLine(state.phase, state.waitingBatches));
  QVariantList earlier;
  for (const auto& record : state.freedEarlier)
    earlier.push_back(QVariantMap{{"name", qs(baseNameOf(record.path))},
                                  {"detail", qs("From " + baseNameOf(parentOf(record.path)))},
                                  {"size", qs(formatBytes(record.bytes))}});
  view["earlier"] = earlier;
  view["earlierTitle"] =
      qs("Moved to the Trash earlier (" + formatCount(static_cast<int64_t>(earlier.size())) + ")");
  if (book) {
    view["headline"] = qs(headlineTitle(*book));
    view["headlineSubtitle"] = qs(headlineSubtitle(*book).value_or(""));
    QVariantList share;
    for (const auto& segment : shareSegments(*book))
      share.push_back(QVariantMap{{"label", qs(segment.label)},
                                  {"weight", static_cast<double>(segment.weight)},
                                  {"tone", QString::fromUtf8(toneName(segment.tone).data())}});
    view["share"] = share;
    // The filter appears from a book size of 6; at 5 it stays hidden.
    view["showFilter"] = book->size() > 5;
    view["filter"] = qs(book->filter());
    // The sort leaves as the enumerator's number and comes back through setSort, which accepts 0
    // to 2.
    view["sort"] = static_cast<int>(book->sort());
    QStringList sortLabels;
    for (CheckSort sort : {CheckSort::folder, CheckSort::size, CheckSort::name})
      sortLabels.push_back(QString::fromUtf8(sortLabel(sort).data()));
    view["sortLabels"] = sortLabels;
    bool anyShown = false;
    for (CheckClass c : kCheckClasses)
      anyShown = anyShown || book->shownCount(c) > 0;
    // Needs a filter as well as zero shown rows, so a book that is simply empty is not reported as
    // a failed search.
    view["noMatch"] = book->filterSet() && !anyShown;
    const int64_t safe = book->countOf(CheckClass::safe);
    view["showMoveBar"] = safe > 0;
    view["tickLine"] = qs(tickLine(*book));
    view["moveText"] = qs(moveButtonText(*book));
    // moveQuestion tests the same two conditions again, because the state can change between
    // drawing the button and pressing it.
    view["moveEnabled"] = book->tickedCount() > 0 && !state.busy();
  }
  if (state.lastMove) {
    view["summary"] = qs(moveSummaryText(*state.lastMove));
    view["emptyFolders"] =
        state.lastMove->emptyFolders.empty()
            ? QString()
            : qs("Empty folders left behind (" + std::to_string(state.lastMove->emptyFolders.size()) + ")");
    // A note on the last move stands for a reason it cannot be undone, so undo is offered only
    // while there is none.
    view["canUndo"] = !state.lastMove->undoNote.has_value();
  }
  return view;
}

// The row list.

int CheckListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat. Qt expects a list model to report no children under a valid parent.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Rows are drawn only as far as they show, so each file's header is read once, when it first shows.
QUrl CheckListModel::pictureUrlOf(const CheckEntry& entry) const {
  if (!decodesAsPicture(entry.path(), entry.size())) return {};
  // The entry goes in as false and is then set from the header. The answer is kept by path across
  // rebuilds, a failed read included, so scrolling back to a row does not open the file again.
  auto [it, added] = readable_.try_emplace(entry.path(), false);
  if (added) it->second = QImageReader(QString::fromStdString(entry.path())).canRead();
  return it->second ? QUrl::fromLocalFile(QString::fromStdString(entry.path())) : QUrl();
}

// data() subtracts Qt::UserRole and compares plain numbers, and setCursor names role 9 directly.
// Keep the numbers here in step with both when adding or moving a role.
QHash<int, QByteArray> CheckListModel::roleNames() const {
  return {{Qt::UserRole + 1, "kind"},    {Qt::UserRole + 2, "title"},      {Qt::UserRole + 3, "subtitle"},
          {Qt::UserRole + 4, "size"},    {Qt::UserRole + 5, "depth"},      {Qt::UserRole + 6, "check"},
          {Qt::UserRole + 7, "buttons"}, {Qt::UserRole + 8, "open"},       {Qt::UserRole + 9, "highlighted"},
          {Qt::UserRole + 10, "path"},   {Qt::UserRole + 11, "target"},    {Qt::UserRole + 12, "icon"},
          {Qt::UserRole + 13, "fileId"}, {Qt::UserRole + 14, "pictureUrl"}};
}

// Finds the list row for a cursor position, or -1 when no row has it. Pass zero or more: headers
// carry flat -1, so asking for -1 would find the first header.
int CheckListModel::rowOfFlat(int flat) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].flat == flat) return static_cast<int>(i);
  return -1;
}

// Moves the highlight without a model reset, so only the row that loses it and the row that gains
// it are redrawn. The old row has to be found before cursor_ is overwritten.
void CheckListModel::setCursor(int cursor, bool cursorShown) {
  const int before = cursorShown_ ? rowOfFlat(cursor_) : -1;
  cursor_ = cursor;
  cursorShown_ = cursorShown;
  const int after = cursorShown_ ? rowOfFlat(cursor_) : -1;
  for (int row : {before, after})
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {Qt::UserRole + 9});
}

// The pointer leads into items_, so it must not be used after anything that may cause a rebuild. A
// row out of range, including the -1 from rowOfFlat, gives null.
const CheckListModel::Item* CheckListModel::itemAt(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) ? &items_[static_cast<size_t>(row)] : nullptr;
}

// Gives null for headers, left-out rows and earlier moves, and also when the book now has fewer
// rows in that class than at the last rebuild. Callers must test it before taking the folder or
// file out of the variant.
const CheckRow* CheckListModel::checkRowOf(const Item& item) const {
  if (!state_ || !state_->book || (item.kind != folder && item.kind != file)) return nullptr;
  const auto& rows = state_->book->rowsOf(item.checkClass);
  return item.index < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(item.index)] : nullptr;
}

// Keeps the address of the state, not a copy, so the state must outlive this model's use of it.
// Everything is refilled between the begin and end of the reset, which tells views to drop the
// indexes they hold.
void CheckListModel::rebuild(const CheckFilesState& state, bool leftOutOpen, bool earlierOpen, int cursor,
                             bool cursorShown) {
  beginResetModel();
  state_ = &state;
  items_.clear();
  leftOut_.clear();
  cursor_ = cursor;
  cursorShown_ = cursorShown;
  if (const CheckBook* book = state.book.get()) {
    int flat = 0;
    for (CheckClass c : kCheckClasses) {
      // A skipped class uses up no flat numbers. flatCount adds up rowsOf for each class, so the
      // two agree only as long as a class with nothing shown also has no rows.
      if (book->shownCount(c) == 0) continue;
      items_.push_back({section, c, 0, -1});
      const int n = static_cast<int>(book->rowsOf(c).size());
      for (int i = 0; i < n; ++i) {
        const bool isFolder = std::holds_alternative<CheckFolderRow>(book->rowsOf(c)[static_cast<size_t>(i)]);
        items_.push_back({isFolder ? folder : file, c, i, flat + i});
      }
      // Flat numbers run on across classes while headers stay out. With two rows in the first
      // class and three in the second, the list rows are header, 0, 1, header, 2, 3, 4, so flat 2
      // sits in list row 4.
      flat += n;
    }
    // Each left-out line is stored as reason, tab, path. data() splits at the first tab, so a
    // reason must not contain one, while a tab in the path does no harm.
    for (const auto& [set, text] : {std::pair{&book->unreadable(), "Could not be read"},
                                    std::pair{&book->links(), "A link, not a file"},
                                    std::pair{&book->packages(), "A package, the app does not go in"},
                                    std::pair{&book->systemFiles(), "System file"}})
      for (const auto& path : *set)
        leftOut_.push_back(std::string(text) + "\t" + path);
    // The rows from here on belong to no class, and the safe class in them only fills the field.
    // Test the kind, or go through checkRowOf, before acting on checkClass.
    if (!leftOut_.empty()) {
      items_.push_back({leftOutHeader, CheckClass::safe, 0, -1});
      if (leftOutOpen)
        for (int i = 0; i < static_cast<int>(leftOut_.size()); ++i)
          items_.push_back({leftOut, CheckClass::safe, i, -1});
    }
    // This list is built only when there is a book. Without one the same records reach the page
    // through the earlier key of checkFilesView.
    if (!state.freedEarlier.empty()) {
      items_.push_back({earlierHeader, CheckClass::safe, 0, -1});
      if (earlierOpen)
        for (int i = 0; i < static_cast<int>(state.freedEarlier.size()); ++i)
          items_.push_back({earlier, CheckClass::safe, i, -1});
    }
  }
  endResetModel();
}

// An invalid index has row -1 and so gets an empty value. The kinds array is indexed by the item's
// kind, so its order must follow that enum.
QVariant CheckListModel::data(const QModelIndex& index, int role) const {
  const Item* item = itemAt(index.row());
  if (!item || !state_ || !state_->book) return {};
  const CheckBook& book = *state_->book;
  const int r = role - Qt::UserRole;
  static const char* kinds[] = {"section", "folder",        "file",   "leftOutHeader",
                                "leftOut", "earlierHeader", "earlier"};
  if (r == 1) return QString::fromLatin1(kinds[item->kind]);
  if (r == 9) return cursorShown_ && item->flat >= 0 && item->flat == cursor_;
  switch (item->kind) {
    case section: {
      const CheckClass c = item->checkClass;
      if (r == 2) return qs(classTitle(book, c));
      if (r == 3) return qs(classLine(book, c, state_->queueThrough));
      // Check states are 0, 1 and 2 from tickState, and -1 means the row has no check at all. Only
      // the safe class can be ticked.
      if (r == 6) return c == CheckClass::safe ? tickState(book.tickedCount(), book.countOf(c)) : -1;
      if (r == 8) return !book.isCollapsed(c);
      if (r == 7) {
        QVariantList buttons;
        for (const auto& button : classButtons(book, c, state_->busy()))
          buttons.push_back(QVariantMap{{"text", qs(button.text)},
                                        {"variant", QString::fromUtf8(buttonVariant(button.kind).data())},
                                        {"enabled", button.enabled},
                                        {"action", QString::fromUtf8(actionName(button.action).data())}});
        return buttons;
      }
      return {};
    }
    case folder: {
      const auto* row = checkRowOf(*item);
      if (!row) return {};
      const CheckNode& node = *std::get<CheckFolderRow>(*row).node;
      if (r == 2) return qs(node.name);
      if (r == 3) return qs(folderSubtitle(book, node, item->checkClass));
      if (r == 4) return qs(formatBytes(node.bytes));
      // Indent stops at 3, so a folder seven levels down is drawn no deeper than one at level
      // three.
      if (r == 5) return std::min(node.depth(), 3);
      if (r == 6) return item->checkClass == CheckClass::safe ? tickState(node.ticked, node.files) : -1;
      if (r == 8) return book.isOpen(node, item->checkClass);
      if (r == 10) return qs(node.path);
      if (r == 11) return choosesTarget(item->checkClass) ? QStringLiteral("All to") : QString();
      return {};
    }
    case file: {
      const auto* row = checkRowOf(*item);
      if (!row) return {};
      const auto& fileRow = std::get<CheckFileRow>(*row);
      const CheckEntry& entry = *fileRow.entry;
      if (r == 2) return qs(std::string(entry.name));
      if (r == 3) return qs(fileSubtitle(book, entry).value_or(""));
      if (r == 4) return qs(formatBytes(entry.size()));
      // In a flat list a file has no parent row above it, so it gets no indent whatever its depth.
      if (r == 5) return book.isFlat() ? 0 : std::clamp(fileRow.depth, 0, 3);
      // A single file is either ticked or not, so the partial state 1 does not occur here.
      if (r == 6) return entry.checkClass() == CheckClass::safe ? (book.isTicked(entry.path()) ? 2 : 0) : -1;
      if (r == 10) return qs(entry.path());
      if (r == 12) return qs(fileTypeIconName(entry.path()));
      if (r == 13) return entry.outcome->fileId ? qs(*entry.outcome->fileId) : QString();
      if (r == 14) return pictureUrlOf(entry);
      if (r == 11) {
        // A file already uploading shows no target, and targetButtonOf refuses it for the same
        // reason, so the label and the choice vanish together.
        if (entry.uploading || !choosesTarget(entry.checkClass())) return QString();
        return QString::fromUtf8(targetLabel(book.targetOf(entry.path())).data());
      }
      return {};
    }
    case leftOutHeader:
      if (r == 2) return qs("Left out (" + formatCount(static_cast<int64_t>(leftOut_.size())) + ")");
      return {};
    case earlierHeader:
      if (r == 2)
        return qs("Moved to the Trash earlier (" +
                  formatCount(static_cast<int64_t>(state_->freedEarlier.size())) + ")");
      return {};
    case leftOut: {
      const std::string& line = leftOut_[static_cast<size_t>(item->index)];
      const auto tab = line.find('\t');
      if (r == 2) return qs(baseNameOf(line.substr(tab + 1)));
      if (r == 3) return qs(line.substr(0, tab));
      if (r == 10) return qs(line.substr(tab + 1));
      return {};
    }
    case earlier: {
      const auto& record = state_->freedEarlier[static_cast<size_t>(item->index)];
      if (r == 2) return qs(baseNameOf(record.path));
      if (r == 3) return qs("From " + baseNameOf(parentOf(record.path)));
      if (r == 4) return qs(formatBytes(record.bytes));
      if (r == 10) return qs(record.path);
      return {};
    }
  }
  return {};
}

// The page's model.

CheckFilesModel::CheckFilesModel(CheckFilesController& controller,
                                 std::function<void(const std::string&)> copy)
    : controller_(controller), copy_(std::move(copy)), rows_(this) {
  // The signal reports only later changes, so the first view has to be filled by calling refresh
  // directly.
  connect(&controller_, &CheckFilesController::stateChanged, this, &CheckFilesModel::refresh);
  refresh();
}

// Coroutines still waiting hold their own share of this flag. They read it after each wait, before
// they touch the model or show a toast.
CheckFilesModel::~CheckFilesModel() {
  *alive_ = false;
}

// Returns an empty map when there is no book or the path is not in it. Optional parts become empty
// strings, so the keys of a found entry are always present.
QVariantMap CheckFilesModel::detail(const QString& path) const {
  const auto& state = controller_.state();
  if (!state.book) return {};
  const auto* entry = state.book->entryAt(path.toStdString());
  if (!entry) return {};
  const auto d = checkDetailOf(state.book.get(), *entry, controller_.nowMs());
  QStringList copies;
  for (const auto& line : d.copyLines)
    copies << qs(line);
  QVariantMap map{{"name", qs(d.name)},
                  {"sizeLine", qs(d.sizeLine)},
                  {"size", qs(formatBytes(entry->size()))},
                  {"verdictTitle", qs(d.verdict.title)},
                  {"verdictText", qs(d.verdict.text)},
                  {"systemMessage", d.systemMessage ? qs(*d.systemMessage) : QString()},
                  {"fileId", d.fileId ? qs(*d.fileId) : QString()},
                  {"copiesLine", d.copiesLine ? qs(*d.copiesLine) : QString()},
                  {"copies", copies},
                  {"moreLine", d.moreLine ? qs(*d.moreLine) : QString()},
                  {"path", qs(d.path)}};
  return map;
}

// Answers at once from the cache and starts a lookup on the first request for an id. An empty map
// means not known yet, not found or failed; placeLoaded tells the page when to ask again.
QVariantMap CheckFilesModel::place(const QString& fileId) {
  const std::string id = fileId.toStdString();
  if (id.empty()) return {};
  if (!places_.count(id)) {
    // The empty entry goes in before the lookup starts, so asking again during the wait does not
    // start a second one. It also means an id that failed is not looked up again.
    places_[id] = std::nullopt;
    // Everything the coroutine needs is passed as a parameter, because parameters are copied into
    // its frame. Captures would live in the lambda object, which is gone after this statement.
    if (placeLookup_)
      [](CheckFilesModel* self, std::shared_ptr<bool> alive, PlaceLookup lookup,
         std::string id) -> QCoro::Task<> {
        std::optional<LibraryPlace> found;
        try {
          found = co_await lookup(id);
        } catch (...) {
          found.reset();  // a failed lookup shows what a missing place shows
        }
        // The model may have been destroyed during the wait, so nothing may be read through self
        // before this test.
        if (!*alive) co_return;
        self->places_[id] = std::move(found);
        Q_EMIT self->placeLoaded(QString::fromStdString(id));
      }(this, alive_, placeLookup_, id);
  }
  // A lookup that needed no wait has its answer already.
  const auto& found = places_[id];
  if (!found) return {};
  const auto& p = *found;
  return {{"isMedia", p.isMedia},
          {"name", qs(p.name)},
          {"text", qs(placeText(p))},
          {"folderId", p.folderId ? qs(*p.folderId) : QString()}};
}

// Copying is handled here and any other action goes to the opener. The result says whether
// something took the action; only a failed open shows a toast, so callers must deal with other
// refusals themselves.
bool CheckFilesModel::fileAction(const QString& action, const QString& path) {
  const std::string which = action.toStdString();
  if (which == "copy") {
    if (!copy_) return false;
    copy_(path.toStdString());
    return true;
  }
  const bool taken = opener_ && opener_(which, path.toStdString());
  if (!taken && which == "open") showToast("No app opened that file.", std::nullopt, ToastKind::error);
  return taken;
}

QUrl CheckFilesModel::fileUrl(const QString& path) const {
  return QUrl::fromLocalFile(path);
}

void CheckFilesModel::openInLibrary(const QString& fileId) {
  if (libraryOpener_) libraryOpener_(fileId.toStdString(), std::nullopt);
}

// The opener takes a file id and a folder id. An empty folder id is passed as no folder, so the
// opener then gets neither.
void CheckFilesModel::openInFiles(const QString& folderId) {
  if (libraryOpener_)
    libraryOpener_(std::nullopt, folderId.isEmpty() ? std::nullopt : std::optional(folderId.toStdString()));
}

// The view map and the rows are both renewed before changed is sent, so a listener never sees one
// new and the other old. The cursor number is passed on unclamped: if it was 9 and a filter leaves
// four rows, no row is highlighted, and the next Down clamps 10 to 3.
void CheckFilesModel::refresh() {
  view_ = checkFilesView(controller_.state());
  view_["leftOutOpen"] = leftOutOpen_;
  view_["earlierOpen"] = earlierOpen_;
  rows_.rebuild(controller_.state(), leftOutOpen_, earlierOpen_, cursor_, cursorShown_);
  Q_EMIT changed();
}

void CheckFilesModel::dropUrls(const QVariantList& urls) {
  std::vector<std::string> paths;
  for (const auto& value : urls) {
    QUrl url = value.toUrl();
    // Links that are not local files are skipped, and a drop with nothing else in it starts no
    // check.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  if (!paths.empty()) {
    // A QCoro task starts running when it is called and goes on after its handle is dropped. The
    // variable only keeps the unused result from raising a warning.
    auto task = controller_.check(std::move(paths));
    (void)task;
  }
}

void CheckFilesModel::choose() {
  auto task = controller_.choose();
  (void)task;
}

void CheckFilesModel::reset() {
  auto task = controller_.reset();
  (void)task;
}

void CheckFilesModel::cancel() {
  controller_.cancel();
}

void CheckFilesModel::setFilter(const QString& text) {
  controller_.setFilter(text.toStdString());
}

void CheckFilesModel::setSort(int sort) {
  // The number comes from the page, so it is checked before the cast; anything outside 0 to 2
  // leaves the sort as it was.
  if (sort >= 0 && sort <= 2) controller_.setSort(static_cast<CheckSort>(sort));
}

void CheckFilesModel::tapRow(int row) {
  const auto* item = rows_.itemAt(row);
  if (!item) return;
  if (item->flat >= 0) {
    // The tapped row becomes the cursor position but without a highlight. The first Down after a
    // tap then shows the cursor on this same row instead of moving past it.
    cursor_ = item->flat;
    cursorShown_ = false;
  }
  // A controller call may change the state and so rebuild the rows, which leaves item pointing at
  // freed storage. That is why each case returns straight after its call.
  switch (item->kind) {
    case CheckListModel::section:
      controller_.toggleFold(item->checkClass);
      return;
    case CheckListModel::folder:
      if (const auto* r = rows_.checkRowOf(*item))
        controller_.toggleOpen(*std::get<CheckFolderRow>(*r).node, item->checkClass);
      return;
    case CheckListModel::file:
      if (const auto* r = rows_.checkRowOf(*item))
        Q_EMIT openDetail(QString::fromStdString(std::get<CheckFileRow>(*r).entry->path()));
      return;
    case CheckListModel::leftOutHeader:
      leftOutOpen_ = !leftOutOpen_;
      refresh();
      return;
    case CheckListModel::earlierHeader:
      earlierOpen_ = !earlierOpen_;
      refresh();
      return;
    // Left-out files and earlier moves have nothing to open, so a tap on them does nothing.
    default:
      return;
  }
}

// Ticks work only in the safe class, for the header, a folder or a single file; a row of another
// class is ignored.
void CheckFilesModel::tickRow(int row) {
  const auto* item = rows_.itemAt(row);
  const auto* state = rows_.state();
  if (!item || !state || !state->book) return;
  const CheckBook& book = *state->book;
  if (item->kind == CheckListModel::section) {
    if (item->checkClass == CheckClass::safe) tickAll();
    return;
  }
  const auto* r = rows_.checkRowOf(*item);
  if (!r) return;
  if (const auto* folderRow = std::get_if<CheckFolderRow>(r)) {
    if (item->checkClass != CheckClass::safe) return;
    const CheckNode& node = *folderRow->node;
    // A partly ticked folder is filled first: 3 of 5 ticks all five, and only 5 of 5 clears them.
    controller_.setTicked(book.subtreePaths(node), node.ticked != node.files);
    return;
  }
  const CheckEntry& entry = *std::get<CheckFileRow>(*r).entry;
  if (entry.checkClass() != CheckClass::safe) return;
  controller_.setTicked({entry.path()}, !book.isTicked(entry.path()));
}

// Works out which paths a row stands for and which targets it may take. targetChoice and
// pickTarget both use it, so what is offered and what is accepted follow the same rules.
std::optional<CheckFilesModel::TargetButton> CheckFilesModel::targetButtonOf(int row) const {
  const auto* item = rows_.itemAt(row);
  const auto* state = rows_.state();
  if (!item || !state || !state->book || !choosesTarget(item->checkClass)) return std::nullopt;
  const auto* r = rows_.checkRowOf(*item);
  if (!r) return std::nullopt;
  const CheckBook& book = *state->book;
  // The files under a folder can have different targets, so a folder row offers all three and
  // names none as current.
  if (const auto* folderRow = std::get_if<CheckFolderRow>(r))
    return TargetButton{book.subtreePaths(*folderRow->node),
                        {BackUpTarget::library, BackUpTarget::files, BackUpTarget::leaveOut},
                        std::nullopt};
  const CheckEntry& entry = *std::get<CheckFileRow>(*r).entry;
  if (entry.uploading || !choosesTarget(entry.checkClass())) return std::nullopt;
  return TargetButton{{entry.path()}, offeredTargets(entry.path()), book.targetOf(entry.path())};
}

// Map keys must be strings, so the labels are keyed by the target's number as text. A current
// value of -1 means no single target, as for a folder.
QVariantMap CheckFilesModel::targetChoice(int row) const {
  const auto button = targetButtonOf(row);
  if (!button) return {};
  QVariantList values;
  QVariantMap labels;
  for (BackUpTarget t : button->offered) {
    values.push_back(static_cast<int>(t));
    labels[QString::number(static_cast<int>(t))] = QString::fromUtf8(targetLabel(t).data());
  }
  return {{"values", values},
          {"labels", labels},
          {"current", button->current ? static_cast<int>(*button->current) : -1}};
}

// The row is worked out afresh at the time of the pick, and a number that is not among its offered
// targets is ignored. This also keeps an unknown number from being cast to a target.
void CheckFilesModel::pickTarget(int row, int target) {
  const auto button = targetButtonOf(row);
  if (!button) return;
  const auto it = std::find_if(button->offered.begin(), button->offered.end(),
                               [&](BackUpTarget t) { return static_cast<int>(t) == target; });
  if (it == button->offered.end()) return;
  controller_.setTargets(button->paths, *it);
}

// Behaves like a three-state check box: 7 of 10 ticked ticks the rest, 10 of 10 unticks them all.
void CheckFilesModel::tickAll() {
  const auto& state = controller_.state();
  if (!state.book) return;
  const int64_t safe = state.book->countOf(CheckClass::safe);
  controller_.tickAllSafe(state.book->tickedCount() != safe);
}

void CheckFilesModel::classAction(int row, const QString& action) {
  const auto* item = rows_.itemAt(row);
  if (!item || item->kind != CheckListModel::section) return;
  const CheckClass c = item->checkClass;
  // Begins with a coroutine that finishes at once, so an action that matches no branch leaves a
  // harmless finished task behind.
  QCoro::Task<> task = []() -> QCoro::Task<> { co_return; }();
  if (action == QLatin1String("backUp"))
    task = controller_.backUp({c});
  else if (action == QLatin1String("checkAgain"))
    task = controller_.checkClassAgain(c);
  else if (action == QLatin1String("uploadAgain")) {
    // The paths come from the bucketBad class whatever class the row has. They are copied into a
    // set because the call outlives this function and must not depend on entries in the book.
    std::set<std::string> paths;
    for (const auto* entry : controller_.state().book->backUpEntries({CheckClass::bucketBad}))
      paths.insert(entry->path());
    task = controller_.uploadAgain(std::move(paths));
  } else if (action == QLatin1String("restore"))
    task = controller_.restoreInLibrary();
}

// Copies the real paths, not their shown form, one to a line and with no newline at the end: /a
// and /b give two lines. Sorting makes the result independent of the order the book lists them in.
void CheckFilesModel::copyClass(int row) {
  const auto* item = rows_.itemAt(row);
  const auto& state = controller_.state();
  if (!item || item->kind != CheckListModel::section || !state.book || !copy_) return;
  std::vector<std::string> paths;
  for (const auto* entry : state.book->entriesOf(item->checkClass))
    paths.push_back(entry->path());
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const auto& path : paths)
    text += (text.empty() ? "" : "\n") + path;
  copy_(text);
}

// An empty map means there is nothing to ask, because there is no book, work is under way or no
// file is ticked. The caller should open the question only for a filled map.
QVariantMap CheckFilesModel::moveQuestion() const {
  const auto& state = controller_.state();
  if (!state.book || state.busy() || state.book->tickedCount() <= 0) return {};
  std::string text =
      "Each one is held against the library once more first. They stay in the Trash until you empty it. "
      "After "
      "that your bucket holds the only copy.";
  if (state.readOnly)
    text +=
        "\n\nThe system may only let the app read what you dragged here. If it refuses, Choose gives write "
        "access.";
  return {{"title", qs("Move " + countNoun(state.book->tickedCount(), "file") + ", " +
                       formatBytes(state.book->tickedBytes()) + ", to the Trash?")},
          {"text", qs(text)},
          {"confirm", QStringLiteral("Move to Trash")}};
}

// Reads the ticks at the moment of the call, not when the question was put, so a tick changed in
// between counts. The paths are copied into a set that the running move owns.
void CheckFilesModel::move() {
  const auto& state = controller_.state();
  if (!state.book) return;
  std::set<std::string> paths;
  for (const auto& item : state.book->tickedItems())
    paths.insert(item.path);
  auto task = controller_.move(std::move(paths));
  (void)task;
}

void CheckFilesModel::undoMove() {
  auto task = controller_.undoMove();
  (void)task;
}

void CheckFilesModel::dismissMove() {
  controller_.dismissMove();
}

QVariantList emptyFolderRows(const std::vector<EmptyFolder>& folders) {
  QVariantList rows;
  for (const auto& folder : folders)
    rows.push_back(QVariantMap{{"path", QString::fromStdString(folder.path)},
                               {"name", qs(baseNameOf(folder.path))},
                               {"place", qs(emptyFolderPlace(folder))}});
  return rows;
}

// Keeps the order of the given folders, and drops any path that is not among them.
std::vector<EmptyFolder> chosenFolders(const std::vector<EmptyFolder>& folders, const QStringList& paths) {
  std::vector<EmptyFolder> chosen;
  for (const auto& folder : folders)
    if (paths.contains(QString::fromStdString(folder.path))) chosen.push_back(folder);
  return chosen;
}

// When nothing was moved it stays silent, so a zero result needs its own message if one is wanted.
void toastFoldersMoved(int moved) {
  if (moved >= 1) showToast(countNoun(moved, "empty folder") + " in the Trash");
}

QVariantList CheckFilesModel::emptyFolderRows() const {
  const auto& state = controller_.state();
  // The namespace is spelled out because the member function of the same name hides the free one
  // inside the class.
  return state.lastMove ? cleanup::emptyFolderRows(state.lastMove->emptyFolders) : QVariantList{};
}

QString CheckFilesModel::emptyFoldersQuestion(int n) const {
  return qs(cleanup::emptyFoldersQuestion(n));
}

void CheckFilesModel::trashEmptyFolders(const QStringList& paths) {
  const auto& state = controller_.state();
  if (!state.lastMove) return;
  auto chosen = chosenFolders(state.lastMove->emptyFolders, paths);
  if (chosen.empty()) return;
  // The controller is passed by reference and the chosen folders by value, so the list survives
  // even if the last move is dismissed meanwhile. If the model has gone by the end, the folders
  // are still dealt with but no toast appears.
  [](CheckFilesController& controller, std::shared_ptr<bool> alive,
     std::vector<EmptyFolder> chosen) -> QCoro::Task<> {
    const int moved = co_await controller.trashEmptyFolders(std::move(chosen));
    if (*alive) toastFoldersMoved(moved);
  }(controller_, alive_, std::move(chosen));
}

void CheckFilesModel::loadEarlierMoves() {
  auto task = controller_.loadEarlierMoves();
  (void)task;
}

// Counts the rows the cursor can stand on, which leaves out headers, left-out files and earlier
// moves.
int CheckFilesModel::flatCount() const {
  const auto& state = controller_.state();
  if (!state.book) return 0;
  int n = 0;
  for (CheckClass c : kCheckClasses)
    n += static_cast<int>(state.book->rowsOf(c).size());
  return n;
}

// Rows in one page step. A height of 480 with rows of 56 gives 8, since a row that shows only in
// part does not count. A view shorter than one row still moves by 1, and an unknown height or a
// row height of zero or less gives 10.
int checkPageRows(std::optional<double> viewportHeight, double rowHeight) {
  if (!viewportHeight || rowHeight <= 0) return 10;
  return static_cast<int>(std::clamp(std::floor(*viewportHeight / rowHeight), 1.0, 1000.0));
}

// A height of zero or less is stored as unknown, so paging falls back to its fixed step instead of
// moving one row at a time.
void CheckFilesModel::setViewport(double height, double rowHeight) {
  viewport_ = height > 0 ? std::optional(height) : std::nullopt;
  rowHeight_ = rowHeight;
}

void CheckFilesModel::moveCursor(int target) {
  const int n = flatCount();
  // Must come before the clamp, whose upper bound would be -1 and so below its lower bound, which
  // std::clamp does not allow. It also covers End on an empty list, which asks for -1.
  if (n == 0) return;
  // Callers may aim past either end: with three rows, a target of 7 lands on 2 and a target of -4
  // on 0.
  cursor_ = std::clamp(target, 0, n - 1);
  cursorShown_ = true;
  rows_.setCursor(cursor_, cursorShown_);
  // The signal carries the list row, headers included, and not the flat number, since that is what
  // a view needs to scroll.
  if (const int row = rows_.rowOfFlat(cursor_); row >= 0) Q_EMIT cursorMoved(row);
}

// Returns whether the key was used, so that the caller can let an unused one go on. Without a book
// no key is taken.
bool CheckFilesModel::key(int key, int modifiers) {
  const auto& state = controller_.state();
  if (!state.book) return false;
  // Qt reports the Command key as ControlModifier on macOS by default. Testing Meta as well lets
  // either key work.
  const bool command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  if (command) {
    if (key == Qt::Key_A) {
      // Unlike tickAll this does not toggle: the plain shortcut ticks everything, and with Shift
      // it clears everything.
      controller_.tickAllSafe((modifiers & Qt::ShiftModifier) == 0);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Q_EMIT askMove();
      return true;
    }
    if (key == Qt::Key_F) {
      Q_EMIT focusFilter();
      return true;
    }
    // Stops here so that a plain key's action is not also run when a command key is held.
    return false;
  }
  switch (key) {
    case Qt::Key_Down:
      // The first Down only brings a hidden cursor into view where it stands; later ones move it.
      moveCursor(cursorShown_ ? cursor_ + 1 : cursor_);
      return true;
    case Qt::Key_Up:
      moveCursor(cursor_ - 1);
      return true;
    case Qt::Key_PageDown:
      moveCursor(cursor_ + checkPageRows(viewport_, rowHeight_));
      return true;
    case Qt::Key_PageUp:
      moveCursor(cursor_ - checkPageRows(viewport_, rowHeight_));
      return true;
    case Qt::Key_Home:
      moveCursor(0);
      return true;
    case Qt::Key_End:
      moveCursor(flatCount() - 1);
      return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      Q_EMIT askMove();
      return true;
    case Qt::Key_Escape:
      // Escape undoes one thing at a time: first the filter, then the highlight. With neither left
      // the key is not taken and is free for something else.
      if (state.book->filterSet()) {
        controller_.setFilter("");
        return true;
      }
      if (cursorShown_) {
        cursorShown_ = false;
        rows_.setCursor(cursor_, cursorShown_);
        return true;
      }
      return false;
    default:
      break;
  }
  // Space, Return and the side arrows act on the cursor row.
  const int row = rows_.rowOfFlat(cursor_);
  // The row can be -1 when the cursor's position no longer exists, and itemAt turns that into
  // null. The cursor need not be visible, so these keys also act on the row last tapped.
  if (key == Qt::Key_Right || key == Qt::Key_Left) {
    const auto* item = rows_.itemAt(row);
    const auto* r = item ? rows_.checkRowOf(*item) : nullptr;
    const auto* folderRow = r ? std::get_if<CheckFolderRow>(r) : nullptr;
    // A file has nothing to open or close, so the side arrows are left for others to use.
    if (!folderRow) return false;
    // Right opens a closed folder, Left closes an open one; the other way round changes nothing.
    if (state.book->isOpen(*folderRow->node, item->checkClass) == (key == Qt::Key_Left))
      controller_.toggleOpen(*folderRow->node, item->checkClass);
    return true;
  }
  if (key == Qt::Key_Space) {
    if (row < 0) return false;
    const auto* item = rows_.itemAt(row);
    const auto* r = rows_.checkRowOf(*item);
    // Refusing the key here, instead of letting tickRow ignore it, lets the caller know that Space
    // did nothing.
    if (!r || item->checkClass != CheckClass::safe) return false;
    if (const auto* fileRow = std::get_if<CheckFileRow>(r); fileRow && fileRow->entry->uploading)
      return false;
    tickRow(row);
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Does the same as a tap, which also hides the highlight on that row. Return counts as used
    // even when there is no cursor row.
    if (row >= 0) tapRow(row);
    return true;
  }
  return false;
}

}  // namespace ombrel::cleanup
