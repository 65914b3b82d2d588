/*
 * Turns what the page reports (clicks, keys, menus, drags) into changes of the selection, the
 * folder and the search, and into calls of the services it was given. The kernel holds the
 * selection, search, cut and listing; `rebuild()` makes a new listing from the index, folder,
 * query and waiting files and passes it to the rows model, so a change to one of these has to end
 * there. Dialogs run as coroutines: `ask` emits a numbered question and waits until the page calls
 * `answer`. The controller can be destroyed during such a wait, so the coroutines hold a weak
 * pointer to `alive_` and test it before they touch members again.
 */
#include "features/files/screens/files_screen_controller.h"

#include <QDateTime>
#include <QLocale>
#include <QQmlEngine>
#include <QVariantMap>
#include <utility>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "features/files/commands/file_name_rule.h"
#include "features/folder_import/drops/drop_target.h"

namespace ombrel::files {

namespace {

const ScopedLog kFilesLog("files");

// Qt's modifier bits; the key arrives from QML as plain numbers.
constexpr int kShiftModifier = 0x02000000;
constexpr int kControlModifier = 0x04000000;
constexpr int kAltModifier = 0x08000000;
constexpr int kMetaModifier = 0x10000000;
constexpr int kKeypadModifier = 0x20000000;

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

QVariantList actionList(const std::vector<BarAction>& actions) {
  QVariantList out;
  for (const auto& action : actions)
    out.push_back(
        QVariantMap{{"id", text(action.id)}, {"tooltip", text(action.tooltip)}, {"icon", text(action.icon)}});
  return out;
}

// The day in the machine's time zone, with the C locale's English month names whatever the system
// language: 0 ms reads "1 Jan 1970" in UTC.
std::string localDay(int64_t ms) {
  return QLocale::c()
      .toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("d MMM yyyy"))
      .toStdString();
}

}  // namespace

// The readers passed to the rows model look at `services_`, the index and the kernel when they are
// called, not now. That is why the default for `dayText` can still be filled in below.
FilesScreenController::FilesScreenController(FilesScreenServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      rows_({[this](const std::string& folderId) { return index().queuedDeep(folderId); },
             [this](int64_t ms) { return services_.dayText(ms); },
             [this](int selectable, const std::string& key) { return marksOf(selectable, key); }}) {
  if (!services_.dayText) services_.dayText = localDay;
  // Without dialogs of its own the controller asks the page.
  if (!services_.askFolderName)
    services_.askFolderName = [this](std::string title, std::string confirm,
                                     std::string initial) -> QCoro::Task<std::optional<std::string>> {
      // An invalid value means the question was dismissed. A name that is empty after trimming
      // counts as dismissed too, so callers never get an empty folder name from this dialog.
      const QVariant value =
          co_await ask(QStringLiteral("folderName"),
                       {{"title", text(title)}, {"confirm", text(confirm)}, {"initial", text(initial)}});
      const QString name = value.toString().trimmed();
      if (!value.isValid() || name.isEmpty()) co_return std::nullopt;
      co_return name.toStdString();
    };
  if (!services_.askFileName)
    services_.askFileName = [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
      const QVariant value = co_await ask(QStringLiteral("fileName"), {{"name", text(name)}});
      // Unlike the folder name, the text is passed on untrimmed and may be empty; `runRename` puts
      // it through `cleanFileName`.
      if (!value.isValid() || value.isNull()) co_return std::nullopt;
      co_return value.toString().toStdString();
    };
  if (!services_.confirmFolderDelete)
    services_.confirmFolderDelete = [this](ConfirmTexts texts) -> QCoro::Task<bool> {
      const QVariant value =
          co_await ask(QStringLiteral("confirm"), {{"title", text(texts.title)},
                                                   {"text", text(texts.text)},
                                                   {"confirmLabel", text(texts.confirmLabel)},
                                                   {"destructive", true}});
      // A dismissed question gives an invalid value, which reads as false, so closing the dialog
      // never deletes.
      co_return value.toBool();
    };
  selectionListener_ = kernel_.selection().listen([this] {
    refreshRows();
    Q_EMIT selectionChanged();
  });
  // There is no index yet: this gives an empty listing and the "loading" state until `setIndex` is
  // called.
  rebuild();
}

FilesScreenController::~FilesScreenController() {
  *alive_ = false;
  // This has to come before the answers below: a coroutine that resumes on one of them finds its
  // weak pointer expired and ends without using the controller.
  alive_.reset();
  // Questions still open are answered with nothing.
  auto open = std::move(questions_);
  // The questions were moved out of the member first, so nothing that runs on an answer can change
  // the map being walked.
  for (auto& [request, answer] : open)
    answer.complete(QVariant());
  selectionListener_.reset();
}

// The question is stored before the signal goes out, so a page that answers straight from its
// handler finds it. The stored copy shares its result with the one awaited here. Numbers only go
// up, so a late answer cannot hit a newer question.
QCoro::Task<QVariant> FilesScreenController::ask(QString kind, QVariantMap args) {
  const int request = ++lastQuestion_;
  SharedFuture<QVariant> answer;
  questions_.emplace(request, answer);
  Q_EMIT questionAsked(request, kind, args);
  co_return co_await answer;
}

// An unknown number, or a second answer to the same question, is ignored.
void FilesScreenController::answer(int request, const QVariant& value) {
  auto found = questions_.find(request);
  if (found == questions_.end()) return;
  SharedFuture<QVariant> answer = found->second;
  // Taken out before it completes, so code that resumes on the answer sees the question as closed
  // and may ask another.
  questions_.erase(found);
  answer.complete(value);
}

// The same rule `runRename` applies to the typed name, so the dialog and the rename agree on what
// is valid.
bool FilesScreenController::acceptsFileName(const QString& name) const {
  return cleanFileName(name.toStdString()).has_value();
}

int FilesScreenController::fileNameSelectionEnd(const QString& name) const {
  return static_cast<int>(renameSelectionEnd(name.toStdString()));
}

// Before the first index arrives callers read an empty one, so lookups find nothing and need no
// null check.
const FilesIndex& FilesScreenController::index() const {
  return index_ ? *index_ : *FilesIndex::empty();
}

int64_t FilesScreenController::nowMs() const {
  return services_.clock ? services_.clock->nowMs() : SystemClock::instance().nowMs();
}

// A good index also clears an earlier error. The arrival signal for the first content goes out
// once; later indexes replace the rows without it.
void FilesScreenController::setIndex(FilesIndexPtr index) {
  const bool first = !index_;
  index_ = std::move(index);
  failed_ = false;
  errorText_.clear();
  if (first) Q_EMIT arrive(0);
  // A folder deleted elsewhere sends the screen back to the top level.
  if (folder_ && !index_->folders().count(*folder_)) {
    // `go` ends in a rebuild of its own, because the folder changes from a set one to none, hence
    // the return.
    go(QString());
    return;
  }
  rebuild();
}

// The last index is kept, so the rows are still there when a later `setIndex` clears the error.
// The text stays empty for an error without a known message.
void FilesScreenController::setIndexError(std::exception_ptr error) {
  failed_ = true;
  errorText_ = storage::knownErrorMessage(error).value_or("");
  kFilesLog.w("the Files index failed", error);
  rebuild();
}

// The shift is worked out from the old and the new folder, so it must come before `folder_` is
// overwritten. The early return also ends the circle when the folder set by `go` comes back here
// from outside.
void FilesScreenController::setFolder(FolderKey folder) {
  if (folder == folder_) return;
  const int shift = arrivalShiftFor(index(), folder_, folder);
  folder_ = std::move(folder);
  kernel_.setShown(folder_);
  Q_EMIT arrive(shift);
  rebuild();
}

void FilesScreenController::setWaiting(const std::string& key,
                                       std::optional<std::vector<WaitingPlainFile>> files) {
  // A reading for a folder that was left in the meantime carries the old key and is dropped.
  if (key != waitingKey_) return;
  waiting_ = std::move(files);
  rebuild();
}

// Brings the kernel's listing, the rows model and the page in line with the current state, in that
// order. The selection is pruned after the new listing is in place, since that listing decides
// which rows still exist.
void FilesScreenController::rebuild() {
  const std::string key = waitingKeyFor(index(), folder_);
  if (key != waitingKey_) {
    waitingKey_ = key;
    // The old folder's waiting files go before the signal: a receiver may call `setWaiting` with
    // the new key at once, and a later reset would throw those files away.
    waiting_.reset();
    Q_EMIT waitingKeyChanged();
  }
  // A null pointer means the waiting files have not been read yet, which is not the same as having
  // read that there are none.
  kernel_.setListing(listingFor(index_ ? index_ : FilesIndex::empty(), folder_, kernel_.searching(),
                                kernel_.query(), waiting_ ? &*waiting_ : nullptr));
  rows_.setListing(kernel_.listing());
  // Selected rows that vanished leave the selection; the listener redraws their marks then.
  kernel_.pruneSelection();
  Q_EMIT changed();
  Q_EMIT selectionChanged();
}

void FilesScreenController::refreshRows() {
  rows_.marksChanged();
}

// `selectable` counts without the leading summary, which passes -1 and gets no marks. With no
// active selection the cursor's row looks selected; once one is active, only the rows in it do.
// Rows being dragged look the same as cut ones.
FilesRowsModel::Marks FilesScreenController::marksOf(int selectable, const std::string& key) const {
  if (selectable < 0) return {};
  const auto& selection = kernel_.selection();
  const bool isCursor = selection.cursor() == selectable;
  return {selection.contains(key) || (!selection.isActive() && isCursor),
          isCursor && selection.cursorVisible(),
          kernel_.cutKeys().count(key) > 0 || dragKeys_.count(key) > 0};
}

// The order of the checks decides: an error hides rows that are still loaded, and the empty states
// are reached only with an index and no rows. A search without matches is told apart from an empty
// folder before the folder is looked at.
QString FilesScreenController::bodyState() const {
  if (failed_) return QStringLiteral("error");
  if (!index_) return QStringLiteral("loading");
  if (!kernel_.listing().shown().empty()) return QStringLiteral("list");
  if (kernel_.searching() && searchesFor(kernel_.query())) return QStringLiteral("noMatch");
  if (folder_) return QStringLiteral("folderEmpty");
  return QStringLiteral("noFiles");
}

QVariantList FilesScreenController::crumbs() const {
  // The first crumb has an empty id, which `go` reads as the top level.
  QVariantList out{QVariantMap{{"id", QString()}, {"name", QStringLiteral("Files")}}};
  if (!folder_) return out;
  for (const auto& folder : index().pathOf(*folder_))
    out.push_back(QVariantMap{{"id", text(folder.id)}, {"name", text(folder.name)}});
  return out;
}

QString FilesScreenController::barTitle() const {
  return text(selectionBarFor(kernel_.selection().ids(), compact_, false).title);
}

QVariantList FilesScreenController::barActions() const {
  const bool several = services_.severalStores && services_.severalStores();
  return actionList(selectionBarFor(kernel_.selection().ids(), compact_, several).actions);
}

QVariantList FilesScreenController::barMore() const {
  const bool several = services_.severalStores && services_.severalStores();
  return actionList(selectionBarFor(kernel_.selection().ids(), compact_, several).more);
}

// `position` counts the list's rows with the waiting summary in front, the kernel's index counts
// without it. With one leading row, position 0 opens the summary and position 3 is index 2. A
// position past the end is ignored.
void FilesScreenController::click(int position, bool shift, bool command) {
  const int leading = kernel_.listing().leading();
  if (position < leading) {
    openRow(kWaitingSummaryKey);
    return;
  }
  const int index = position - leading;
  if (index >= static_cast<int>(kernel_.listing().size())) return;
  const std::string key = kernel_.listing().keyAt(index);
  // The kernel returns true when this click should open the row. The key was copied before, so the
  // row to open is the one clicked.
  if (kernel_.click(index, shift, command, nowMs())) openRow(key);
  Q_EMIT focusList();
}

void FilesScreenController::clickedNowhere() {
  kernel_.clickedNowhere();
  Q_EMIT focusList();
}

bool FilesScreenController::key(int key, int modifiers, const QString& typed, bool repeat, bool typing) {
  FilesKey event;
  event.type = repeat ? FilesKey::Type::repeat : FilesKey::Type::down;
  event.key = key;
  event.shift = modifiers & kShiftModifier;
  event.control = modifiers & kControlModifier;
  event.alt = modifiers & kAltModifier;
  event.meta = modifiers & kMetaModifier;
  event.keypad = modifiers & kKeypadModifier;
  event.text = typed.toStdString();
  const auto outcome = kernel_.handleKey(event, typing, folder_.has_value());
  // Sent before the command runs: a command that changes the folder ends with its own scroll to 0,
  // and that one has to come last.
  if (auto offset = kernel_.takeScroll()) Q_EMIT scrollTo(*offset);
  runCommand(outcome);
  return outcome.handled;
}

void FilesScreenController::runCommand(const FilesKeyOutcome& outcome) {
  // Copied up front, because several commands below clear or change the selection. Opening and
  // renaming use just the first target.
  const auto targets = kernel_.targets();
  switch (outcome.command) {
    case FilesCommand::none:
      break;
    case FilesCommand::closeSearch:
      closeSearch();
      break;
    case FilesCommand::focusList:
      Q_EMIT focusList();
      break;
    case FilesCommand::copy:
      copy(targets);
      break;
    case FilesCommand::newFolder:
      newFolder();
      break;
    case FilesCommand::cut:
      cut();
      break;
    case FilesCommand::paste:
      paste();
      break;
    case FilesCommand::openSearch:
      openSearch(text(outcome.text));
      break;
    case FilesCommand::goUp:
      goUp();
      break;
    case FilesCommand::open:
      if (!targets.empty()) openRow(targets.front());
      break;
    case FilesCommand::trash:
      (void)runTrash(targets);
      break;
    case FilesCommand::rename:
      // The task is not awaited: `runRename` catches its own errors and reports them in a toast.
      if (!targets.empty()) (void)runRename(targets.front());
      break;
    case FilesCommand::moveTo:
      moveTo(targets);
      break;
  }
}

// Undoes one layer per call and returns false when none is left. In Work/Taxes with a search open
// and rows selected, the steps are: clear the selection, close the search, go to Work, go to the
// top level, then false.
bool FilesScreenController::backStep() {
  if (kernel_.selection().isActive()) {
    kernel_.selection().clear();
    return true;
  }
  if (kernel_.searching()) {
    closeSearch();
    return true;
  }
  if (folder_) {
    goUp();
    return true;
  }
  return false;
}

void FilesScreenController::go(const QString& folderId) {
  FolderKey folder = folderId.isEmpty() ? FolderKey() : FolderKey(folderId.toStdString());
  // The kernel is reset first, since `setFolder` rebuilds with the kernel's search state. The
  // service hears of the new folder after `folder_` is set, so an echo of it changes nothing.
  kernel_.resetForFolder();
  setFolder(folder);
  if (services_.setFolder) services_.setFolder(folder);
  Q_EMIT scrollTo(0);
  Q_EMIT focusList();
}

void FilesScreenController::goUp() {
  if (!folder_) return;
  const auto found = index().folders().find(*folder_);
  // A folder the index no longer holds has no known parent, so going up leads to the top level.
  const FolderKey parent = found == index().folders().end() ? FolderKey() : found->second.parentId;
  go(parent ? text(*parent) : QString());
}

void FilesScreenController::openSearch(const QString& query) {
  kernel_.openSearch(query.toStdString());
  rebuild();
  Q_EMIT focusSearch();
}

void FilesScreenController::closeSearch() {
  kernel_.closeSearch();
  rebuild();
  Q_EMIT focusList();
}

void FilesScreenController::setQuery(const QString& query) {
  // Setting the text that is already there, as when a field echoes it back, costs no rebuild.
  if (query.toStdString() == kernel_.query()) return;
  kernel_.setQuery(query.toStdString());
  rebuild();
}

void FilesScreenController::setListWidth(double width) {
  const bool wide = kernel_.wide();
  kernel_.setListWidth(width);
  // A resize changes the width many times; the page is told only when the list crosses between
  // wide and narrow.
  if (wide != kernel_.wide()) Q_EMIT changed();
}

void FilesScreenController::setViewport(double offset, double height) {
  kernel_.setViewport(offset, height);
}

void FilesScreenController::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  // The bar's title and actions depend on `compact_`, and the page reads them again on this
  // signal.
  Q_EMIT selectionChanged();
}

void FilesScreenController::deselectAll() {
  kernel_.selection().clear();
}

void FilesScreenController::barAction(const QString& id) {
  // A copy: the actions below may clear the selection while they still work through the keys. An
  // action whose service is not set does nothing.
  const auto keys = kernel_.selection().ids();
  if (keys.empty()) return;
  if (id == "rename")
    (void)runRename(keys.front());
  else if (id == "copy")
    copy(keys);
  else if (id == "save" && services_.saveCopies)
    services_.saveCopies(keys);
  else if (id == "move")
    moveTo(keys);
  else if (id == "keepIn")
    keepIn(keys);
  else if (id == "trash")
    (void)runTrash(keys);
}

// Fixes what the menu will act on while it is open; `menuAction` reads it back later. A row in the
// selection stands for the whole selection. Another row drops the selection and gets the cursor
// with a visible ring, except a waiting row, which gets its own menu and leaves the selection
// alone.
QVariantList FilesScreenController::openMenu(int position) {
  menuTargets_.clear();
  menuKey_.clear();
  menuRing_ = false;
  const auto& listing = kernel_.listing();
  const int index = position - listing.leading();
  // With one leading row, position 0 gives index -1 and means the summary. Position -1, no row at
  // all, fails the first test and gets an empty menu below.
  if (position >= 0 && index < 0) {
    menuKey_ = kWaitingSummaryKey;
    menuTargets_ = {menuKey_};
    return {QVariantMap{{"id", QStringLiteral("move")},
                        {"label", QStringLiteral("Move to...")},
                        {"shortcut", QString()},
                        {"icon", QStringLiteral("drive_file_move")}}};
  }
  if (index < 0 || index >= static_cast<int>(listing.size())) return {};
  auto& selection = kernel_.selection();
  menuKey_ = listing.keyAt(index);
  std::vector<MenuEntry> entries;
  if (isQueueKey(menuKey_) && !selection.contains(menuKey_)) {
    menuTargets_ = {menuKey_};
    entries = waitingRowMenu();
  } else {
    if (selection.contains(menuKey_)) {
      menuTargets_ = selection.ids();
    } else {
      selection.clear();
      selection.setAnchor(index);
      selection.setCursor(index, true);
      menuRing_ = true;
      menuTargets_ = {menuKey_};
    }
    const bool several = services_.severalStores && services_.severalStores();
    entries = rowMenuFor(menuTargets_, several);
  }
  QVariantList out;
  for (const auto& entry : entries)
    out.push_back(QVariantMap{{"id", text(entry.id)},
                              {"label", text(entry.label)},
                              {"shortcut", text(entry.shortcut)},
                              {"icon", text(entry.icon)}});
  return out;
}

void FilesScreenController::menuClosed() {
  // The clicked row stays the focused one; its ring goes with the menu.
  if (menuRing_) kernel_.selection().setCursor(kernel_.selection().cursor(), false);
  // The targets and the key are kept, so an action that arrives after the menu has closed still
  // finds them.
  menuRing_ = false;
}

// Opening, renaming and taking out of the queue work on the clicked row; the other actions work on
// the targets fixed by `openMenu`. The waiting summary knows only "move".
void FilesScreenController::menuAction(const QString& id) {
  const auto targets = menuTargets_;
  const auto key = menuKey_;
  if (targets.empty()) return;
  if (key == kWaitingSummaryKey) {
    if (id == "move") (void)runMoveWaitingCount();
    return;
  }
  if (id == "open" || id == "openElsewhere")
    openRow(key);
  else if (id == "copy")
    copy(targets);
  else if (id == "save" && services_.saveCopies)
    services_.saveCopies(targets);
  else if (id == "rename")
    (void)runRename(key);
  else if (id == "move")
    moveTo(targets);
  else if (id == "keepIn")
    keepIn(targets);
  else if (id == "trash")
    (void)runTrash(targets);
  else if (id == "unqueue") {
    if (auto queueId = queueIdOf(key)) (void)runUnqueue({*queueId});
  }
}

void FilesScreenController::tryAgain() {
  if (services_.reload) services_.reload();
}

// `watch` is switched on here and off in `hidden()`, so the page should call the two in pairs.
void FilesScreenController::shown() {
  if (services_.sweepDropInbox) services_.sweepDropInbox();
  if (services_.watch) services_.watch(true);
}

void FilesScreenController::hidden() {
  if (services_.watch) services_.watch(false);
}

QCoro::Task<bool> FilesScreenController::askConfirmation(ConfirmTexts texts, bool destructive) {
  const QVariant value = co_await ask(QStringLiteral("confirm"), {{"title", text(texts.title)},
                                                                  {"text", text(texts.text)},
                                                                  {"confirmLabel", text(texts.confirmLabel)},
                                                                  {"destructive", destructive}});
  co_return value.toBool();
}

void FilesScreenController::toast(const std::string& message, bool error, std::optional<std::string> action) {
  if (services_.toast) services_.toast(message, error, std::move(action));
}

QCoro::Task<> FilesScreenController::runNewFolder() {
  std::weak_ptr<bool> alive = alive_;
  // Taken before the dialog opens: the folder is made where it was asked for, even if the screen
  // shows another one by the time a name is given.
  const FolderKey parent = folder_;
  auto name = co_await services_.askFolderName("New folder", "Create", "");
  if (!name || alive.expired()) co_return;
  try {
    co_await services_.createFolder(*name, parent);
  } catch (...) {
    auto error = std::current_exception();
    kFilesLog.w("creating a folder failed", error);
    if (!alive.expired()) toast(storage::errorMessage(error, "create the folder"), true);
  }
}

QCoro::Task<> FilesScreenController::runRename(std::string key) {
  std::weak_ptr<bool> alive = alive_;
  const FilesIndexPtr shown = index_ ? index_ : FilesIndex::empty();
  try {
    if (isFolderKey(key)) {
      const std::string id = folderIdOf(key);
      const auto found = shown->folders().find(id);
      const std::string current = found == shown->folders().end() ? std::string() : found->second.name;
      auto name = co_await services_.askFolderName("Rename folder", "Rename", current);
      if (!name || alive.expired()) co_return;
      // Written even when unchanged: the seal follows the name.
      co_await services_.renameFolder(id, *name);
      co_return;
    }
    const PlainFileRow* file = shown->fileById(key);
    if (!file) co_return;
    const std::string current = file->name;
    auto typed = co_await services_.askFileName(current);
    if (!typed || alive.expired()) co_return;
    auto name = cleanFileName(*typed);
    // A name that breaks the rule, or the same name again, writes nothing. Folders differ: there
    // an unchanged name is written as well.
    if (!name || *name == current) co_return;
    const auto result = co_await services_.renameFile(key, *name);
    if (alive.expired()) co_return;
    if (result == MetadataWriteResult::tooNew)
      toast("A newer app version wrote this file. Update the app to rename it.", true);
    else if (result == MetadataWriteResult::unavailable)
      toast("This file is not available yet.", true);
  } catch (...) {
    auto error = std::current_exception();
    kFilesLog.w("renaming in Files failed", error);
    if (!alive.expired()) toast(storage::errorMessage(error, "rename it"), true);
  }
}

QCoro::Task<> FilesScreenController::runUnqueue(std::vector<int64_t> queueIds) {
  if (queueIds.empty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  const size_t asked = queueIds.size();
  const int64_t took = co_await services_.unqueue(std::move(queueIds));
  // The toast appears only when nothing could be taken out: with three asked and one taken it
  // stays silent.
  if (took == 0 && !alive.expired()) toast(stillUploadingText(asked));
}

// Splits the keys into waiting files, folders and plain files, asks once, then acts. Waiting files
// on their own leave the queue without a question. In a mixed selection they wait for the same yes
// as the rest, and a no leaves everything, the selection included, as it was.
QCoro::Task<> FilesScreenController::runTrash(std::vector<std::string> keys) {
  if (keys.empty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  // Held for the whole method: the folders are looked up again after the dialogs, and `setIndex`
  // may have replaced the member by then.
  const FilesIndexPtr shown = index_ ? index_ : FilesIndex::empty();
  std::vector<int64_t> queueIds;
  std::vector<std::string> folderIds;
  for (const auto& key : keys) {
    if (isQueueKey(key)) {
      if (auto id = queueIdOf(key)) queueIds.push_back(*id);
    } else if (isFolderKey(key)) {
      folderIds.push_back(folderIdOf(key));
    }
  }
  if (!queueIds.empty() && queueIds.size() == keys.size()) {
    kernel_.selection().clear();
    co_await runUnqueue(std::move(queueIds));
    co_return;
  }
  const FilesDeletion plan = deletionPlanFor(*shown, folderIds);
  std::vector<std::string> fileIds;
  // A file can be selected itself and also lie in a selected folder. If f1 is selected and the
  // folder's plan lists f1 and f2, the result is f1, f2, with f1 counted once.
  std::set<std::string> met;
  for (auto& id : fileIdsOf(keys))
    if (met.insert(id).second) fileIds.push_back(id);
  for (const auto& id : plan.trashIds)
    if (met.insert(id).second) fileIds.push_back(id);

  bool yes = false;
  if (!folderIds.empty()) {
    std::vector<std::string> names;
    for (const auto& id : folderIds) {
      const auto found = shown->folders().find(id);
      names.push_back(found == shown->folders().end() ? std::string(kUnnamedFolder) : found->second.name);
    }
    std::optional<std::string> note;
    if (services_.onlyInLibraryNote) note = co_await services_.onlyInLibraryNote(fileIds);
    // The wait for the note can outlast the controller, and the next line uses its services.
    if (alive.expired()) co_return;
    yes = co_await services_.confirmFolderDelete(folderDeleteTexts(plan, names, note));
  } else {
    yes = co_await services_.confirmTrash(fileIds);
  }
  if (!yes || alive.expired()) co_return;

  // A folder that still holds files to trash, or trashed ones, stays: hidden until one comes back.
  std::vector<std::string> outright;
  // Each folder is judged by a plan of its own, so one that still holds files does not keep
  // another from being deleted. When a folder goes outright, the folders below it go too; the
  // comparison with `id` keeps it from being listed twice.
  for (const auto& id : folderIds) {
    const auto own = deletionPlanFor(*shown, {id});
    const auto found = shown->folders().find(id);
    if (own.trashIds.empty() && (found == shown->folders().end() || found->second.trashedCount == 0)) {
      outright.push_back(id);
      for (auto& below : shown->tree().descendants(id))
        if (below != id) outright.push_back(std::move(below));
    }
  }
  kernel_.selection().clear();
  try {
    if (!queueIds.empty()) co_await runUnqueue(queueIds);
    if (!folderIds.empty()) co_await services_.removeFolders(plan, outright);
    // The folder toast is for the case where folders went and there were no files to trash.
    if (!fileIds.empty())
      co_await services_.trashFiles(fileIds);
    else if (!outright.empty() && !alive.expired())
      toast("Folder deleted.");
  } catch (...) {
    auto error = std::current_exception();
    kFilesLog.w("trashing from Files failed", error);
    if (!alive.expired()) toast(storage::errorMessage(error, "move that to the trash"), true);
  }
}

QCoro::Task<> FilesScreenController::runAddFiles() {
  std::weak_ptr<bool> alive = alive_;
  try {
    auto outcome = co_await services_.addFiles(folder_);
    // A closed chooser gives no outcome, so the problems of the previous import stay available.
    if (!outcome || alive.expired()) co_return;
    // Set before the toast appears, because its "Details" action opens this list.
    problems_ = std::move(outcome->problems);
    Q_EMIT problemsChanged();
    toast(outcome->text, outcome->failed,
          problems_.empty() ? std::nullopt : std::optional<std::string>("Details"));
  } catch (...) {
    auto error = std::current_exception();
    kFilesLog.w("adding files failed", error);
    if (!alive.expired()) toast(storage::errorMessage(error, "add the files"), true);
  }
}

QString FilesScreenController::problemsTitle() const {
  return QString::fromStdString(folder_import::problemsTitle(problems_.size()));
}

QVariantList FilesScreenController::problems() const {
  return folder_import::problemRows(problems_);
}

void FilesScreenController::toastAction(const QString& action) {
  // The action is recognised by the very text `runAddFiles` gave the toast, so the two must stay
  // equal.
  if (action == QStringLiteral("Details") && !problems_.empty()) Q_EMIT problemsRequested();
}

QCoro::Task<> FilesScreenController::runMoveWaitingCount() {
  if (!services_.queuedIds) co_return;
  std::weak_ptr<bool> alive = alive_;
  // Kept from before the wait, so the request names the folder whose files were counted even if
  // the screen has moved on.
  const FolderKey folder = folder_;
  auto ids = co_await services_.queuedIds(index().queuedCollections(folder));
  if (alive.expired() || ids.empty() || !services_.pickMoveTarget) co_return;
  FilesMoveRequest request;
  request.queueIds = std::move(ids);
  request.sources = {folder};
  services_.pickMoveTarget(std::move(request));
}

void FilesScreenController::copy(const std::vector<std::string>& keys) {
  if (auto refusal = copyRefusal(keys)) {
    toast(*refusal);
    return;
  }
  if (!keys.empty() && services_.copy) services_.copy(keys);
}

void FilesScreenController::moveTo(const std::vector<std::string>& keys) {
  auto request = moveRequestFor(keys, kernel_.listing(), index(), folder_);
  // With nothing to move, no picker opens.
  if (request.count() == 0 || !services_.pickMoveTarget) return;
  services_.pickMoveTarget(std::move(request));
}

void FilesScreenController::keepIn(const std::vector<std::string>& keys) {
  if (!services_.keepIn || keys.empty()) return;
  KeepInTarget target;
  // A single folder is handed over as a folder with its name; other keys go over in `fileIds` as
  // they are.
  if (keys.size() == 1 && isFolderKey(keys.front())) {
    const std::string id = folderIdOf(keys.front());
    const auto found = index().folders().find(id);
    target.folderId = id;
    target.folderName = found == index().folders().end() ? std::string("this folder") : found->second.name;
  } else {
    target.fileIds = keys;
  }
  services_.keepIn(std::move(target));
}

void FilesScreenController::openRow(const std::string& key) {
  if (key == kWaitingSummaryKey) {
    if (services_.push) services_.push("/uploads");
    return;
  }
  const FilesRow* found = kernel_.listing().find(key);
  if (!found) return;
  if (const auto* folder = std::get_if<FolderRowItem>(found)) {
    // The id is copied first: closing the search rebuilds the listing that `found` and `folder`
    // point into.
    const std::string id = folder->folder->id;
    if (kernel_.searching()) closeSearch();
    go(text(id));
  } else if (std::holds_alternative<PlainRowItem>(*found)) {
    if (services_.openElsewhere) services_.openElsewhere(key);
  } else if (const auto* waiting = std::get_if<WaitingRowItem>(found)) {
    // A waiting row reacts only when its upload has failed; otherwise there is nothing to open.
    if (waiting->file.failed && services_.push) services_.push("/diagnostics/uploads");
  }
}

void FilesScreenController::cut() {
  // The request read on the next line is there only after a successful cut. No rebuild is needed,
  // since a cut changes how rows are marked and not which ones are listed.
  if (!kernel_.cut(index(), folder_)) return;
  toast(cutToastText(*kernel_.cutRequest()));
  refreshRows();
}

void FilesScreenController::paste() {
  FilesMoveRequest request;
  if (auto refusal = kernel_.paste(folder_, request)) {
    toast(*refusal);
    return;
  }
  // The paste may have used up the cut, so its marks are read again before the move starts.
  refreshRows();
  if (request.count() > 0 && services_.move) services_.move(std::move(request), folder_);
}

// Dragging a selected row takes the whole selection along, another row goes alone and leaves the
// selection as it is: with a and b selected, dragging b moves both and dragging c moves only c. A
// null result means there is nothing to drag.
QObject* FilesScreenController::startDrag(int position) {
  const int index = position - kernel_.listing().leading();
  if (index < 0 || index >= static_cast<int>(kernel_.listing().size())) return nullptr;
  const std::string key = kernel_.listing().keyAt(index);
  auto& selection = kernel_.selection();
  const std::vector<std::string> keys =
      selection.contains(key) ? selection.ids() : std::vector<std::string>{key};
  auto request = moveRequestFor(keys, kernel_.listing(), this->index(), folder_);
  if (request.count() == 0) return nullptr;
  drag_ = std::make_unique<FilesDragPayload>(std::move(request));
  // The page holds it only for the drag; it stays this controller's.
  QQmlEngine::setObjectOwnership(drag_.get(), QQmlEngine::CppOwnership);
  dragKeys_ = std::set<std::string>(keys.begin(), keys.end());
  // Where a refused drag has to return to. `openDuringDrag` leaves it alone, so it still names the
  // starting folder after several folders were opened on the way.
  dragFrom_ = folder_;
  refreshRows();
  Q_EMIT dragChanged();
  Q_EMIT selectionChanged();
  return drag_.get();
}

void FilesScreenController::dropped(QObject* drag, const QVariant& folderId) {
  auto* payload = qobject_cast<FilesDragPayload*>(drag);
  if (!payload) return;
  FolderKey target;
  // An invalid, null or empty id stands for the top level.
  if (folderId.isValid() && !folderId.isNull() && !folderId.toString().isEmpty())
    target = folderId.toString().toStdString();
  // Checked here again, so a target that cannot take the rows changes nothing, not even the
  // selection.
  if (!payload->request().canMoveInto(target)) return;
  kernel_.selection().clear();
  if (services_.move) services_.move(payload->request(), std::move(target));
}

void FilesScreenController::openDuringDrag(const QString& folderId) {
  if (!drag_) return;
  if (kernel_.searching()) closeSearch();
  go(folderId);
}

// Say a drag starts in A and a hover opens B. Accepted without a target of this screen, it moves
// into B; not accepted, the screen goes back to A. If B cannot take the rows, nothing moves and B
// stays open.
void FilesScreenController::endDrag(bool accepted) {
  if (!drag_) return;
  // Moved into a local, which ends the drag for the other methods and makes a second call return
  // at once, while the payload lives on until this method is done.
  auto payload = std::move(drag_);
  dragKeys_.clear();
  const FolderKey from = std::exchange(dragFrom_, std::nullopt);
  // A drag taken by no target of this screen after a hover opened a folder goes into the folder shown; one
  // that nothing took goes back to where it started.
  if (accepted && payload->opened() && !payload->dropped()) {
    if (payload->request().canMoveInto(folder_)) dropped(payload.get(), text(folder_.value_or("")));
  } else if (!accepted && folder_ != from) {
    go(text(from.value_or("")));
  }
  refreshRows();
  Q_EMIT dragChanged();
  Q_EMIT selectionChanged();
}

}  // namespace ombrel::files
