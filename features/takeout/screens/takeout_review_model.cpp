/*
 * Takes one export from reading through ticking to importing, as a small state machine in phase_.
 * start() runs read() once, readDone() moves to ready or failed, and press() starts add(), which
 * returns to ready when the import stops, fails or queues nothing. The texts and sections are
 * worked out anew from library_, ticked_ and the progress values, so a change of state has to emit
 * changed() to be seen. Both coroutines hold a copy of alive_ and test it after waiting, before
 * they use the model again.
 */
#include "features/takeout/screens/takeout_review_model.h"

#include <QVariantMap>

#include "core/async/worker.h"
#include "core_base/src/log.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::takeout {

namespace {

// These words are also keys: sections() hands them out as the kind, and tickAll() compares what it
// gets back with them, so both sides must use this function.
const char* kindName(TakeoutFolderKind kind) {
  switch (kind) {
    case TakeoutFolderKind::year:
      return "year";
    case TakeoutFolderKind::album:
      return "album";
    case TakeoutFolderKind::trash:
      return "trash";
  }
  return "album";
}

}  // namespace

TakeoutReviewModel::TakeoutReviewModel(std::vector<std::string> paths, TakeoutReviewParts parts,
                                       QObject* parent)
    : QObject(parent), paths_(std::move(paths)), parts_(std::move(parts)) {}

TakeoutReviewModel::~TakeoutReviewModel() {
  *alive_ = false;
}

QString TakeoutReviewModel::phase() const {
  switch (phase_) {
    case Phase::reading:
      return QStringLiteral("reading");
    case Phase::ready:
      return QStringLiteral("ready");
    case Phase::failed:
      return QStringLiteral("failed");
    case Phase::importing:
      return QStringLiteral("importing");
  }
  return QString();
}

QString TakeoutReviewModel::detail() const {
  return QString::fromStdString(readingDetail(opened_, total_, paths_));
}

// With 3 of 12 opened this gives 0.25.
double TakeoutReviewModel::readFraction() const {
  return total_ == 0 ? -1.0 : double(opened_) / double(total_);
}

QString TakeoutReviewModel::intro() const {
  return QString::fromStdString(reviewIntro(library_ ? library_->editedSkipped : 0));
}

QVariantList TakeoutReviewModel::sections() const {
  QVariantList out;
  if (!library_) return out;
  struct Section {
    TakeoutFolderKind kind;
    const char* title;
    const char* note;
    bool allButton;
  };
  const Section order[] = {
      {TakeoutFolderKind::album, "Albums", "", true},
      {TakeoutFolderKind::year, "By year",
       "Everything in Google Photos, albums or not, by the year it was taken. These go into Google Photos "
       "itself.",
       true},
      {TakeoutFolderKind::trash, "Trash", "", false},
  };
  for (const Section& section : order) {
    QVariantList rows;
    // Starts true and falls at the first unticked row, so "Untick all" shows only when every row
    // of the section is ticked. A section without rows is dropped before the label matters.
    bool all = true;
    for (size_t i = 0; i < library_->folders.size(); ++i) {
      const TakeoutFolder& folder = library_->folders[i];
      if (folder.kind != section.kind) continue;
      const bool ticked = ticked_.contains(i);
      all = all && ticked;
      // The index is the place in library_->folders, not in this section, because toggle() takes
      // it back as such. If folders 0 and 2 are albums, the album rows carry 0 and 2.
      rows.push_back(QVariantMap{{QStringLiteral("index"), int(i)},
                                 {QStringLiteral("title"), QString::fromStdString(folder.title)},
                                 {QStringLiteral("subtitle"), QString::fromStdString(folderSubtitle(folder))},
                                 {QStringLiteral("ticked"), ticked}});
    }
    if (rows.isEmpty()) continue;
    out.push_back(QVariantMap{
        {QStringLiteral("kind"), QString::fromLatin1(kindName(section.kind))},
        {QStringLiteral("title"), QString::fromLatin1(section.title)},
        {QStringLiteral("note"), QString::fromUtf8(section.note)},
        {QStringLiteral("allButton"), section.allButton},
        {QStringLiteral("allLabel"), all ? QStringLiteral("Untick all") : QStringLiteral("Tick all")},
        {QStringLiteral("rows"), rows}});
  }
  return out;
}

// The pointers lead into library_ and hold only as long as it does. They come in folder order,
// since ticked_ is a sorted set.
std::vector<const TakeoutFolder*> TakeoutReviewModel::tickedFolders() const {
  std::vector<const TakeoutFolder*> out;
  if (!library_) return out;
  for (size_t i : ticked_)
    out.push_back(&library_->folders[i]);
  return out;
}

QString TakeoutReviewModel::barSummary() const {
  return QString::fromStdString(importBarText(tickedFolders()).summary.value_or(""));
}

QString TakeoutReviewModel::barTarget() const {
  return QString::fromStdString(importBarText(tickedFolders()).target);
}

QString TakeoutReviewModel::buttonText() const {
  return showsStop() ? QStringLiteral("Stop") : QStringLiteral("Add to the library");
}

// Stop can be pressed until the stop has been asked for. From progress 0.8 on, the button reads
// "Add to the library" again but stays disabled, because the phase is still importing.
bool TakeoutReviewModel::buttonEnabled() const {
  if (showsStop()) return stop_ && !stop_->stopped.load();
  return phase_ == Phase::ready && importBarText(tickedFolders()).anyMedia;
}

void TakeoutReviewModel::start() {
  if (started_) return;
  started_ = true;
  // The wrapper takes the task into its own frame and waits for it there, so no member has to hold
  // it.
  [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(read());
}

QCoro::Task<> TakeoutReviewModel::read() {
  auto alive = alive_;
  if (!parts_.read) {
    readDone(nullptr, kFilesUnreadable);
    co_return;
  }
  // Progress goes through a helper that lives as long as this reading, never through a page that is gone.
  auto hub = std::make_shared<QObject>();
  // The raw pointer is good for the whole reading, as this coroutine's frame owns hub until the
  // worker is done. Queued calls run on the thread that made hub, and the flag is tested there,
  // not on the worker.
  QObject* target = hub.get();
  TakeoutReviewModel* self = this;
  std::function<void(int, int)> report = [target, alive, self](int done, int total) {
    QMetaObject::invokeMethod(
        target,
        [alive, self, done, total] {
          if (!*alive) return;
          self->opened_ = done;
          self->total_ = total;
          Q_EMIT self->changed();
        },
        Qt::QueuedConnection);
  };
  std::shared_ptr<TakeoutLibrary> library;
  std::string failure;
  try {
    // The worker gets copies of the reader and the paths, so it never reaches into the model,
    // which may be destroyed meanwhile.
    library = co_await onWorker([read = parts_.read, paths = paths_, report] {
      return std::make_shared<TakeoutLibrary>(read(paths, report));
    });
  } catch (const TakeoutProblem& problem) {
    failure = problem.message();
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "takeout", std::string("reading a Takeout export failed: ") + e.what());
    failure = kFilesUnreadable;
  }
  if (*alive) readDone(std::move(library), std::move(failure));
}

// A null library means failure, and only then is the failure text used. On success all but the
// trash starts ticked: for album, trash, year that is {0, 2}.
void TakeoutReviewModel::readDone(std::shared_ptr<TakeoutLibrary> library, std::string failure) {
  if (!library) {
    failure_ = std::move(failure);
    phase_ = Phase::failed;
  } else {
    library_ = std::move(library);
    for (size_t i = 0; i < library_->folders.size(); ++i)
      if (library_->folders[i].kind != TakeoutFolderKind::trash) ticked_.insert(i);
    phase_ = Phase::ready;
  }
  Q_EMIT changed();
}

void TakeoutReviewModel::toggle(int folder) {
  if (phase_ != Phase::ready || !library_ || folder < 0 || size_t(folder) >= library_->folders.size()) return;
  // erase() returns 0 when the folder wasn't ticked, and that is the case in which it is added.
  if (!ticked_.erase(size_t(folder))) ticked_.insert(size_t(folder));
  Q_EMIT changed();
}

void TakeoutReviewModel::tickAll(const QString& kind) {
  if (phase_ != Phase::ready || !library_) return;
  std::vector<size_t> members;
  for (size_t i = 0; i < library_->folders.size(); ++i)
    if (QString::fromLatin1(kindName(library_->folders[i].kind)) == kind) members.push_back(i);
  // One unticked folder is enough to make the call tick the whole kind. With two of three ticked,
  // the first call ticks the third and the next call unticks all three.
  const bool all =
      std::all_of(members.begin(), members.end(), [this](size_t i) { return ticked_.contains(i); });
  for (size_t i : members) {
    if (all)
      ticked_.erase(i);
    else
      ticked_.insert(i);
  }
  Q_EMIT changed();
}

void TakeoutReviewModel::press() {
  if (showsStop()) {
    // A second press during a stop changes nothing, and the return below keeps it from starting
    // another import.
    if (stop_ && !stop_->stopped.load()) {
      stop_->call();
      Q_EMIT changed();
    }
    return;
  }
  if (phase_ != Phase::ready || ticked_.empty() || !library_) return;
  [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(add());
}

QCoro::Task<> TakeoutReviewModel::add() {
  auto alive = alive_;
  // Copied out of parts_ so that say() still works after the wait when the model is gone.
  auto toast = parts_.toast;
  auto say = [toast](const std::string& message, bool error) {
    if (toast) toast(message, error);
  };
  std::vector<size_t> chosen(ticked_.begin(), ticked_.end());
  auto stop = std::make_shared<TakeoutStop>();
  stop_ = stop;
  phase_ = Phase::importing;
  progress_ = 0.0;
  Q_EMIT changed();
  auto onProgress = [this, alive](double fraction) {
    if (!*alive) return;
    progress_ = fraction;
    Q_EMIT changed();
  };
  std::optional<folder_import::SourcedImport> result;
  try {
    // A missing import part takes the same way as an import that fails to start: logged, then told
    // in a toast.
    if (!parts_.import) throw std::runtime_error("no import");
    auto running = parts_.import(library_, chosen, onProgress, stop);
    result = co_await std::move(running);
  } catch (const TakeoutStopped&) {
    say(kStoppedToast, false);
  } catch (const TakeoutProblem& failure) {
    say(failure.message(), true);
  } catch (const folder_import::ScanFailure& failure) {
    say(failure.what(), true);
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "takeout", std::string("importing a Takeout export failed: ") + e.what());
    say(kCouldNotStart, true);
  }
  // The messages above need only the copied toast. From here on members are used, so a destroyed
  // model must end here.
  if (!*alive) co_return;
  stop_.reset();
  // No result means a handler above has already spoken, so kNoneRead is said only for an import
  // that ran and queued nothing. The ticks stay as they were, ready for another try.
  if (!result || result->queued == 0) {
    if (result) say(kNoneRead, true);
    phase_ = Phase::ready;
    Q_EMIT changed();
    co_return;
  }
  say(addedToast(result->queued), false);
  // The phase stays importing after a success, so press() can't add the same folders twice. The
  // root album is opened if the import made one and openAlbum is set; otherwise the review asks to
  // be closed.
  auto root = result->collections.find(std::string(kRootAlbumKey));
  if (root != result->collections.end() && parts_.openAlbum)
    parts_.openAlbum(root->second);
  else if (parts_.close)
    parts_.close();
}

}  // namespace ombrel::takeout
