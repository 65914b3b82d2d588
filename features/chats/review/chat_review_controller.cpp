/*
 * Drives one chat review from reading the export to importing it. start() launches the reading and
 * the naming state; showing a chat then starts its library search, its place in the look queue and
 * its search for places. Looks and names each run through one queue and one loop, so a single
 * model call of each kind is under way at a time. The coroutines can outlive the controller: they
 * copy alive_ and test it after a co_await before touching members again. The phase gates the
 * work, which pauses or stops once an import begins.
 */
#include "features/chats/review/chat_review_controller.h"

#include <chrono>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "features/chats/places/chat_places.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::chats {

namespace {

const ScopedLog kReviewLog("chats");
using std::chrono::milliseconds;
// Past this wait the looker starts with no people, and faces are not searched in this review.
constexpr milliseconds kPeopleWait{15'000};
constexpr milliseconds kMomentsWaitForPlaces{30'000};
constexpr milliseconds kMomentsWaitForNames{10'000};
constexpr milliseconds kIndexWait{std::chrono::hours(24)};
constexpr int64_t kLookRebuildMs = 400;

}  // namespace

ChatReviewController::ChatReviewController(ChatReviewParts parts, std::string path, std::string title,
                                           QObject* parent)
    : QObject(parent), parts_(std::move(parts)), path_(std::move(path)), titleInput_(std::move(title)) {
  if (!parts_.timers) parts_.timers = &UiTimers::system();
  people_ = std::make_shared<OnceValue<SharedPeopleIndex>>(*parts_.timers);
  moments_ = std::make_shared<OnceValue<SharedMoments>>(*parts_.timers);
  libraryIndex_ = std::make_shared<OnceValue<SharedLibraryIndex>>(*parts_.timers);
}

// alive_ goes false before the waiters are woken, so each of them sees that the review is gone and
// ends without touching it.
ChatReviewController::~ChatReviewController() {
  *alive_ = false;
  // The library search polls this flag on its worker thread and stops early.
  go_->store(false);
  // Wake whatever waits, so that every step ends now that the review is gone.
  people_->cancel();
  moments_->cancel();
  libraryIndex_->cancel();
  if (looker_) {
    // The looker and busy_ are passed as parameters, not captured: the lambda object dies at the
    // end of this statement, while parameters live in the coroutine's frame until dispose() has
    // finished.
    [](std::shared_ptr<ChatLooker> looker, std::shared_ptr<int> busy) -> QCoro::Task<void> {
      try {
        co_await looker->dispose();
      } catch (...) {
      }
      (void)busy;
    }(looker_, busy_);
  }
  if (preview_) preview_->discard();
}

void ChatReviewController::start() {
  readExport();
  loadNaming();
}

void ChatReviewController::providePeople(SharedPeopleIndex index) {
  // A null index becomes an empty one, so those waiting go on at once with no people instead of
  // using up their time limit.
  people_->fulfil(index ? std::move(index) : std::make_shared<people::PeopleIndex>());
}

void ChatReviewController::provideMoments(SharedMoments moments) {
  moments_->fulfil(moments ? std::move(moments) : std::make_shared<std::vector<MomentView>>());
}

int64_t ChatReviewController::leftOutOf(int chat) const {
  if (!preview_ || chat < 0 || chat >= chatCount()) return 0;
  auto it = preview_->leftOut.find(chats_[chat].thread.id);
  return it == preview_->leftOut.end() ? 0 : it->second;
}

void ChatReviewController::setPhase(Phase phase) {
  phase_ = phase;
  // go_ mirrors "ready" for the worker thread, which must not read phase_. Starting an import
  // therefore stops a running library search as well.
  go_->store(phase == Phase::ready);
}

void ChatReviewController::rebuild() {
  Q_EMIT changed();
}

void ChatReviewController::fail(std::string message) {
  problem_ = std::move(message);
  setPhase(Phase::failed);
  rebuild();
}

QCoro::Task<void> ChatReviewController::readExport() {
  // Copied into the coroutine's frame before the first co_await, because the members are gone once
  // the controller is deleted.
  auto alive = alive_;
  auto busy = busy_;
  std::optional<ChatExportPreview> preview;
  std::optional<std::string> failure;
  try {
    // The reader may still report progress after the review is closed, so the callback tests its
    // own copy of alive before using this.
    preview = co_await parts_.read(path_, [this, alive](int64_t done, int64_t total) {
      if (!*alive) return;
      progressDone_ = done;
      progressTotal_ = total;
      rebuild();
    });
  } catch (const ChatExportProblem& problem) {
    failure = problem.message();
  } catch (...) {
    kReviewLog.w("reading a chat export failed", std::current_exception());
    failure = "Its files could not be read.";
  }
  // Closed while reading: preview_ was never set, so the destructor could not discard this
  // preview.
  if (!*alive) {
    if (preview) preview->discard();
    co_return;
  }
  if (failure) co_return fail(*failure);
  std::vector<ChatThread> threads;
  // Chats without media are dropped here. The kept ones are moved out, and the emptied list is
  // cleared after the loop.
  for (auto& thread : preview->threads)
    if (!thread.media.empty()) threads.push_back(std::move(thread));
  preview->threads.clear();
  // Stored before the check for an empty export, so that the destructor discards the preview in
  // that case too.
  preview_ = std::move(preview);
  if (threads.empty()) co_return fail("There are no photos or videos in it.");
  const bool one = threads.size() == 1;
  for (auto& thread : threads)
    chats_.push_back(ReviewChat::of(std::move(thread), one));
  setPhase(Phase::ready);
  rebuild();
  // A single chat counts as shown at once; with several, the work for each waits until it is
  // opened.
  if (one) shown(0);
}

// Can be called repeatedly for the same chat. The library search and the look start once, by their
// steps, while the search for places is tried again as long as none were found.
void ChatReviewController::shown(int chat) {
  if (chat < 0 || chat >= chatCount()) return;
  if (chats_[chat].libraryStep == ChatStep::notStarted) findInLibrary(chat);
  queueLook(chat);
  if (chats_[chat].places.empty()) findPlaces(chat);
}

void ChatReviewController::setOpened(int chat, bool opened) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats_[chat].opened = opened;
  if (opened) shown(chat);
  rebuild();
}

void ChatReviewController::openPage(int chat) {
  if (chat < 0 || chat >= chatCount()) return;
  shown(chat);
  if (!chats_[chat].opened) {
    chats_[chat].opened = true;
    // The flag is set now, but the signal waits for the event loop, so the caller is not
    // re-entered while it is still opening the page. With this as context, the call is dropped if
    // the controller is deleted first.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
  }
}

void ChatReviewController::setChosen(int chat, const QString& path, bool value) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats_[chat].setChosen(path.toStdString(), value);
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::toggleMatch(int chat, const QString& path) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats_[chat].toggleMatch(path.toStdString());
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::setShow(int chat, int show) {
  // The range is checked before the cast, so that show never holds a value outside the enum;
  // leftOut has to stay the last one.
  if (chat < 0 || chat >= chatCount() || show < 0 || show > static_cast<int>(ChatShow::leftOut)) return;
  chats_[chat].show = static_cast<ChatShow>(show);
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::setName(int chat, const QString& name) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats_[chat].name = name.toStdString();
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::setSplit(int chat, ChatSplitKind kind) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats_[chat].split = kind;
  // Events are the split that gets names from messages; queueNaming() itself turns away a chat
  // that is already queued or done.
  if (kind == ChatSplitKind::events) queueNaming(chat);
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::renameSection(int chat, const ChatGroup& group, const std::string& answer) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats::renameSection(chats_[chat], group, answer);
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::runNoteAction(int chat, ChatNoteAction action) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  chats::runNoteAction(chats_[chat], action);
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::tickAll(int chat, bool value) {
  if (chat < 0 || chat >= chatCount() || !ready()) return;
  for (const auto& path : chats_[chat].unmatchedPaths())
    chats_[chat].setChosen(path, value);
  rebuild();
  Q_EMIT chatChanged(chat);
}

// The first chat to get here starts the index build, and later ones wait for the same result. A
// failed build is rethrown to each waiter, so every such chat logs it and ends with no matches.
QCoro::Task<void> ChatReviewController::findInLibrary(int chat) {
  auto alive = alive_;
  auto busy = busy_;
  chats_[chat].libraryStep = ChatStep::running;
  rebuild();
  Q_EMIT chatChanged(chat);
  std::map<std::string, std::string> found;
  try {
    if (!libraryIndexStarted_) {
      // Set before the build starts, so a second chat shown meanwhile goes straight to the wait.
      libraryIndexStarted_ = true;
      auto index = libraryIndex_;
      auto error = libraryIndexError_;
      // The build outlives a review closed meanwhile only as long as it runs.
      [](std::function<QCoro::Task<SharedLibraryIndex>()> build,
         std::shared_ptr<OnceValue<SharedLibraryIndex>> index, std::shared_ptr<std::exception_ptr> error,
         std::shared_ptr<int> busy) -> QCoro::Task<void> {
        (void)busy;
        try {
          index->fulfil(co_await build());
        } catch (...) {
          *error = std::current_exception();
          // The error is stored first, since a waiter reads it when it wakes. Fulfilling with null
          // wakes the waiters now rather than after kIndexWait.
          index->fulfil(nullptr);
        }
      }(parts_.libraryIndex, index, error, busy_);
    }
    const auto index = co_await libraryIndex_->waitFor(kIndexWait);
    if (!*alive) co_return;
    if (*libraryIndexError_) std::rethrow_exception(*libraryIndexError_);
    if (index && *index) {
      // The worker gets copies of the index, media list and flag, and never touches the
      // controller, which may be deleted while it runs.
      auto go = go_;
      found =
          co_await onWorker([index = *index, media = chats_[chat].thread.media, go, print = parts_.print] {
            return matchChatPhotos(
                *index, media, [go] { return !go->load(); }, print);
          });
    }
  } catch (...) {
    kReviewLog.w("looking for chat photos in the library failed", std::current_exception());
    found.clear();
  }
  if (!*alive) co_return;
  // Matches are added only while the review is ready, so they cannot change a chat during an
  // import.
  if (ready()) chats_[chat].addMatches(found);
  // Done is set after a failure too, so showing the chat again does not repeat the search.
  chats_[chat].libraryStep = ChatStep::done;
  rebuild();
  Q_EMIT chatChanged(chat);
}

void ChatReviewController::queueLook(int chat) {
  if (chats_[chat].lookStep != ChatStep::notStarted) return;
  // Marked as running when queued, not when its turn comes, so a chat enters the queue once.
  chats_[chat].lookStep = ChatStep::running;
  lookQueue_.push_back(chat);
  if (!looking_) runLooks();
}

QCoro::Task<std::shared_ptr<ChatLooker>> ChatReviewController::startLooker() {
  auto alive = alive_;
  ChatPeople people = ChatPeople::empty();
  // No index within the wait leaves people empty; the looker is still made and can sort.
  const auto index = co_await people_->waitFor(kPeopleWait);
  if (!*alive) co_return std::shared_ptr<ChatLooker>();
  if (index && *index) {
    for (const auto& person : (*index)->people())
      if (person.name && !person.name->empty()) personNames_[person.key] = *person.name;
    people = co_await parts_.loadPeople(*index);
    if (!*alive) co_return std::shared_ptr<ChatLooker>();
  }
  co_return co_await parts_.makeLooker(std::move(people));
}

QCoro::Task<void> ChatReviewController::runLooks() {
  auto alive = alive_;
  auto busy = busy_;
  looking_ = true;
  try {
    if (!lookerStarted_) {
      // Set before the wait and never reset: a looker that failed to start is not tried again, and
      // chats queued later go through with looker_ null.
      lookerStarted_ = true;
      auto looker = co_await startLooker();
      if (!*alive) {
        // Closed while the models started: stop them now that they have.
        if (looker) {
          try {
            co_await looker->dispose();
          } catch (...) {
          }
        }
        co_return;
      }
      looker_ = std::move(looker);
    }
    // This copy keeps the looker alive across the awaits below, even if the controller is deleted.
    auto looker = looker_;
    while (!lookQueue_.empty()) {
      const int chat = lookQueue_.front();
      lookQueue_.pop_front();
      chats_[chat].canSort = looker && looker->canSort();
      // With no usable model the chat is done at once, without going through its pictures.
      if (looker && (looker->canSort() || looker->hasFaces())) {
        int64_t since = parts_.timers->steadyMs();
        bool stopped = false;
        // looked is both the progress shown and the index of the next picture, so a chat that was
        // put back goes on where it stopped.
        while (chats_[chat].looked < static_cast<int>(chats_[chat].thread.media.size())) {
          if (!ready()) {
            lookQueue_.push_front(chat);
            stopped = true;
            break;
          }
          const ChatMedia media = chats_[chat].thread.media[chats_[chat].looked];
          auto look = co_await looker->look(media);
          if (!*alive) co_return;
          // An import began during the look, so its result is dropped and the chat goes back to
          // the front. If that was picture 12, looked stays 12, and after a failed import
          // backToReady() starts again with picture 12.
          if (!ready()) {
            lookQueue_.push_front(chat);
            stopped = true;
            break;
          }
          if (look) chats_[chat].applyLook(media, *look);
          // Counted even when there was no look, so an unreadable picture is passed over instead
          // of being tried forever.
          chats_[chat].looked += 1;
          // Limits how often the page is redrawn. At 100 ms a picture, the fourth gives 400, which
          // is not above the limit, so the fifth triggers the redraw.
          if (parts_.timers->steadyMs() - since > kLookRebuildMs) {
            since = parts_.timers->steadyMs();
            rebuild();
            Q_EMIT chatChanged(chat);
          }
        }
        if (stopped) break;
      }
      chats_[chat].lookStep = ChatStep::done;
      rebuild();
      Q_EMIT chatChanged(chat);
    }
  } catch (...) {
    kReviewLog.w("looking at chat photos failed", std::current_exception());
    if (!*alive) co_return;
    // After a failure no chat may stay at running, since nothing would look at it any more.
    for (auto& chat : chats_)
      if (chat.lookStep == ChatStep::running) chat.lookStep = ChatStep::done;
    lookQueue_.clear();
    rebuild();
  }
  if (*alive) looking_ = false;
}

QCoro::Task<void> ChatReviewController::findPlaces(int chat) {
  auto alive = alive_;
  auto busy = busy_;
  if (!eventsSplit(chats_[chat]) || !chats_[chat].places.empty()) co_return;
  const auto moments = co_await moments_->waitFor(kMomentsWaitForPlaces);
  if (!*alive || !moments || !*moments) co_return;
  // The split is asked for again, because the pointer from before the wait may no longer be valid.
  if (const ChatSplit* events = eventsSplit(chats_[chat])) {
    for (const auto& group : events->groups)
      if (auto place = eventPlace(group, **moments))
        chats_[chat].places[chatGroupKey(ChatSplitKind::events, group)] = *place;
  }
  rebuild();
  Q_EMIT chatChanged(chat);
}

QCoro::Task<void> ChatReviewController::loadNaming() {
  auto alive = alive_;
  auto busy = busy_;
  ChatNamesState state = ChatNamesState::unknown;
  std::optional<std::string> setting;
  try {
    // Without a namer the state stays unknown, and queueNaming() then queues nothing.
    if (parts_.namer) state = co_await parts_.namer->availability();
    if (!*alive) co_return;
    if (parts_.readNamesSetting) setting = co_await parts_.readNamesSetting();
  } catch (...) {
    kReviewLog.w("the naming state could not be read", std::current_exception());
  }
  if (!*alive) co_return;
  namesState_ = state;
  namesFromMessages_ = namesFromMessagesOn(setting);
  rebuild();
  // Chats split by events before the state was known were turned away by queueNaming(), so they
  // are offered again.
  for (int i = 0; i < chatCount(); ++i)
    if (chats_[i].split == ChatSplitKind::events) queueNaming(i);
}

void ChatReviewController::queueNaming(int chat) {
  auto& c = chats_[chat];
  if (!eventsSplit(c) || c.namingStep != ChatStep::notStarted || namesState_ != ChatNamesState::available ||
      !namesFromMessages_)
    return;
  c.namingStep = ChatStep::running;
  c.named = 0;
  // A new number for each queueing lets a loop still working on an earlier pass notice that it is
  // out of date.
  c.namingPass += 1;
  nameQueue_.push_back(chat);
  if (!naming_) runNaming();
}

QCoro::Task<void> ChatReviewController::runNaming() {
  auto alive = alive_;
  auto busy = busy_;
  naming_ = true;
  try {
    while (!nameQueue_.empty()) {
      const int chat = nameQueue_.front();
      nameQueue_.pop_front();
      const int pass = chats_[chat].namingPass;
      // Tests alive first, so that no member is read after the controller is deleted. The rest
      // turns false when naming is switched off, an import starts or the chat is queued again.
      auto current = [&] {
        return *alive && namesFromMessages_ && ready() && chats_[chat].namingPass == pass;
      };
      // Only the wait matters here: it gives findPlaces() the chance to fill in the places that
      // are passed along as hints. After the time limit, naming goes on without them.
      const auto moments = co_await moments_->waitFor(kMomentsWaitForNames);
      (void)moments;
      if (!*alive) co_return;
      const ChatSplit* events = eventsSplit(chats_[chat]);
      // A copy, because the chat's split can change while a name is awaited.
      const std::vector<ChatGroup> groups = events ? events->groups : std::vector<ChatGroup>{};
      for (const auto& group : groups) {
        if (!current()) break;
        const std::string key = chatGroupKey(ChatSplitKind::events, group);
        // A name the user typed wins, so the model is not asked, but the event still counts
        // towards named.
        if (!chats_[chat].typedNames.count(key)) {
          std::optional<std::string> place;
          if (auto it = chats_[chat].places.find(key); it != chats_[chat].places.end()) place = it->second;
          auto title = co_await parts_.namer->nameEvent(chats_[chat].thread, group,
                                                        groupLabel(ChatSplitKind::events, group), place);
          if (!*alive) co_return;
          // Checked again after the await, so a title that arrives after naming was switched off
          // is not stored.
          if (!current()) break;
          if (title) chats_[chat].messageNames[key] = *title;
        }
        chats_[chat].named += 1;
        rebuild();
        Q_EMIT chatChanged(chat);
      }
      if (!*alive) co_return;
      // If the pass has changed, the step belongs to the newer queueing and is left alone.
      // Otherwise an interrupted chat returns to notStarted, so that it can be queued again.
      if (chats_[chat].namingPass == pass) {
        chats_[chat].namingStep = current() ? ChatStep::done : ChatStep::notStarted;
        rebuild();
        Q_EMIT chatChanged(chat);
      }
    }
  } catch (...) {
    kReviewLog.w("naming chat events failed", std::current_exception());
  }
  if (*alive) naming_ = false;
}

void ChatReviewController::setNamesFromMessages(bool value) {
  // Takes effect before the setting is written, so a running naming loop stops at its next check.
  namesFromMessages_ = value;
  rebuild();
  writeNamesSetting(value);
}

QCoro::Task<void> ChatReviewController::writeNamesSetting(bool value) {
  auto alive = alive_;
  auto busy = busy_;
  try {
    if (parts_.writeNamesSetting) co_await parts_.writeNamesSetting(value);
  } catch (...) {
    // A failed write is only logged; the choice still applies to this review below.
    kReviewLog.w("the naming setting could not be written", std::current_exception());
  }
  if (!*alive) co_return;
  // Switching off removes the names made from messages and resets each step, so that switching on
  // again names the events anew. Typed names stay.
  if (!value) {
    nameQueue_.clear();
    for (auto& chat : chats_) {
      chat.messageNames.clear();
      chat.namingStep = ChatStep::notStarted;
    }
  }
  rebuild();
  for (int i = 0; i < chatCount(); ++i)
    Q_EMIT chatChanged(i);
  if (value)
    for (int i = 0; i < chatCount(); ++i)
      if (chats_[i].split == ChatSplitKind::events) queueNaming(i);
}

void ChatReviewController::startImport() {
  if (!ready() || !canAdd()) return;
  runImport();
}

QCoro::Task<void> ChatReviewController::runImport() {
  auto alive = alive_;
  auto busy = busy_;
  // These are pointers into chats_, so everything needed is copied into choices before the first
  // co_await.
  const auto importable = importableChats(chats_);
  if (!preview_ || importable.empty()) co_return;
  // Leaving ready makes the setters return early and stops the looks, the naming and the library
  // search.
  setPhase(Phase::importing);
  importProgress_ = 0;
  rebuild();
  std::vector<ChatImportChoice> choices;
  for (const auto* chat : importable) {
    ChatImportChoice choice;
    choice.thread = chat->thread;
    choice.name = chat->albumName();
    choice.split = currentSplit(*chat);
    choice.chosen = chat->chosen;
    // at() relies on every chosen match still being a key of matches.
    for (const auto& path : chat->chosenMatches)
      choice.matches[path] = chat->matches.at(path);
    choice.names = sectionNames(*chat);
    choices.push_back(std::move(choice));
  }
  const ChatApp app = preview_->app;
  // The key under which the result lists the album to open. One chat with the id 42 gives
  // "chat:42"; several chats share a key made from the app's name. It has to be built before
  // choices is moved into the import.
  const std::string albumKey =
      choices.size() == 1 ? "chat:" + choices.front().thread.id : "chat:" + chatAppName(app);
  // Copied out of parts_ so that the outcome can still be told after the review is closed.
  auto toast = parts_.toast;
  auto finished = parts_.finished;
  auto joined = std::make_shared<int64_t>(0);
  std::optional<std::string> failure;
  try {
    const auto result = co_await parts_.import(
        app, preview_->staging.has_value(), std::move(choices),
        [this, alive](double progress) {
          if (!*alive) return;
          importProgress_ = progress;
          rebuild();
        },
        [joined](int64_t n) { *joined += n; });
    // Comes before the alive check on purpose: closing the review does not hide the result. The
    // second argument is true when nothing was queued or joined.
    if (toast) toast(chatImportResultText(result.queued, *joined), result.queued + *joined == 0);
    if (!*alive) co_return;
    std::optional<std::string> album;
    if (auto it = result.collections.find(albumKey); it != result.collections.end()) album = it->second;
    // After a success the phase stays importing; only a failure leads back to ready.
    if (finished) finished(album);
    co_return;
  } catch (const folder_import::ScanFailure& problem) {
    failure = problem.what();
  } catch (...) {
    kReviewLog.w("importing a chat export failed", std::current_exception());
    failure = "The import could not start.";
  }
  if (toast) toast(*failure, true);
  if (!*alive) co_return;
  backToReady();
}

void ChatReviewController::backToReady() {
  setPhase(Phase::ready);
  rebuild();
  // Takes up looks that the import interrupted. If the look that was under way has not returned
  // yet, looking_ is still true and that loop carries on by itself.
  if (!lookQueue_.empty() && !looking_) runLooks();
}

QString ChatReviewController::phaseText() const {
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
  return {};
}

// A single chat's own title comes first, then the title given at opening, then the app's name once
// the export has been read.
QString ChatReviewController::title() const {
  if (chats_.size() == 1) return QString::fromStdString(chats_.front().thread.title);
  if (!titleInput_.empty()) return QString::fromStdString(titleInput_);
  if (!preview_) return QStringLiteral("Chat export");
  return QString::fromStdString(chatAppLabel(preview_->app) + " export");
}

QString ChatReviewController::progressText() const {
  if (progressTotal_ == 0) return {};
  return QString::fromStdString(groupedCount(progressDone_) + " of " + groupedCount(progressTotal_) +
                                " photos and videos");
}

double ChatReviewController::progressValue() const {
  // -1 stands for a total that is not known yet, which also avoids dividing by zero; 50 of 200
  // gives 0.25.
  return progressTotal_ == 0 ? -1 : double(progressDone_) / double(progressTotal_);
}

QString ChatReviewController::barAdds() const {
  auto adds = importBarFigures(chats_).adds;
  return adds ? QString::fromStdString(*adds) : QString();
}

QString ChatReviewController::barInto() const {
  auto into = importBarFigures(chats_).into;
  return into ? QString::fromStdString(*into) : QString();
}

bool ChatReviewController::canAdd() const {
  // Worked out from the chats on each call, as are the bar's two texts, so the three agree without
  // stored state.
  return importBarFigures(chats_).canAdd;
}

}  // namespace ombrel::chats
