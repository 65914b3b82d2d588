/*
 * Drives the screen with one person's faces: selection, moving or removing faces, choosing the top
 * face, and opening photos. Index updates arrive through rebuild(), which copies the person found
 * under key_, and QML rereads everything on changed(). Changes run as coroutines that can outlast
 * the screen, so they work on copies and check a QPointer after waiting. A finished change may
 * give the person another key, which follow() takes over and reports.
 */
#include "features/people/screens/faces_screen_model.h"
#include "core_sync/src/db/tables/faces_g.h"

#include <QQmlEngine>
#include <QVariantMap>
#include <Qt>
#include <algorithm>

namespace ombrel {

using people::PersonEntry;

std::string facesCountText(size_t count) {
  return count == 1 ? "1 face" : std::to_string(count) + " faces";
}

// Binds the screen's changes to the container, which is kept by reference and must outlive them.
// The actions are read at each call, not once here. openViewer is not set here, and faceAction()
// tests for it.
FacesScreenChanges facesScreenChangesOf(ProviderContainer& container) {
  FacesScreenChanges changes;
  // The entry comes by reference, so the caller must keep it alive until the task ends; removeOne
  // takes its own copy instead.
  changes.removeFaces = [&container](const PersonEntry& entry,
                                     std::vector<std::string> ids) -> QCoro::Task<FaceChange> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->removeFaces(entry, std::move(ids));
  };
  changes.moveFaces = [&container](const PersonEntry& entry,
                                   std::vector<std::string> ids) -> QCoro::Task<FaceChange> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->moveFacesToNewPerson(entry, std::move(ids));
  };
  changes.setTopFace = [&container](const PersonEntry& entry,
                                    std::string faceId) -> QCoro::Task<std::string> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->setTopFace(entry, std::move(faceId));
  };
  changes.removeOne = [&container](PersonEntry entry, std::string faceId) {
    return removeFaceFromPerson(container, std::move(entry), std::move(faceId));
  };
  changes.offerUndo = [](const std::string& message, UndoEntryRef entry) {
    offerUndo(message, std::move(entry));
  };
  return changes;
}

FacesScreenModel::FacesScreenModel(ProviderContainer& container, std::shared_ptr<PeopleDialogs> dialogs,
                                   FacesScreenChanges changes, std::string key, KeyCallback onKey,
                                   QObject* parent)
    : QObject(parent),
      dialogs_(std::move(dialogs)),
      changes_(std::move(changes)),
      onKey_(std::move(onKey)),
      key_(std::move(key)) {
  QPointer<FacesScreenModel> self(this);
  indexHeld_ = container.listen(
      peopleIndexProvider,
      [self](const AsyncValue<PeopleIndexPtr>& value) {
        // While the index loads or has failed, the model keeps the last one.
        if (!self || !value.value()) return;
        self->index_ = *value.value();
        self->rebuild();
      },
      true);
}

FacesScreenModel::~FacesScreenModel() {
  // A question still open ends its flow now, while the screen's state is whole.
  if (auto* open = dynamic_cast<ScreenPeopleDialogs*>(dialogs_.get())) open->answer(QVariant());
}

void FacesScreenModel::rebuild() {
  // While a change settles the person may be missing for a moment: keep showing the last faces.
  if (index_)
    if (const auto* found = index_->byKey(key_)) entry_ = *found;
  Q_EMIT changed();
}

// The key changes before the rebuild, so if the index doesn't know the new person yet, the old
// faces stay until its next update. The same key returns at once, without a signal.
void FacesScreenModel::follow(const std::string& key) {
  if (key == key_) return;
  key_ = key;
  rebuild();
  if (onKey_) onKey_(key);
}

std::string FacesScreenModel::shownName() const {
  return entry_ ? shownPersonName(entry_->name) : "Unnamed person";
}

QString FacesScreenModel::title() const {
  if (!entry_) return QStringLiteral("Faces");
  return QString::fromStdString("Faces of " + shownName());
}

// Looks for a selected face that is still present, as selection_ can hold ids that are gone.
bool FacesScreenModel::selecting() const {
  if (!entry_) return false;
  for (const auto& face : entry_->faces)
    if (std::find(selection_.begin(), selection_.end(), face.id) != selection_.end()) return true;
  return false;
}

// Counts faces, not ids: with a, b and x selected and the person holding a, b and c, it says "2
// selected".
QString FacesScreenModel::selectionTitle() const {
  size_t count = 0;
  if (entry_)
    for (const auto& face : entry_->faces)
      count += std::find(selection_.begin(), selection_.end(), face.id) != selection_.end() ? 1 : 0;
  return QString::fromStdString(std::to_string(count) + " selected");
}

// Tiles keep the order of the entry's faces, because the indexes passed to toggleAt(), click() and
// faceAction() point into that list.
QVariantList FacesScreenModel::faces() const {
  QVariantList tiles;
  if (!entry_) return tiles;
  for (const auto& face : entry_->faces) {
    QVariantMap tile;
    tile.insert(QStringLiteral("id"), QString::fromStdString(face.id));
    tile.insert(QStringLiteral("selected"),
                std::find(selection_.begin(), selection_.end(), face.id) != selection_.end());
    tile.insert(QStringLiteral("top"), face.id == entry_->cover.id);
    tiles.push_back(tile);
  }
  return tiles;
}

QString FacesScreenModel::notThisLabel() const {
  return QString::fromStdString("Not " + shownName());
}

void FacesScreenModel::toggleAt(int index) {
  if (!entry_ || index < 0 || index >= static_cast<int>(entry_->faces.size())) return;
  const std::string& id = entry_->faces[static_cast<size_t>(index)].id;
  auto found = std::find(selection_.begin(), selection_.end(), id);
  if (found != selection_.end()) {
    selection_.erase(found);
  } else {
    selection_.push_back(id);
  }
  // The anchor moves on deselecting too, so a later shift click starts from the last face toggled.
  anchor_ = index;
  Q_EMIT changed();
}

// Returns true only for a plain click while selection_ is empty; nothing changes then, and opening
// the face is left to the caller.
bool FacesScreenModel::click(int index, bool shift, bool command) {
  if (!entry_ || index < 0 || index >= static_cast<int>(entry_->faces.size())) return false;
  if (shift) {
    if (anchor_ == -1) anchor_ = index;
    const int last = static_cast<int>(entry_->faces.size()) - 1;
    // Adds the range and never takes faces out, and the anchor stays: from anchor 2, shift clicks
    // on 5 and then 0 leave 0 to 5 selected. The upper bound guards against an anchor left behind
    // by a longer list: anchor 9, a click on 3 and six faces give 3 to 5.
    for (int i = std::min(anchor_, index); i <= std::min(std::max(anchor_, index), last); ++i) {
      const std::string& id = entry_->faces[static_cast<size_t>(i)].id;
      if (std::find(selection_.begin(), selection_.end(), id) == selection_.end()) selection_.push_back(id);
    }
    Q_EMIT changed();
    return false;
  }
  if (!command && selection_.empty()) return true;
  toggleAt(index);
  return false;
}

void FacesScreenModel::longPress(int index) {
  toggleAt(index);
}

void FacesScreenModel::clearSelection() {
  selection_.clear();
  // With no anchor, the next shift click starts its range at the clicked face.
  anchor_ = -1;
  Q_EMIT changed();
}

bool FacesScreenModel::keyPressed(int key, int modifiers) {
  // Escape is taken only when there is something to clear; otherwise false leaves the key to
  // others.
  if (key == Qt::Key_Escape && !selection_.empty()) {
    clearSelection();
    return true;
  }
  // Qt reports the Mac's Command key as ControlModifier by default and its Control key as
  // MetaModifier, so either one works here.
  if (key == Qt::Key_A && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && entry_) {
    for (const auto& face : entry_->faces)
      if (std::find(selection_.begin(), selection_.end(), face.id) == selection_.end())
        selection_.push_back(face.id);
    Q_EMIT changed();
    return true;
  }
  return false;
}

bool FacesScreenModel::canUseAsTop(int index) const {
  if (!entry_ || index < 0 || index >= static_cast<int>(entry_->faces.size())) return false;
  // A cover that nobody chose can still be set as top, which turns it into a chosen one. Only the
  // face already chosen is refused.
  return !(entry_->coverChosen && entry_->cover.id == entry_->faces[static_cast<size_t>(index)].id);
}

QCoro::Task<> FacesScreenModel::applyToSelection(bool toNewPerson) {
  if (!entry_) co_return;
  // Copied before the wait, since an index update can replace entry_ meanwhile. The ids below
  // follow the order of the faces and leave out selected ones that are gone.
  const PersonEntry entry = *entry_;
  std::vector<std::string> ids;
  for (const auto& face : entry.faces)
    if (std::find(selection_.begin(), selection_.end(), face.id) != selection_.end()) ids.push_back(face.id);
  if (ids.empty()) co_return;
  QPointer<FacesScreenModel> self(this);
  auto action = toNewPerson ? changes_.moveFaces : changes_.removeFaces;
  auto offer = changes_.offerUndo;
  const std::string name = shownName();
  auto change = co_await runPeopleChange<FaceChange>(toNewPerson ? "move the faces" : "take the faces out",
                                                     [action, entry, ids]() { return action(entry, ids); });
  // Without a result the selection stays as it was, so the user can try again.
  if (!change) co_return;
  const std::string count = facesCountText(ids.size());
  auto undo = std::make_shared<UndoEntry>();
  undo->label = toNewPerson ? "Move to a new person" : "Remove from person";
  undo->detail = count;
  undo->undo = change->undo;
  undo->check = change->check;
  // Offered before the check of self: the change has happened even if the screen has closed, and
  // everything used here is a local copy. Three faces give "3 faces moved to a new person".
  if (offer) offer(toNewPerson ? count + " moved to a new person" : count + " removed from " + name, undo);
  if (!self) co_return;
  self->selection_.clear();
  self->anchor_ = -1;
  self->follow(change->key);
  // Needed because follow() sends no signal when the key is unchanged, yet the selection was just
  // cleared.
  Q_EMIT self->changed();
}

QCoro::Task<> FacesScreenModel::faceAction(int index, std::string action) {
  if (!entry_ || index < 0 || index >= static_cast<int>(entry_->faces.size())) co_return;
  const PersonEntry entry = *entry_;
  // The face is fixed before any wait, as the index may mean another face afterwards.
  const people::FaceListRow face = entry.faces[static_cast<size_t>(index)];
  QPointer<FacesScreenModel> self(this);
  if (action == "open") {
    std::vector<std::string> files;
    // One photo can hold several faces but is listed once. For faces in files a, b, a, c, opening
    // the third gives the list a, b, c and start 0.
    for (const auto& each : entry.faces)
      if (std::find(files.begin(), files.end(), each.fileId) == files.end()) files.push_back(each.fileId);
    const int start = static_cast<int>(std::find(files.begin(), files.end(), face.fileId) - files.begin());
    if (changes_.openViewer) changes_.openViewer(files, start);
    co_return;
  }
  // Stays empty for an unknown action, and then nothing is followed.
  std::optional<std::string> key;
  if (action == "cover") {
    if (!canUseAsTop(index)) co_return;
    auto setTop = changes_.setTopFace;
    key = co_await runPeopleChange<std::string>("use it as the top face",
                                                [setTop, entry, face]() { return setTop(entry, face.id); });
  } else if (action == "remove") {
    const std::string name = shownName();
    // Held locally, because the model can go while the question is open.
    auto dialogs = dialogs_;
    auto removeOne = changes_.removeOne;
    const bool yes = co_await dialogs->confirm(
        this, "Not " + name + "?",
        "This face stops counting as " + name + " on all your devices. The photo stays in the library.",
        "Remove", false);
    // A yes that arrives after the screen has gone removes nothing.
    if (!yes || !self) co_return;
    key = co_await removeOne(entry, face.id);
  }
  if (key && self) self->follow(*key);
}

// The model is held in open_ until close() gives it back. A page key adds a callback only if
// callbackOf_ has one for it; otherwise the model keeps what make_ gave it.
QObject* FacesScreenLauncher::open(const QString& key, const QString& pageKey) {
  if (!make_) return nullptr;
  auto model = make_(key.toStdString());
  if (callbackOf_ && !pageKey.isEmpty())
    if (auto callback = callbackOf_(pageKey.toStdString())) model->setKeyCallback(std::move(callback));
  return open_.hold(std::move(model));
}

void FacesScreenLauncher::close(QObject* model) {
  open_.release(model);
}

}  // namespace ombrel
