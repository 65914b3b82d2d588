/*
 * Drives the screen that lists near duplicates and bursts, and carries out the user's choices on
 * them. Provider listeners fill state_, the row and bar methods turn it into maps for QML, and
 * slots change it and call touch(). The actions are coroutines: they copy what they need, hide the
 * groups in state_.setAside, do the database work on a worker, and then offer an undo or bring the
 * groups back. Such a coroutine can outlive the model, so after a wait it checks alive_ or a
 * QPointer before it uses a member.
 */
#include "features/duplicates/screens/near_duplicates_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <exception>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/count_format.h"
#include "core/ui/feature_screens.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/bursts/providers/burst_providers.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/duplicates/merge/near_merge_providers.h"
#include "features/duplicates/scan/near_scan_providers.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/timeline/model/viewer_args.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/trash/only/only_in_library.h"

namespace ombrel::duplicates {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Used for the two batch actions; actions on a single group leave the toast's stay to offerUndo.
constexpr std::chrono::milliseconds kBatchToastStay{30'000};

QString nearQ(const std::string& text) {
  return QString::fromStdString(text);
}

std::string nearPlural(int64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

void nearWarn(const std::string& message, const std::exception_ptr& error) {
  logMessage(LogLevel::warning, "near", message, LogError::of(error).text);
}

// Gives just the type name, for log lines that leave the error's own text out.
std::string nearErrorType(const std::exception_ptr& error) {
  return LogError::of(error).typeName;
}

void nearErrorToast(const std::string& text) {
  showToast(text, std::nullopt, ToastKind::error);
}

// No albums give an empty string, which the caller tests before adding a space and the sentence.
std::string nearJoinedSentence(size_t albums) {
  if (albums == 1) return "The kept photo joined 1 album.";
  if (albums >= 2) return "The kept photo joined " + std::to_string(albums) + " albums.";
  return "";
}

}  // namespace

// Builds the text from paragraphs, some of them optional. With one frame going it reads "Moves 1
// frame" and "restore it"; marked = 0 adds no sentence about favorites. The frames in marked are
// part of frames, not extra ones.
ActionQuestion nearBurstBatchQuestion(int64_t bursts, int64_t bytes, int64_t frames, int64_t marked,
                                      const std::optional<std::string>& warning) {
  ActionQuestion q;
  q.title = "Keep the best of " + formatCount(bursts) + " " + nearPlural(bursts, "burst", "bursts") + "?";
  q.confirmLabel = "Move to trash";
  q.cancelLabel = "Cancel";
  std::vector<std::string> parts;
  parts.push_back("Moves " + formatCount(frames) + " " + nearPlural(frames, "frame", "frames") +
                  " to the trash and frees " + formatBytes(bytes) +
                  " once the trash is emptied. You can restore " + nearPlural(frames, "it", "them") +
                  " from the trash.");
  if (marked == 1) parts.push_back("1 of them is a favorite or rated. You marked it to go.");
  if (marked >= 2)
    parts.push_back(formatCount(marked) + " of them are favorites or rated. You marked them to go.");
  parts.push_back(
      "One kept frame of each burst takes over the albums, favorite, rating, tags and captions of the frames "
      "that go. Files on your devices stay where they are.");
  parts.push_back("Suggested is a guess from the file size. Open a burst if the frame matters.");
  if (warning) parts.push_back(*warning);
  // The blank line goes in only once there is text, so the first paragraph has none above it.
  for (const auto& p : parts)
    q.text += (q.text.empty() ? "" : "\n\n") + p;
  return q;
}

// The warning stands between the two numbers here, unlike in the burst question. Both numbers are
// int64_t, so swapping them would compile and give a wrong text.
ActionQuestion nearBatchQuestion(int64_t bytes, const std::optional<std::string>& warning, int64_t photos) {
  ActionQuestion q;
  q.title = "Move " + formatCount(photos) + " " + nearPlural(photos, "photo", "photos") + " to trash?";
  q.confirmLabel = "Move to trash";
  q.cancelLabel = "Cancel";
  q.text = "Frees " + formatBytes(bytes) + " once the trash is emptied. You can restore " +
           nearPlural(photos, "it", "them") +
           " from the trash.\n\nEach kept photo takes over the albums, favorite, rating, tags and captions. "
           "Files on your devices stay where they are.";
  if (warning) q.text += "\n\n" + *warning;
  return q;
}

// The progress provider is optional: if reading it throws, the holder stays empty and the screen
// works without a progress bar. Otherwise the current value is taken over at once, so a model made
// during a batch shows it before the next change arrives.
NearDuplicatesModel::NearDuplicatesModel(ProviderContainer& container, NearScreenParts parts, QObject* parent)
    : QObject(parent), container_(container), parts_(std::move(parts)) {
  try {
    progressHolder_ = container_.read(nearBatchProgressProvider);
  } catch (...) {
  }
  if (progressHolder_) {
    QPointer<NearDuplicatesModel> self(this);
    progress_ = progressHolder_->value();
    // Published on the merge's thread; shown on the UI thread.
    progressHolder_->setListener([self](const std::optional<NearBatchProgress>& value) {
      // Queued on the application object rather than on the model, so posting needs no live model.
      // The pointer is tested when the event runs, and a value for a deleted model is dropped.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, value] {
            if (self) self->onProgress(value);
          },
          Qt::QueuedConnection);
    });
  }
}

NearDuplicatesModel::~NearDuplicatesModel() {
  *alive_ = false;
  // The listener is replaced and the subscriptions are dropped here because their callbacks lead
  // back to this object. Coroutines still waiting see the false flag through their own copy of the
  // shared pointer.
  if (progressHolder_) progressHolder_->setListener({});
  subs_.clear();
}

void NearDuplicatesModel::onProgress(std::optional<NearBatchProgress> progress) {
  progress_ = progress;
  touch();
}

// Starts the screen afresh. Old subscriptions go first, so that none writes into the new state,
// and albumsAsked_ is emptied so that album names are read again. progress_ stays, since a batch
// may still be running.
void NearDuplicatesModel::prepare(const QVariant&) {
  subs_.clear();
  state_ = NearScreenState{};
  albums_.clear();
  albumsAsked_.clear();
  listen();
  Q_EMIT focusScreen();
  touch();
}

// Subscribes to four providers, each in its own try block, so one that throws marks its part as
// failed and the others still arrive.
void NearDuplicatesModel::listen() {
  // Makes an error handler for one flag, given as a pointer to member, so the three data
  // subscriptions can share it.
  auto failed = [this](bool NearScreenState::*flag) {
    return [this, flag](std::exception_ptr) {
      state_.*flag = true;
      touch();
    };
  };
  try {
    subs_.push_back(container_.listen(
        bursts::nearGroupsProvider,
        [this](const auto& value) {
          // The groups are replaced only when there is a value. A refresh that fails without one
          // keeps the last list and just raises the flag; the bursts and counts below work the
          // same way.
          if (value.value()) state_.nearGroups = *value.value();
          state_.nearFailed = value.hasError();
          touch();
        },
        true, failed(&NearScreenState::nearFailed)));
  } catch (...) {
    state_.nearFailed = true;
  }
  try {
    subs_.push_back(container_.listen(
        bursts::burstGroupsProvider,
        [this](const auto& value) {
          if (value.value()) state_.bursts = *value.value();
          state_.burstsFailed = value.hasError();
          touch();
        },
        true, failed(&NearScreenState::burstsFailed)));
  } catch (...) {
    state_.burstsFailed = true;
  }
  try {
    subs_.push_back(container_.listen(
        nearScanCountsProvider,
        [this](const auto& value) {
          if (value.value()) state_.counts = *value.value();
          state_.countsFailed = value.hasError();
          touch();
        },
        true, failed(&NearScreenState::countsFailed)));
  } catch (...) {
    state_.countsFailed = true;
  }
  try {
    // Errors are dropped here: the waiting reason only adds to a progress text, and the screen has
    // no failed state for it.
    subs_.push_back(container_.listen(
        nearScanWaitingProvider,
        [this](const std::optional<std::string>& waiting) {
          state_.waiting = waiting;
          touch();
        },
        true, [](std::exception_ptr) {}));
  } catch (...) {
  }
}

void NearDuplicatesModel::retry() {
  // The flags are cleared before the providers are invalidated, so a renewed failure reported by a
  // listener is not wiped out again.
  state_.nearFailed = state_.burstsFailed = state_.countsFailed = false;
  container_.invalidate(bursts::nearGroupsProvider);
  container_.invalidate(bursts::burstGroupsProvider);
  container_.invalidate(nearScanCountsProvider);
  touch();
}

// Kinds other than these two give an empty string.
QString NearDuplicatesModel::emptyText() const {
  const std::string kind = state_.emptyKind();
  if (kind == "error") return QStringLiteral("The local index could not be read.");
  if (kind == "scanning") return nearQ(nearScanProgressText(state_.counts, state_.waiting).value_or(""));
  return {};
}

// QML gets a set as its enum value plus one, with 0 for All, because NearSet itself may be 0. The
// set with value 0 is sent as 1, and pick(1) turns it back into NearSet(0).
QVariantList NearDuplicatesModel::chips() const {
  QVariantList out;
  for (const auto& chip : state_.chips()) {
    QVariantMap m;
    m[QStringLiteral("label")] = nearQ(chip.label);
    m[QStringLiteral("set")] = chip.set ? int(*chip.set) + 1 : 0;
    m[QStringLiteral("selected")] = chip.selected;
    out.push_back(m);
  }
  return out;
}

int NearDuplicatesModel::setShown() const {
  const auto shown = state_.setShown();
  return shown ? int(*shown) + 1 : 0;
}

QString NearDuplicatesModel::aboutText() const {
  std::string text =
      "The kept photo takes over the albums, favorite, rating, tags and captions of the others.";
  if (auto progress = nearScanProgressText(state_.counts, state_.waiting)) text += " " + *progress;
  return nearQ(text);
}

double NearDuplicatesModel::rowExtent() const {
  const auto shown = state_.setShown();
  // All has no set of its own, so its rows take the height of thumbCopy rows.
  return nearRowExtent(shown.value_or(NearSet::thumbCopy), narrow_, textScale_);
}

void NearDuplicatesModel::layout(double contentWidth, double textScale) {
  // The limit is exclusive: 599 is narrow, 600 is not. Calls that change neither value return
  // before touch(), so repeated layouts of the same size cause no update.
  const bool narrow = contentWidth < 600;
  if (narrow == narrow_ && textScale == textScale_) return;
  narrow_ = narrow;
  textScale_ = textScale > 0 ? textScale : 1;
  touch();
}

// Describes one photo of a row. Take a group of two, one of them kept: in a set, the other reads
// "Trash" when the group is ticked, and "Stays" and dimmed when it is not. In All it reads "Trash"
// without a tick and is not dimmed. A burst may keep several frames, so it asks keepSetOf, where
// other groups have the single keptOf.
QVariantMap NearDuplicatesModel::fileEntry(const ListedGroup& group, const NearInput& file,
                                           bool inSet) const {
  const bool ticked = state_.isChecked(group);
  const bool kept =
      group.burst ? state_.keepSetOf(group).count(file.id) > 0 : state_.keptOf(group) == file.id;
  QVariantMap m;
  m[QStringLiteral("id")] = nearQ(file.id);
  m[QStringLiteral("kept")] = kept;
  // In All nothing is ticked: the others go with the group's own action.
  const bool goesInBatch = !kept && (ticked || !inSet);
  m[QStringLiteral("mark")] = kept          ? QStringLiteral("Keep")
                              : goesInBatch ? QStringLiteral("Trash")
                                            : QStringLiteral("Stays");
  // Narrower than the mark: it needs a tick inside a set, so in All a photo can read "Trash" while
  // going is false.
  m[QStringLiteral("going")] = !kept && ticked && inSet;
  m[QStringLiteral("dim")] = inSet && !kept && !ticked;
  m[QStringLiteral("sizeLine")] = nearQ(nearSizeLine(file));
  m[QStringLiteral("size")] = nearQ(formatBytes(file.sizeBytes));
  m[QStringLiteral("when")] = nearQ(nearWhen(file, true));
  m[QStringLiteral("name")] = file.fileName ? nearQ(*file.fileName) : QStringLiteral("No name");
  m[QStringLiteral("favorite")] = group.isFavorite(file.id);
  m[QStringLiteral("rating")] = group.ratingOf(file.id);
  m[QStringLiteral("suggested")] = group.burst && group.suggested == file.id;
  // This text also stands until readAlbums() has delivered, so it can change to names later. An
  // album with an empty name is shown as "Album".
  QString albums = QStringLiteral("In no album");
  if (auto it = albums_.find(group.key()); it != albums_.end()) {
    if (auto found = it->second.find(file.id); found != it->second.end() && !found->second.empty()) {
      QStringList names;
      for (const auto& a : found->second)
        names.push_back(a.name.empty() ? QStringLiteral("Album") : nearQ(a.name));
      albums = names.join(QStringLiteral(", "));
    }
  }
  m[QStringLiteral("albums")] = albums;
  return m;
}

// Builds the map for one row, or an empty one when the index is outside the list, as can happen
// when the list has just become shorter.
QVariantMap NearDuplicatesModel::rowAt(int index) const {
  const auto& list = state_.shownList();
  if (index < 0 || index >= int(list.size())) return {};
  const bool inSet = state_.setShown().has_value();
  // rowIndex may point past a list that has shrunk; with 3 rows and rowIndex 5 the focus is on row
  // 2. The bounds check above makes sure that the list is not empty, which clamp needs for its
  // range.
  const int focused = std::clamp(state_.rowIndex, 0, int(list.size()) - 1);
  const size_t i = size_t(index);
  {
    const auto& g = list[i];
    QVariantMap row;
    const bool ticked = state_.isChecked(g);
    const int64_t n = int64_t(g.files().size());
    row[QStringLiteral("key")] = nearQ(g.key());
    row[QStringLiteral("burst")] = g.burst;
    row[QStringLiteral("ticked")] = ticked;
    row[QStringLiteral("tickTip")] =
        ticked ? QStringLiteral("Leave out of the batch (X)") : QStringLiteral("Take into the batch (X)");
    row[QStringLiteral("focused")] = int(i) == focused && state_.showFocus;
    row[QStringLiteral("trashLabel")] = nearQ("Move " + formatCount(n - 1) + " to trash");
    QVariantList files;
    // Bursts, and groups in All, list their files in full. Other rows in a set have two places,
    // filled below.
    if (g.burst || !inSet) {
      for (const auto& f : g.files())
        files.push_back(fileEntry(g, f, inSet));
    } else {
      // A pair in group order; a larger group shows the kept photo and the first other one.
      const std::string kept = state_.keptOf(g);
      const NearInput* first = nullptr;
      const NearInput* second = nullptr;
      // A pair keeps its order when the pick changes, so the photos do not trade places. With five
      // files the row shows the kept one and the first other, and the second one's size line ends
      // in ", +3 more".
      if (n == 2) {
        first = &g.files()[0];
        second = &g.files()[1];
      } else if (n > 2) {
        first = g.file(kept);
        for (const auto& f : g.files())
          if (f.id != kept) {
            second = &f;
            break;
          }
      }
      // Either pointer can still be null, for a group with fewer than two files or a kept id that
      // is not found.
      if (first) files.push_back(fileEntry(g, *first, inSet));
      if (second) {
        QVariantMap m = fileEntry(g, *second, inSet);
        if (n > 2)
          m[QStringLiteral("sizeLine")] =
              m.value(QStringLiteral("sizeLine")).toString() + nearQ(", +" + formatCount(n - 2) + " more");
        files.push_back(m);
      }
    }
    if (g.burst) {
      const auto keep = state_.keepSetOf(g);
      // Counts the frames that would go under the present keep set; with none going the text says
      // "all stay" instead of a size.
      const int64_t going = int64_t(state_.goingOf(g).size());
      std::string text = (g.files().empty() ? std::string("No date") : nearWhen(g.files().front(), false)) +
                         ", " + formatCount(n) + " frames, ";
      text += going == 0 ? std::string("all stay")
                         : formatCount(going) + " to go, " + formatBytes(state_.goingBytes(g));
      row[QStringLiteral("text")] = nearQ(text);
      // -1 means that no frame has the focus, which holds for rows other than the focused one.
      row[QStringLiteral("frameIndex")] = int(i) == focused && state_.showFocus ? state_.frameIndex : -1;
    }
    row[QStringLiteral("files")] = files;
    return row;
  }
}

// Hidden in All, where there are no ticks, and while a batch runs. The bar's numbers come from one
// batchSums() result, so the text and the buttons agree.
QVariantMap NearDuplicatesModel::batchBar() const {
  QVariantMap m;
  const auto sums = state_.batchSums();
  const bool ofBursts = state_.batchOfBursts();
  m[QStringLiteral("shown")] = state_.setShown().has_value() && !progress_;
  m[QStringLiteral("text")] = nearQ(state_.batchBarText(sums));
  m[QStringLiteral("dismissLabel")] =
      ofBursts ? QStringLiteral("Keep all") : QStringLiteral("Not duplicates");
  m[QStringLiteral("dismissTip")] =
      ofBursts ? QStringLiteral("Keep every frame of the ticked bursts and stop offering them")
               : QStringLiteral("Remember the ticked groups as different photos");
  m[QStringLiteral("dismissEnabled")] = sums.ticked > 0;
  m[QStringLiteral("trashLabel")] = ofBursts ? QStringLiteral("Keep the best of each")
                                             : nearQ("Move " + formatCount(sums.going) + " to trash");
  m[QStringLiteral("trashTip")] =
      ofBursts ? QStringLiteral("Asks first. Moves the frames marked Trash to the trash (Shift+Delete)")
               : QStringLiteral("Keep the marked photos (Shift+Delete)");
  // Looks at the files going, not the ticked groups. A single ticked burst that keeps all its
  // frames has ticked = 1 and going = 0: it can be dismissed but not trashed.
  m[QStringLiteral("trashEnabled")] = sums.going > 0;
  return m;
}

QVariantMap NearDuplicatesModel::batchProgress() const {
  QVariantMap m;
  m[QStringLiteral("shown")] = progress_.has_value();
  if (!progress_) return m;
  m[QStringLiteral("text")] =
      nearQ(std::string(progress_->restoring ? "Restoring" : "Moving to trash") + ": " +
            formatCount(progress_->done) + " of " + formatCount(progress_->total));
  // 25 of 100 gives 0.25. A total of 0 gives -1 in place of a division by zero, a value outside
  // the range of a real fraction.
  m[QStringLiteral("fraction")] =
      progress_->total > 0 ? double(progress_->done) / double(progress_->total) : -1.0;
  return m;
}

void NearDuplicatesModel::setAlbums(const std::string& key,
                                    std::map<std::string, std::vector<NearAlbum>> albums) {
  albums_[key] = std::move(albums);
  touch();
}

// Reads the album names of a group in the background, and hands them to setAlbums() for
// fileEntry() to show.
void NearDuplicatesModel::readAlbums(const ListedGroup& group) {
  const std::string key = group.key();
  // The key is noted before anything can fail, so a group is asked for once, even if the database
  // cannot be had. prepare() forgets the keys and so allows another try.
  if (!albumsAsked_.insert(key).second || !parts_.db) return;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = parts_.db();
  } catch (...) {
    return;
  }
  if (!db) return;
  QPointer<NearDuplicatesModel> self(this);
  auto ids = group.ids();
  // The worker gets its own copies of the database pointer and the ids, and does not touch the
  // model. The result is handled with this as context, where the state may be changed.
  QCoro::connect(
      onWorker([db, ids] {
        return db->call([&](sync::db::DbContext& context) { return albumsOfFilesIn(context, ids); });
      }),
      this, [self, key](std::map<std::string, std::vector<NearAlbum>> albums) {
        if (self) self->setAlbums(key, std::move(albums));
      });
}

void NearDuplicatesModel::wantAlbums(const QString& key) {
  if (auto g = state_.groupByKey(key.toStdString())) readAlbums(*g);
}

void NearDuplicatesModel::pick(int set) {
  Q_EMIT focusScreen();
  // The reverse of the numbers from chips(): 0 or less means All, 3 means NearSet(2).
  state_.pick(set <= 0 ? std::nullopt : std::optional(NearSet(set - 1)));
  touch();
}

void NearDuplicatesModel::setPick(const QString& key, const QString& id) {
  Q_EMIT focusScreen();
  if (auto g = state_.groupByKey(key.toStdString())) state_.setPick(*g, id.toStdString());
  touch();
}

void NearDuplicatesModel::cyclePick(const QString& key) {
  Q_EMIT focusScreen();
  if (auto g = state_.groupByKey(key.toStdString())) state_.cyclePick(*g);
  touch();
}

void NearDuplicatesModel::toggleFrame(const QString& key, const QString& id) {
  Q_EMIT focusScreen();
  // toggleFrame() in the state may refuse the change and then returns the reason, which is shown
  // as it is.
  if (auto g = state_.groupByKey(key.toStdString()))
    if (auto refusal = state_.toggleFrame(*g, id.toStdString())) showToast(*refusal);
  touch();
}

void NearDuplicatesModel::setChecked(const QString& key, bool value) {
  Q_EMIT focusScreen();
  if (auto g = state_.groupByKey(key.toStdString())) state_.setChecked(*g, value);
  touch();
}

void NearDuplicatesModel::tickAll() {
  // Ticks the whole list unless it is fully ticked already; only then does it clear the ticks. A
  // partly ticked list therefore becomes fully ticked.
  state_.setAllChecked(!state_.allTicked());
  touch();
}

void NearDuplicatesModel::openInViewer(const QString& key, const QString& id) {
  auto g = state_.groupByKey(key.toStdString());
  if (!g || !parts_.openViewer) return;
  const auto ids = g->ids();
  const auto at = std::find(ids.begin(), ids.end(), id.toStdString());
  // An id that is not in the group opens the viewer at the first photo.
  parts_.openViewer(ids, at == ids.end() ? 0 : int(at - ids.begin()));
}

void NearDuplicatesModel::compare(const QString& key) {
  auto g = state_.groupByKey(key.toStdString());
  if (!g || !parts_.openBurst) return;
  // Stays empty when the user has not chosen frames for this burst, so the receiver can tell "no
  // choice yet" from a chosen set.
  std::optional<std::set<std::string>> kept;
  if (auto it = state_.frameKeeps.find(g->key()); it != state_.frameKeeps.end()) kept = it->second;
  parts_.openBurst(g->ids(), kept);
}

// state_.onKey() decides what a key means and moves the focus; the effects that reach beyond the
// state are carried out here. The result tells the caller whether the key was used: an ignored key
// returns false, without an update.
bool NearDuplicatesModel::key(int key, int modifiers, bool autoRepeat, bool screenFocused) {
  KeyPress press;
  press.type = autoRepeat ? KeyPress::Type::repeat : KeyPress::Type::down;
  press.key = key;
  // Ctrl and Meta count as the same modifier.
  press.ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  press.alt = modifiers & Qt::AltModifier;
  press.shift = modifiers & Qt::ShiftModifier;
  const NearKeyResult result = state_.onKey(press, screenFocused);
  const QString groupKey = nearQ(result.groupKey);
  switch (result.action) {
    case NearKeyAction::ignored:
      return false;
    case NearKeyAction::consumed:
      break;
    case NearKeyAction::open:
      openInViewer(groupKey, nearQ(result.fileId));
      break;
    case NearKeyAction::trashGroup:
      trashGroup(groupKey);
      break;
    case NearKeyAction::keepApart:
      keepApart(groupKey);
      break;
    case NearKeyAction::trashChecked:
      trashChecked();
      break;
    case NearKeyAction::toggleFrame:
      toggleFrame(groupKey, nearQ(result.fileId));
      break;
  }
  touch();
  // Sent after touch(), so the view hears of the changed rows before it is asked to scroll to one.
  if (result.scroll) Q_EMIT scrollToRow(state_.rowIndex);
  return true;
}

// The slots start their coroutine and return at once. If the model goes away, connect drops the
// empty callback but the coroutine runs on, which is why the runs below guard their use of
// members.
void NearDuplicatesModel::trashGroup(const QString& key) {
  QCoro::connect(trashGroupRun(key.toStdString()), this, [] {});
}

void NearDuplicatesModel::keepApart(const QString& key) {
  QCoro::connect(keepApartRun(key.toStdString()), this, [] {});
}

void NearDuplicatesModel::trashChecked() {
  QCoro::connect(trashCheckedRun(), this, [] {});
}

void NearDuplicatesModel::dismissChecked() {
  QCoro::connect(dismissCheckedRun(), this, [] {});
}

namespace {

// The outcomes are shared, not copied: a batch's thousand of them would be copied at every hand-over.
using SharedOutcomes = std::shared_ptr<const std::vector<NearMergeOutcome>>;

// Undo and redo bodies keep their state in the coroutine frame.
QCoro::Task<> nearUndoTrash(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<NearMerge> merge,
                            std::shared_ptr<const Pairs> pairs, SharedOutcomes outcomes, bool batch,
                            std::function<void()> after) {
  co_await onWorker([db, merge, pairs, outcomes, batch] {
    // The pairs are forgotten and the photos restored in one worker call. If either throws,
    // after() is not reached and the groups stay hidden. A single undo takes front(), so the list
    // must not be empty; trashGroupRun() passes exactly one outcome, and the batch returns early
    // when it has none.
    forgetDifferent(*db, *pairs);
    if (batch)
      merge->undoBatch(*outcomes);
    else
      merge->undo(outcomes->front());
  });
  if (after) after();
}

QCoro::Task<> nearForget(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<Pairs> pairs,
                         std::function<void()> after) {
  // Copied before the worker starts, because a redo writes a new value into the shared pairs.
  Pairs taken = *pairs;
  co_await onWorker([db, taken] { forgetDifferent(*db, taken); });
  if (after) after();
}

QCoro::Task<> nearRememberAgain(std::shared_ptr<sync::db::LibraryDb> db,
                                std::vector<std::vector<std::string>> lists, std::shared_ptr<Pairs> pairs,
                                std::function<void()> before) {
  // Hides the groups first, so the screen answers at once. The pairs that come back replace the
  // old ones, and the next undo forgets those.
  if (before) before();
  *pairs = co_await onWorker([db, lists] { return rememberAsDifferent(*db, lists); });
}

// Makes the undo entry for one merge or a batch. It has an undo and a check but no redo. The
// lambdas own the database, the merge and the outcomes, so the entry works after the screen is
// gone; only after() leads back to the model, and it tests for that itself.
UndoEntryRef nearMergeEntry(std::string label, std::optional<std::string> detail,
                            std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<NearMerge> merge,
                            Pairs pairs, std::vector<NearMergeOutcome> outcomes, bool batch,
                            std::function<void()> after) {
  auto entry = std::make_shared<UndoEntry>();
  entry->label = std::move(label);
  entry->detail = std::move(detail);
  auto shared = std::make_shared<const std::vector<NearMergeOutcome>>(std::move(outcomes));
  auto sharedPairs = std::make_shared<const Pairs>(std::move(pairs));
  entry->undo = [db, merge, sharedPairs, shared, batch, after = std::move(after)] {
    return nearUndoTrash(db, merge, sharedPairs, shared, batch, after);
  };
  // Asks the merge, on the worker, whether these outcomes can still be undone; a returned text is
  // the objection.
  entry->check = [merge, shared]() -> QCoro::Task<std::optional<std::string>> {
    return onWorker([merge, shared] { return merge->check(*shared); });
  };
  return entry;
}

}  // namespace

// Moves the other photos of one group to the trash. The group is hidden while the merge runs and
// comes back if it fails or is undone.
QCoro::Task<> NearDuplicatesModel::trashGroupRun(std::string key) {
  auto found = state_.groupByKey(key);
  if (state_.merging || !found) co_return;
  // The group, the kept photo and the ids that go are copied before the first wait. The lists may
  // be refreshed while the question is open, and the merge must move the files that were asked
  // about.
  const ListedGroup group = *found;
  const auto going = state_.goingOf(group);
  if (going.empty()) co_return;
  const std::string kept = state_.keptOf(group);
  std::vector<std::string> remembered;
  if (group.burst) {
    const auto keep = state_.keepSetOf(group);
    // One kept frame makes no pair. When a burst of five keeps two, three go and the two are
    // remembered as different from each other.
    if (keep.size() >= 2)
      for (const auto& id : group.ids())
        if (keep.count(id)) remembered.push_back(id);
  }
  std::shared_ptr<NearMerge> merge;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    merge = parts_.merge();
    db = parts_.db();
  } catch (...) {
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("move it to the trash")));
    co_return;
  }
  auto alive = alive_;
  QPointer<NearDuplicatesModel> self(this);
  library::HandoffQuestion* question = parts_.question.get();
  // Without a question object the merge goes ahead unasked; the batch further down stops in that
  // case.
  if (question) {
    const bool yes = co_await confirmTrash(container_, self.data(), going, *question);
    // alive is tested before state_ is read, since the model may have gone while the question was
    // open. merging is tested again because another merge may have started meanwhile.
    if (!yes || !*alive || state_.merging) co_return;
  }
  Q_EMIT focusScreen();
  state_.merging = true;
  state_.setAside.insert(key);
  touch();
  // Serves the two failure paths here and, through the undo entry, a later undo.
  auto putBack = [self, key] {
    if (!self) return;
    self->state_.setAside.erase(key);
    self->touch();
  };
  try {
    auto outcome = co_await onWorker([merge, kept, going] { return merge->run(kept, going); });
    Pairs pairs;
    if (!remembered.empty()) {
      // The photos have already moved at this point. Failing to remember the kept frames is
      // therefore only logged, and the undo is still offered, with no pairs to forget.
      try {
        pairs = co_await onWorker([db, remembered] { return rememberAsDifferent(*db, {remembered}); });
      } catch (...) {
        logMessage(LogLevel::warning, "near",
                   "kept frames not remembered: " + nearErrorType(std::current_exception()));
      }
    }
    const int64_t n = int64_t(going.size());
    std::string message = std::to_string(n) + " moved to trash.";
    if (auto joined = nearJoinedSentence(outcome.addedAlbumIds.size()); !joined.empty())
      message += " " + joined;
    offerUndo(message, nearMergeEntry(group.burst ? "Clean up a burst" : "Merge duplicates",
                                      n == 1 ? std::string("1 photo") : std::to_string(n) + " photos", db,
                                      merge, pairs, {outcome}, false, putBack));
  } catch (const NearMergeFailed& failed) {
    putBack();
    nearErrorToast(failed.message());
  } catch (...) {
    nearWarn("merge failed", std::current_exception());
    putBack();
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("move it to the trash")));
  }
  // Reached after success and failure alike, since both handlers fall through to here; otherwise
  // merging would stay set and block further merges.
  if (self) {
    self->state_.merging = false;
    self->touch();
  }
}

// Remembers a group's photos as different and moves nothing. The group is hidden before the write
// and comes back if that fails.
QCoro::Task<> NearDuplicatesModel::keepApartRun(std::string key) {
  auto found = state_.groupByKey(key);
  if (!found) co_return;
  const bool burst = found->burst;
  const std::vector<std::vector<std::string>> lists = {found->ids()};
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = parts_.db();
  } catch (...) {
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("keep them")));
    co_return;
  }
  QPointer<NearDuplicatesModel> self(this);
  auto setAside = [self, key](bool aside) {
    if (!self) return;
    if (aside)
      self->state_.setAside.insert(key);
    else
      self->state_.setAside.erase(key);
    self->touch();
  };
  Q_EMIT focusScreen();
  setAside(true);
  // One list shared by undo and redo: undo forgets what it holds, and redo fills it with the pairs
  // of the new write.
  auto pairs = std::make_shared<Pairs>();
  try {
    *pairs = co_await onWorker([db, lists] { return rememberAsDifferent(*db, lists); });
  } catch (...) {
    nearWarn("keeping a group failed", std::current_exception());
    setAside(false);
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("keep them")));
    co_return;
  }
  auto entry = std::make_shared<UndoEntry>();
  entry->label = burst ? "Keep a burst" : "Keep as different photos";
  entry->undo = [db, pairs, setAside] { return nearForget(db, pairs, [setAside] { setAside(false); }); };
  entry->redo = [db, lists, pairs, setAside] {
    return nearRememberAgain(db, lists, pairs, [setAside] { setAside(true); });
  };
  offerUndo(burst ? "All frames kept." : "Kept as different photos.", entry);
}

// Trashes the ticked groups as one batch with one question and one undo. Groups can be left alone
// or the batch can stop early, so the results are matched to the groups afterwards and only the
// merged ones stay hidden.
QCoro::Task<> NearDuplicatesModel::trashCheckedRun() {
  // The holder is asked directly as well, because progress_ follows it through a queued event and
  // can lag behind a batch that has just begun.
  if (state_.merging || progress_ || (progressHolder_ && progressHolder_->value())) co_return;
  // One walk over the ticked groups before the question: the question counts exactly what the batch moves,
  // and nothing of a group is worked out twice.
  std::vector<std::string> takenKeys;
  std::map<size_t, std::vector<std::string>> keepSets;  // by taken index, bursts keeping two or more
  std::vector<NearMergeJob> jobs;
  int64_t going = 0, bytes = 0, marked = 0;
  std::vector<std::string> goingIds;
  bool ofBursts = false;
  for (const auto& g : state_.shownList()) {
    if (!state_.isChecked(g)) continue;
    auto ids = state_.goingOf(g);
    // A ticked burst that keeps all its frames has nothing to move. It becomes no job and is not
    // counted in the question.
    if (ids.empty()) continue;
    const auto sums = state_.goingSumsOf(g);
    if (jobs.empty()) ofBursts = g.burst;
    if (g.burst) {
      const auto keep = state_.keepSetOf(g);
      if (keep.size() >= 2) {
        // jobs.size() is the index this group's job is about to get, so this has to come before
        // the push_back below. For the third group taken it is 2.
        auto& kept = keepSets[jobs.size()];
        for (const auto& f : g.files())
          if (keep.count(f.id)) kept.push_back(f.id);
      }
    }
    going += int64_t(ids.size());
    bytes += sums.bytes;
    marked += sums.marked;
    // jobs and takenKeys grow together, so one index names the same group in both, and later in
    // keptIds, done and keepSets.
    jobs.push_back({state_.keptOf(g), std::move(ids)});
    takenKeys.push_back(g.key());
  }
  if (jobs.empty()) co_return;
  goingIds.reserve(size_t(going));
  for (const auto& job : jobs)
    goingIds.insert(goingIds.end(), job.otherIds.begin(), job.otherIds.end());
  std::shared_ptr<NearMerge> merge;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    merge = parts_.merge();
    db = parts_.db();
  } catch (...) {
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("move them to the trash")));
    co_return;
  }
  auto alive = alive_;
  QPointer<NearDuplicatesModel> self(this);
  std::optional<std::string> warning;
  // The lookup only adds a warning to the question. If it throws, the question is asked without
  // one.
  try {
    const auto found = co_await container_.read(trash::onlyInLibraryProvider)(std::move(goingIds));
    warning = trash::onlyInLibraryNote(found.count, going, found.days);
  } catch (...) {
  }
  // The first wait is over, so the model may be gone. Without a question object the batch does not
  // run.
  if (!*alive) co_return;
  if (!parts_.question) co_return;
  const ActionQuestion question =
      ofBursts ? nearBurstBatchQuestion(int64_t(jobs.size()), bytes, going, marked, warning)
               : nearBatchQuestion(bytes, warning, going);
  const bool yes = co_await parts_.question->confirm(self.data(), question);
  if (!yes || !*alive) co_return;

  Q_EMIT focusScreen();
  // Hidden only after the answer, so cancelling has nothing to bring back.
  state_.setAside.insert(takenKeys.begin(), takenKeys.end());
  touch();

  const size_t taken = jobs.size();
  // The jobs go to the worker; their kept ids come back in the outcomes, in job order.
  std::vector<std::string> keptIds;
  keptIds.reserve(taken);
  for (const auto& job : jobs)
    keptIds.push_back(job.keepId);
  NearBatchOutcome outcome =
      co_await onWorker([merge, jobs = std::move(jobs)] { return merge->runBatch(jobs); });
  // Done or not, per taken group: the merged outcomes are a subsequence of the jobs.
  std::vector<bool> done(taken, false);
  int64_t trashedFiles = 0;
  // Walks both lists once. With jobs keeping A, B, C and merged A, C, the walk matches A, passes
  // over B while m still points at C, then matches C, so done is true, false, true. This relies on
  // the merged outcomes being in job order.
  for (size_t i = 0, m = 0; i < taken && m < outcome.merged.size(); ++i)
    if (outcome.merged[m].keepId == keptIds[i]) {
      done[i] = true;
      trashedFiles += int64_t(outcome.merged[m].movedIds.size());
      ++m;
    }
  std::vector<std::vector<std::string>> lists;
  // Frames of a burst that was not merged are not remembered, since its group is offered again.
  for (auto& [i, ids] : keepSets)
    if (done[i]) lists.push_back(std::move(ids));
  Pairs pairs;
  if (!lists.empty()) {
    try {
      pairs = co_await onWorker([db, lists = std::move(lists)] { return rememberAsDifferent(*db, lists); });
    } catch (...) {
      logMessage(LogLevel::warning, "near",
                 "kept frames not remembered: " + nearErrorType(std::current_exception()));
    }
  }
  // The groups left alone come back; the rest stay set aside until an undo.
  auto doneKeys = std::make_shared<std::vector<std::string>>();
  doneKeys->reserve(outcome.merged.size());
  bool putBack = false;
  // The merged keys are moved out for the undo, even when the model is gone, because the undo
  // entry outlives it. The others return to the list with one update for them together.
  for (size_t i = 0; i < taken; ++i)
    if (done[i]) {
      doneKeys->push_back(std::move(takenKeys[i]));
    } else if (self) {
      self->state_.setAside.erase(takenKeys[i]);
      putBack = true;
    }
  if (self && putBack) self->touch();
  // May be called only while stopError is set, as it reads it unchecked. An exception is turned
  // into a message for the given action; without one the error's own text is used.
  const auto stopText = [&](const std::string& action) {
    if (outcome.stopError->error) return storage::errorMessage(outcome.stopError->error, action);
    return outcome.stopError->text;
  };
  if (outcome.stopError)
    logMessage(
        LogLevel::warning, "near", "batch stopped",
        outcome.stopError->error ? LogError::of(outcome.stopError->error).text : outcome.stopError->text);
  // With no group merged there is nothing to undo, so this ends in an error toast and no entry is
  // made.
  if (outcome.merged.empty()) {
    nearErrorToast(outcome.stopError
                       ? stopText("move them to the trash")
                       : "Nothing moved: the photos changed or an album key has not synced yet.");
    co_return;
  }
  // Counts the ids reported as moved, which can be fewer than the question named when groups were
  // left alone.
  std::string message = formatCount(trashedFiles) + " moved to trash.";
  if (outcome.stopError) message += " Stopped early: " + stopText("move the rest");
  if (outcome.leftAlone == 1) message += " 1 group left alone.";
  if (outcome.leftAlone >= 2) message += " " + formatCount(outcome.leftAlone) + " groups left alone.";
  std::shared_ptr<const std::vector<std::string>> bringingBack = std::move(doneKeys);
  auto bringBack = [self, bringingBack] {
    if (!self) return;
    for (const auto& k : *bringingBack)
      self->state_.setAside.erase(k);
    self->touch();
  };
  offerUndo(message,
            nearMergeEntry(ofBursts ? "Keep the best of each burst" : "Merge duplicates",
                           std::to_string(trashedFiles) + " photos", db, merge, std::move(pairs),
                           std::move(outcome.merged), true, std::move(bringBack)),
            kBatchToastStay);
}

// Remembers the ticked groups as different photos, without asking first, since no file moves.
// Unlike the trash batch it also takes groups from which nothing would go.
QCoro::Task<> NearDuplicatesModel::dismissCheckedRun() {
  std::vector<ListedGroup> taken;
  for (const auto& g : state_.shownList())
    if (state_.isChecked(g)) taken.push_back(g);
  if (taken.empty()) co_return;
  const bool ofBursts = taken.front().burst;
  const std::string noun = ofBursts ? "burst" : "group";
  const int64_t n = int64_t(taken.size());
  const std::string nouns = noun + (n == 1 ? "" : "s");
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> keys;
  for (const auto& g : taken) {
    lists.push_back(g.ids());
    keys.push_back(g.key());
  }
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = parts_.db();
  } catch (...) {
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("keep them")));
    co_return;
  }
  QPointer<NearDuplicatesModel> self(this);
  // Changes the keys together and updates once, however many groups were ticked. Does nothing when
  // the model is gone, so undo and redo still work on the database then.
  auto setAside = [self, keys](bool aside) {
    if (!self) return;
    for (const auto& k : keys)
      if (aside)
        self->state_.setAside.insert(k);
      else
        self->state_.setAside.erase(k);
    self->touch();
  };
  Q_EMIT focusScreen();
  setAside(true);
  auto pairs = std::make_shared<Pairs>();
  try {
    *pairs = co_await onWorker([db, lists] { return rememberAsDifferent(*db, lists); });
  } catch (...) {
    nearWarn("keeping groups failed", std::current_exception());
    setAside(false);
    nearErrorToast(storage::errorMessage(std::current_exception(), std::string("keep them")));
    co_return;
  }
  auto entry = std::make_shared<UndoEntry>();
  entry->label = ofBursts ? "Keep bursts" : "Keep as different photos";
  entry->detail = formatCount(n) + " " + nouns;
  entry->undo = [db, pairs, setAside] { return nearForget(db, pairs, [setAside] { setAside(false); }); };
  entry->redo = [db, lists, pairs, setAside] {
    return nearRememberAgain(db, lists, pairs, [setAside] { setAside(true); });
  };
  offerUndo(formatCount(n) + " " + nouns + " " + (ofBursts ? "kept whole" : "kept as different photos") + ".",
            entry, kBatchToastStay);
}

// The registry is given a plain pointer; the owner of the model has to keep it alive while the
// screen can be shown.
void registerNearDuplicatesScreen(NearDuplicatesModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("NearDuplicatesScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Duplicates/qml/NearDuplicatesScreen.qml"));
  screens.setModel(QStringLiteral("NearDuplicatesScreen"), model);
}

// Connects the model to the real providers, registers the screen and hands the ownership to the
// caller. The lambdas hold the container by reference, so it must outlive the model.
std::unique_ptr<NearDuplicatesModel> wireNearDuplicatesScreen(
    ProviderContainer& container,
    std::function<void(std::vector<std::string> ids, std::optional<std::set<std::string>> kept)> openBurst) {
  NearScreenParts parts;
  parts.openBurst = std::move(openBurst);
  // Read on each use and not at wiring time, so a provider that fails does so inside the action,
  // which catches it and shows a toast.
  parts.merge = [&container] { return container.read(nearMergeProvider); };
  parts.db = [&container] { return container.read(databaseProvider); };
  parts.question = std::make_shared<library::DesktopHandoffQuestion>();
  parts.openViewer = [&container](std::vector<std::string> ids, int index) {
    ViewerArgs args;
    args.ids = std::move(ids);
    args.index = index;
    args.scope = TimelineScope::timeline();
    container.read(routerProvider)->push("/viewer", std::move(args));
  };
  auto model = std::make_unique<NearDuplicatesModel>(container, std::move(parts));
  registerNearDuplicatesScreen(model.get());
  return model;
}

}  // namespace ombrel::duplicates
