/*
 * Turns the watched folders, the running import, the watch states and the upload queue counts into
 * the tiles and texts a screen shows, and passes taps on to the callbacks in actions_. The set
 * functions store their input and call rebuild(), which makes the whole tile list anew from the
 * stored state and emits changed(). A question about a folder's content is a coroutine: ask()
 * publishes it and waits, and settle() stores the answer and resumes it. The coroutines hold a
 * shared alive_ flag, which the destructor turns false, because they can outlast the model.
 */
#include "features/folder_import/screens/watched_folders_model.h"

#include <QLocale>
#include <QUrl>

#include "core/ui/file_error_text.h"
#include "core/ui/relative_time.h"
#include "core_base/src/clock.h"
#include "features/folder_import/control/watched_folders.h"

namespace ombrel::folder_import {
namespace {

// Digits are grouped as the default locale does it: 12345 becomes "12,345" in US English.
std::string grouped(int64_t count) {
  return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

std::string placeOf(const WatchedFolder& folder) {
  return folder.content == FolderContent::files ? "Files" : "the library";
}

}  // namespace

// The order of the checks is the priority: a running scan hides everything else, and an
// unreachable or moved folder hides the last scan's error. A watched folder whose scan found 1
// file and removed 2 from the library reads "Watching. Scanned 5 min ago, 1 file, 2 removed from
// the library".
std::string folderStatusLine(const WatchedFolder& folder, bool scanning,
                             std::optional<FolderWatchState> state, const FolderQueue& queue, int64_t nowMs) {
  if (scanning) return "Scanning";
  if (state == FolderWatchState::unreachable) return "Not reachable, watching again when it is back";
  if (state == FolderWatchState::moved) return "Moved. Rescan to go on from where it is now";
  if (folder.lastScanError) return *folder.lastScanError;
  if (!folder.lastScanMs) return "Not scanned yet";
  std::string line = state == FolderWatchState::watching ? "Watching. " : "";
  line += "Scanned " + relativeTime(*folder.lastScanMs, nowMs) + ", ";
  // Queued rows take the place of the found and removed counts, so the line ends here while
  // uploads wait.
  if (queue.pending > 0) return line + grouped(queue.pending) + " queued";
  line += grouped(folder.lastScanFound) + (folder.lastScanFound == 1 ? " file" : " files");
  if (folder.lastScanRemoved >= 1)
    line += ", " + grouped(folder.lastScanRemoved) + " removed from " + placeOf(folder);
  return line;
}

FolderContentQuestion folderContentQuestion(const DroppedFolder& folder) {
  std::string name = shownName(folder.path);
  // "/home/me/Pictures/" loses its last slash first, since the cut after the last slash would
  // otherwise leave an empty name; the result is "Pictures". The size checks keep a bare "/" as it
  // is.
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  if (auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1)
    name = name.substr(slash + 1);
  const auto others = static_cast<int64_t>(folder.files.size());
  FolderContentQuestion question;
  question.title = "Watch " + name + " as";
  // Skipped sidecars count as content here: a folder holding nothing else is not called empty.
  if (folder.mediaCount == 0 && others == 0 && folder.sidecarsSkipped == 0) {
    question.text = "Nothing in it yet.";
    question.photosLine = "New photos and videos go to the library, others are ignored";
    question.filesLine = "Everything new goes to Files";
  } else {
    question.text =
        "Holds " + grouped(folder.mediaCount) + " photos and videos and " + grouped(others) + " other files.";
    question.photosLine = grouped(folder.mediaCount) + " go to the library, others are ignored";
    // Sidecars are in this sum but not in the text above. With 10 media files, 3 others and 2
    // sidecars the text names 10 and 3, and this line says "All 15".
    question.filesLine =
        "All " + grouped(folder.mediaCount + others + folder.sidecarsSkipped) + " go to Files";
  }
  return question;
}

std::string stopWatchingTitle(const std::vector<std::string>& names) {
  if (names.size() == 1) return "Stop watching this folder?";
  return "Stop watching " + std::to_string(names.size()) + " folders?";
}

std::string stopWatchingText(const std::vector<std::string>& names) {
  if (names.size() == 1)
    return "Nothing already uploaded is deleted. " + names.front() +
           " is not scanned again until you add it back.";
  return "Nothing already uploaded is deleted. The folders are not scanned again until you add them back.";
}

// A shift tap adds the range from the anchor to the tapped row and leaves the anchor where it is,
// so the next shift tap starts from the same row. Without an anchor, shift acts like a modifier
// tap and sets one.
FolderSelection::Tap FolderSelection::tap(const std::vector<std::string>& ids, int index, bool shift,
                                          bool command) {
  if (index < 0 || size_t(index) >= ids.size()) return Tap::nothing;
  if (shift && anchor_) {
    // The anchor is an index into the list as it was at an earlier tap, and the list may have
    // shrunk since. With anchor 7 and 5 ids left, a shift tap on 2 selects rows 2 to 4.
    int from = std::min(*anchor_, int(ids.size()) - 1);
    for (int i = std::min(from, index); i <= std::max(from, index); ++i)
      selected_.insert(ids[size_t(i)]);
    return Tap::changed;
  }
  // A plain tap opens a folder while nothing is selected; once something is, it toggles like a
  // modifier tap.
  if (!shift && !command && selected_.empty()) return Tap::openFolder;
  toggleAt(ids, index);
  return Tap::changed;
}

void FolderSelection::toggleAt(const std::vector<std::string>& ids, int index) {
  if (index < 0 || size_t(index) >= ids.size()) return;
  const std::string& id = ids[size_t(index)];
  // erase() returns how many ids it removed, so 0 means the id was not selected and is added now.
  if (!selected_.erase(id)) selected_.insert(id);
  anchor_ = index;
}

void FolderSelection::selectAll(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  selected_ = std::set<std::string>(ids.begin(), ids.end());
}

// The anchor stays untouched, even when its row is gone; tap() clamps it before use.
void FolderSelection::keepOnly(const std::vector<std::string>& ids) {
  std::set<std::string> shown(ids.begin(), ids.end());
  std::erase_if(selected_, [&](const std::string& id) { return !shown.count(id); });
}

WatchedFoldersModel::WatchedFoldersModel(Actions actions, std::function<int64_t()> nowMs, UiTimers* timers)
    : actions_(std::move(actions)), nowMs_(std::move(nowMs)), timers_(timers ? timers : &UiTimers::system()) {
  if (!nowMs_) nowMs_ = [] { return SystemClock::instance().nowMs(); };
}

// What ask() waits on. It shares ownership of the question, so the answer can still be read after
// question_ was cleared or the model destroyed. await_ready() covers an answer given while the
// signals in ask() were being emitted: the coroutine then goes on without suspending.
struct WatchedFoldersModel::Answer {
  std::shared_ptr<Question> question;
  bool await_ready() const noexcept { return question->answered; }
  void await_suspend(std::coroutine_handle<> handle) { question->waiting = handle; }
  std::optional<FolderContent> await_resume() const noexcept { return question->content; }
};

// The flag goes down before settle(), so that no changed() is emitted from a model being destroyed
// and the resumed code can see that it is gone.
WatchedFoldersModel::~WatchedFoldersModel() {
  *alive_ = false;
  // An open question goes unanswered: the folder behind it is not added.
  settle(std::nullopt);
}

QVariantMap WatchedFoldersModel::question() const {
  if (!question_) return {};
  return {{"title", QString::fromStdString(question_->texts.title)},
          {"text", QString::fromStdString(question_->texts.text)},
          {"photosLine", QString::fromStdString(question_->texts.photosLine)},
          {"filesLine", QString::fromStdString(question_->texts.filesLine)}};
}

// The texts are made here, before the coroutine starts, so ask() needs nothing more of the folder.
QCoro::Task<std::optional<FolderContent>> WatchedFoldersModel::chooseContent(DroppedFolder folder) {
  return ask(alive_, this, folderContentQuestion(folder));
}

// Static, with its own copy of the flag, because the wait can outlast the model. After the wait it
// uses its local content and leaves the model alone.
QCoro::Task<std::optional<FolderContent>> WatchedFoldersModel::ask(std::shared_ptr<bool> alive,
                                                                   WatchedFoldersModel* model,
                                                                   FolderContentQuestion texts) {
  // Without an open view nobody could answer, so the caller gets none at once instead of waiting.
  if (!*alive || model->views_ <= 0) co_return std::nullopt;
  // A question left open before is dismissed by the new one.
  model->settle(std::nullopt);
  auto question = std::make_shared<Question>();
  question->texts = std::move(texts);
  // Stored before the signals go out, so that a handler reading question() finds the new texts.
  model->question_ = question;
  Q_EMIT model->changed();
  Q_EMIT model->questionAsked();
  // Named: GCC 12 destroys a temporary awaiter twice.
  Answer answer{std::move(question)};
  auto content = co_await answer;
  co_return content;
}

// Taking the question out of question_ first means it is settled once: a second call, even from a
// changed() handler, finds nothing and returns.
void WatchedFoldersModel::settle(std::optional<FolderContent> content) {
  auto question = std::exchange(question_, nullptr);
  if (!question) return;
  if (*alive_) Q_EMIT changed();
  question->answered = true;
  question->content = content;
  // The handle is empty when the answer came before ask() suspended; answered is then enough.
  // Otherwise the rest of ask() runs inside this call, so the answer has to be stored before it.
  if (auto waiting = std::exchange(question->waiting, nullptr)) waiting.resume();
}

void WatchedFoldersModel::answerContent(const QString& choice) {
  if (choice == QStringLiteral("photos"))
    settle(FolderContent::photos);
  else if (choice == QStringLiteral("files"))
    settle(FolderContent::files);
  else
    settle(std::nullopt);
}

void WatchedFoldersModel::viewOpened() {
  // Views are counted, so a second screen opening does not start a second timer.
  if (++views_ == 1) tick();
}

void WatchedFoldersModel::viewClosed() {
  // With two views open, closing one changes nothing; closing the last stops the timer and
  // dismisses the open question. The first check keeps the count from going below 0.
  if (views_ > 0 && --views_ == 0) {
    ticking_.reset();
    settle(std::nullopt);
  }
}

// The lines say how long ago each folder was scanned: while they show, they are written again each
// minute, so they do not stand still until the next scan.
void WatchedFoldersModel::tick() {
  // The timer fires once, so its callback starts the next one. Resetting ticking_ in viewClosed()
  // ends the chain.
  ticking_ = timers_->start(std::chrono::minutes(1), [this] {
    rebuild();
    tick();
  });
}

// No value means the list is not known yet, and loaded() is false; an empty list counts as loaded.
// Both give no tiles.
void WatchedFoldersModel::setFolders(std::optional<std::vector<WatchedFolder>> folders) {
  if (folders) folders = standingFolders(*folders);
  folders_ = std::move(folders);
  rebuild();
}

void WatchedFoldersModel::setImport(std::set<std::string> scanning, std::optional<std::string> reading,
                                    std::optional<int64_t> readingFound) {
  // These ids also drive scanRunning(), which holds back rescanAll() and rescanSelected().
  scanning_ = std::move(scanning);
  reading_ = std::move(reading);
  readingFound_ = readingFound;
  rebuild();
}

QString WatchedFoldersModel::readingLine() const {
  if (!reading_) return {};
  std::string line = "Reading " + *reading_;
  if (readingFound_) line += ", " + grouped(*readingFound_) + " files found";
  return QString::fromStdString(line);
}

void WatchedFoldersModel::setWatchStates(FolderWatchStates states) {
  states_ = std::move(states);
  rebuild();
}

void WatchedFoldersModel::setQueues(std::map<std::string, FolderQueue> queues) {
  queues_ = std::move(queues);
  rebuild();
}

// The same order as the tiles, which is what lets an index from the screen stand for a folder.
std::vector<std::string> WatchedFoldersModel::ids() const {
  std::vector<std::string> out;
  if (folders_)
    for (const auto& folder : *folders_)
      out.push_back(folder.id);
  return out;
}

void WatchedFoldersModel::rebuild() {
  // Runs before the tiles are made, because they read the selection. While the list is unknown the
  // selection is kept.
  if (folders_) selection_.keepOnly(ids());
  tiles_.clear();
  const int64_t now = nowMs_();
  if (folders_) {
    for (const auto& folder : *folders_) {
      const bool scanning = scanning_.count(folder.id) > 0;
      std::optional<FolderWatchState> state;
      if (auto it = states_.find(folder.id); it != states_.end()) state = it->second;
      FolderQueue queue;
      if (auto it = queues_.find(folder.id); it != queues_.end()) queue = it->second;
      // Failed rows count in the total, so the bar stays short of full while there are any: 8 done
      // and 2 failed give 0.8 and "8 of 10 uploaded". A total of 0 gives 0.0 instead of a division
      // by zero.
      const int64_t total = queue.working + queue.pending + queue.done + queue.failed;
      QVariantMap tile;
      tile["id"] = QString::fromStdString(folder.id);
      tile["name"] = QString::fromStdString(folder.displayName);
      tile["path"] = QString::fromStdString(folder.path);
      tile["files"] = folder.content == FolderContent::files;
      tile["scanning"] = scanning;
      tile["selected"] = selection_.selected().count(folder.id) > 0;
      tile["status"] = QString::fromStdString(folderStatusLine(folder, scanning, state, queue, now));
      tile["statusIsError"] = folder.lastScanError.has_value() && !scanning;
      tile["uploading"] = queue.working > 0;
      tile["progress"] = total > 0 ? double(queue.done) / double(total) : 0.0;
      tile["progressText"] =
          QString::fromStdString(grouped(queue.done) + " of " + grouped(total) + " uploaded");
      tile["failed"] = static_cast<qlonglong>(queue.failed);
      tile["failedText"] = QString::fromStdString(grouped(queue.failed) + " failed");
      // A rescan is offered after a failed scan or a move, but not while a scan runs or the folder
      // has failed uploads.
      tile["offerRescan"] = queue.failed < 1 && !scanning &&
                            (folder.lastScanError.has_value() || state == FolderWatchState::moved);
      tile["watchAutomatically"] = folder.watchAutomatically;
      tile["canFreeSpace"] = folder.content == FolderContent::photos && !folder.oneTime;
      tile["keepsText"] =
          folder.content == FolderContent::files ? "Its files stay in Files" : "Photos stay in the library";
      tiles_.push_back(tile);
    }
  }
  Q_EMIT changed();
}

QString WatchedFoldersModel::selectionTitle() const {
  return QString::number(selection_.selected().size()) + QStringLiteral(" selected");
}

QString WatchedFoldersModel::pickerTitle() const {
  return QStringLiteral("Choose a folder to watch");
}

void WatchedFoldersModel::chooseFolder() {
  (void)pick(alive_, this);
}

// Runs on its own after chooseFolder() dropped the task, so it handles its errors itself. The
// model may go while the chooser is open, hence the check of alive after the wait.
QCoro::Task<> WatchedFoldersModel::pick(std::shared_ptr<bool> alive, WatchedFoldersModel* model) {
  if (!model->actions_.pickFolder) {
    model->pickerFailed();
    co_return;
  }
  std::optional<std::string> path;
  // Covers both a chooser that throws when called and one that throws while awaited.
  try {
    auto choosing = model->actions_.pickFolder(model->pickerTitle().toStdString());
    path = co_await std::move(choosing);
  } catch (...) {
    if (*alive) model->pickerFailed();
    co_return;
  }
  if (*alive && path) model->addFolder(QString::fromStdString(*path));
}

void WatchedFoldersModel::addFolder(const QString& picked) {
  QString path = picked;
  if (path.startsWith(QStringLiteral("file:"))) path = QUrl(picked).toLocalFile();
  if (path.isEmpty() || !actions_.addFolder) return;
  actions_.addFolder(path.toStdString());
}

void WatchedFoldersModel::pickerFailed() {
  if (actions_.pickerFailed) actions_.pickerFailed(kFolderChooserUnavailable);
}

void WatchedFoldersModel::rescanAll() {
  if (!scanRunning() && folders_ && !folders_->empty() && actions_.rescanAll) actions_.rescanAll();
}

void WatchedFoldersModel::rescan(const QString& id) {
  if (actions_.rescan) actions_.rescan({id.toStdString()});
}

void WatchedFoldersModel::reimport(const QString& id) {
  if (actions_.reimport) actions_.reimport(id.toStdString());
}

void WatchedFoldersModel::retryFailed(const QString& id) {
  if (actions_.retryFailed) actions_.retryFailed(id.toStdString());
}

void WatchedFoldersModel::toggleWatch(const QString& id) {
  if (!folders_ || !actions_.setWatchAutomatically) return;
  // The stored folder is not changed here: the tile shows the new setting once setFolders() brings
  // the updated list.
  for (const auto& folder : *folders_)
    if (folder.id == id.toStdString()) actions_.setWatchAutomatically(folder.id, !folder.watchAutomatically);
}

void WatchedFoldersModel::compare(const QString& id) {
  // The wiring's open action recognises this prefix and cuts the id out from behind it, so both
  // places must use the same text.
  if (actions_.open) actions_.open("/settings/folders/compare/" + id.toStdString());
}

void WatchedFoldersModel::seeWhy() {
  if (actions_.open) actions_.open("/diagnostics/uploads");
}

void WatchedFoldersModel::cleanUp() {
  if (actions_.open) actions_.open("/settings/cleanup");
}

void WatchedFoldersModel::tapTile(int index, int modifiers) {
  // Taken once, so that the list tap() checks the index against is the one indexed below.
  const auto shown = ids();
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  switch (selection_.tap(shown, index, shift, command)) {
    case FolderSelection::Tap::openFolder:
      compare(QString::fromStdString(shown[size_t(index)]));
      break;
    case FolderSelection::Tap::changed:
      rebuild();
      break;
    case FolderSelection::Tap::nothing:
      break;
  }
}

void WatchedFoldersModel::toggleAt(int index) {
  selection_.toggleAt(ids(), index);
  rebuild();
}

void WatchedFoldersModel::selectAll() {
  selection_.selectAll(ids());
  rebuild();
}

void WatchedFoldersModel::clearSelection() {
  if (selection_.selected().empty()) return;
  selection_.clear();
  rebuild();
}

void WatchedFoldersModel::rescanSelected() {
  if (scanRunning() || !actions_.rescan) return;
  // In list order, one after another.
  std::vector<std::string> chosen;
  // Walks the list and not the selection, since the set is sorted by id.
  for (const auto& id : ids())
    if (selection_.selected().count(id)) chosen.push_back(id);
  actions_.rescan(chosen);
}

QStringList WatchedFoldersModel::removalIds(const QString& id) const {
  QStringList out;
  if (!id.isEmpty()) return {id};
  for (const auto& each : ids())
    if (selection_.selected().count(each)) out.push_back(QString::fromStdString(each));
  return out;
}

std::vector<std::string> WatchedFoldersModel::namesOf(const QStringList& ids) const {
  std::vector<std::string> names;
  if (!folders_) return names;
  // Ids that no longer belong to a folder are left out, so the removal title counts the folders
  // found and not the ids given.
  for (const auto& folder : *folders_)
    if (ids.contains(QString::fromStdString(folder.id))) names.push_back(folder.displayName);
  return names;
}

QString WatchedFoldersModel::removalTitle(const QStringList& ids) const {
  return QString::fromStdString(stopWatchingTitle(namesOf(ids)));
}

QString WatchedFoldersModel::removalText(const QStringList& ids) const {
  return QString::fromStdString(stopWatchingText(namesOf(ids)));
}

void WatchedFoldersModel::remove(const QStringList& ids) {
  std::vector<std::string> chosen;
  for (const auto& id : ids)
    chosen.push_back(id.toStdString());
  if (!chosen.empty() && actions_.remove) actions_.remove(chosen);
  // Removing a single folder leaves the other selected ones selected.
  if (chosen.size() == 1)
    selection_.drop(chosen.front());
  else
    selection_.clear();
  rebuild();
}

}  // namespace ombrel::folder_import
