/*
 * Keeps one person's screen in step with the people index and runs the person's changes. Index
 * updates and new keys both go through rebuild, which refreshes the entry, the title and the
 * attached grid's menu, and replaces the grid page only when the photos differ. The rename, merge
 * and hide flows are coroutines that work on copies, because the index, or the model itself, may
 * go while a question is open. A key returned by a rename or merge comes back through follow.
 */
#include "features/people/screens/person_screen_model.h"

#include <QQmlEngine>
#include <QStringList>
#include <Qt>
#include <algorithm>

#include "features/people/actions/people_actions.h"
#include "features/people/screens/people_screen_kernel.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

using people::PersonEntry;

PersonScreenModel::PersonScreenModel(ProviderContainer& container, std::shared_ptr<PeopleDialogs> dialogs,
                                     PeopleScreenChanges changes, PersonScreenRoutes routes, std::string key,
                                     QObject* parent)
    : QObject(parent),
      dialogs_(std::move(dialogs)),
      changes_(std::move(changes)),
      routes_(std::move(routes)),
      key_(std::move(key)) {
  // The listener holds a QPointer, so a call that comes after the model is gone does nothing.
  QPointer<PersonScreenModel> self(this);
  indexHeld_ = container.listen(
      peopleIndexProvider,
      [self](const AsyncValue<PeopleIndexPtr>& value) {
        if (!self || !value.value()) return;
        self->index_ = *value.value();
        self->rebuild();
      },
      true, [](std::exception_ptr) {});
}

PersonScreenModel::~PersonScreenModel() {
  // A question still open ends its flow now, with nothing, while the screen's state is whole.
  if (auto* open = dynamic_cast<ScreenPeopleDialogs*>(dialogs_.get())) open->answer(QVariant());
}

// Photos once seen keep the phase at "grid" even when the entry is lost. "gone" needs an index
// without the person and no photos from before.
QString PersonScreenModel::phase() const {
  if (entry_ || !fileIds_.empty()) return QStringLiteral("grid");
  return index_ ? QStringLiteral("gone") : QStringLiteral("loading");
}

QString PersonScreenModel::editTooltip() const {
  return entry_ ? QString::fromStdString(people::personEditTooltip(*entry_)) : QString();
}

void PersonScreenModel::rebuild() {
  const PersonEntry* found = index_ ? index_->byKey(key_) : nullptr;
  if (found) {
    // A copy, so the entry stays valid when the index is replaced.
    entry_ = *found;
    // Set before updateGrid, which puts the title into the new page's arguments.
    title_ = shownPersonName(found->name);
    // A rename alone leaves the page as it is; the title then reaches the existing grid through
    // setTitle below.
    if (found->fileIds != fileIds_) {
      fileIds_ = found->fileIds;
      updateGrid();
    }
  } else {
    // Only the entry goes. The title and the photo ids stay, which is what keeps the last grid on
    // screen.
    entry_.reset();
  }
  if (grid_) {
    grid_->setTitle(QString::fromStdString(title_));
    grid_->setExtraMenu(menuItems());
  }
  Q_EMIT changed();
}

void PersonScreenModel::updateGrid() {
  QStringList ids;
  for (const auto& id : fileIds_)
    ids.push_back(QString::fromStdString(id));
  QVariantMap args;
  args.insert(QStringLiteral("scope"), QStringLiteral("files"));
  args.insert(QStringLiteral("ids"), ids);
  args.insert(QStringLiteral("title"), QString::fromStdString(title_));
  QVariantMap page;
  page.insert(QStringLiteral("args"), args);
  // The counter makes the page key differ on each rebuild of the grid, "person-1" and then
  // "person-2", though the person is the same.
  page.insert(QStringLiteral("key"), QStringLiteral("person-%1").arg(++gridPages_));
  gridPage_ = page;
  // The old page's controller goes with its page.
  grid_.clear();
  Q_EMIT gridPageChanged();
}

// The entries are built from the current entry, so a change of the hidden state needs a fresh
// list: the label and icon switch between hiding and showing again.
std::vector<GridMenuItem> PersonScreenModel::menuItems() {
  std::vector<GridMenuItem> items;
  if (!entry_) return items;
  QPointer<PersonScreenModel> self(this);
  items.push_back({"merge", "Merge with someone",
                   [self] {
                     if (self) self->mergeWithSomeone();
                   },
                   "M"});
  items.push_back({"face", "Manage faces",
                   [self] {
                     if (self) self->manageFaces();
                   },
                   "G"});
  const bool hidden = entry_->hidden;
  items.push_back({hidden ? "visibility" : "visibility_off", hidden ? "Show again" : "Hide",
                   [self] {
                     if (self) self->hideOrShow();
                   },
                   "H"});
  return items;
}

void PersonScreenModel::attachGrid(QObject* controller) {
  // The cast gives null for another kind of object, which also detaches the grid held before.
  grid_ = qobject_cast<TimelineScreenController*>(controller);
  if (!grid_) return;
  grid_->setTitle(QString::fromStdString(title_));
  grid_->setExtraMenu(menuItems());
}

// Takes a new key and looks it up at once. If the index does not hold it yet, the entry is empty
// until an update brings it, while the photos stay.
void PersonScreenModel::follow(const std::string& key) {
  if (key.empty() || key == key_) return;
  key_ = key;
  rebuild();
}

bool PersonScreenModel::keyPressed(int key, int modifiers, bool inTextField) {
  people::KeyPress press;
  press.key = key;
  press.control = (modifiers & Qt::ControlModifier) != 0;
  press.alt = (modifiers & Qt::AltModifier) != 0;
  press.meta = (modifiers & Qt::MetaModifier) != 0;
  press.inTextField = inTextField;
  const auto taken = people::personScreenKey(press);
  // Returning false tells the caller the key was not taken.
  if (taken == people::PersonKey::none) return false;
  // The keys act on the entry of the last build; without one they do nothing, yet are still the screen's.
  if (entry_) {
    switch (taken) {
      case people::PersonKey::rename:
        rename();
        break;
      case people::PersonKey::merge:
        mergeWithSomeone();
        break;
      case people::PersonKey::hideOrShow:
        hideOrShow();
        break;
      case people::PersonKey::faces:
        manageFaces();
        break;
      case people::PersonKey::none:
        break;
    }
  }
  return true;
}

QCoro::Task<> PersonScreenModel::renameFlow() {
  if (!entry_) co_return;
  QPointer<PersonScreenModel> self(this);
  // Copied because rebuild may replace or clear entry_ while the dialog is open.
  const PersonEntry entry = *entry_;
  RenameChanges renames;
  renames.saveName = changes_.saveName;
  renames.merge = changes_.merge;
  // Looks the index up at the moment of the call, so the rename sees the newest one. The pointer
  // is borrowed and must not be kept past the next update.
  renames.index = [self]() -> const people::PeopleIndex* { return self ? self->index_.get() : nullptr; };
  // The local shared pointer keeps the dialogs alive across the wait even if the model is
  // destroyed.
  auto dialogs = dialogs_;
  const auto key = co_await renamePerson(this, *dialogs, renames, entry);
  if (key && self) self->follow(*key);
}

QCoro::Task<> PersonScreenModel::mergeFlow() {
  if (!entry_ || !index_) co_return;
  QPointer<PersonScreenModel> self(this);
  const PersonEntry shown = *entry_;
  // Read once: the index may be replaced while the sheet is open.
  std::vector<PersonEntry> candidates;
  for (const auto* candidate : people::mergeIntoCandidates(*index_, shown.key))
    candidates.push_back(*candidate);
  auto dialogs = dialogs_;
  auto changes = changes_;
  const auto chosen = co_await dialogs->pickMergeInto(this, mergeIntoTitle(shown), std::move(candidates));
  if (!chosen || !self) co_return;
  // The roles come from personMerge, not from who was chosen, so the person shown may be either
  // side. Both are copied before the next wait.
  const auto merge = people::personMerge(shown, *chosen);
  const PersonEntry merged = *merge.merged;
  const PersonEntry target = *merge.target;
  const auto key = co_await PeopleScreenModel::confirmMerge(this, *dialogs, changes, {merged}, target);
  if (key && self) self->follow(*key);
}

// Showing again asks nothing and keeps the screen open. Hiding asks first and closes the screen
// only when the change returned a key.
QCoro::Task<> PersonScreenModel::hideFlow() {
  if (!entry_) co_return;
  QPointer<PersonScreenModel> self(this);
  const PersonEntry entry = *entry_;
  auto setHidden = changes_.setHidden;
  if (entry.hidden) {
    co_await runPeopleChange<std::string>("show them again",
                                          [setHidden, entry]() { return setHidden(entry, false); });
    co_return;
  }
  auto dialogs = dialogs_;
  const bool yes = co_await dialogs->confirm(this, hidePersonTitle(entry), kHidePersonText, "Hide", false);
  if (!yes || !self) co_return;
  const auto key = co_await runPeopleChange<std::string>(
      "hide them", [setHidden, entry]() { return setHidden(entry, true); });
  if (key && self) Q_EMIT self->leave();
}

void PersonScreenModel::manageFaces() {
  if (!routes_.openFaces) return;
  const std::string location = routes_.currentLocation ? routes_.currentLocation() : std::string();
  QPointer<PersonScreenModel> self(this);
  // The faces screen reports new keys through this callback, which does nothing once this model is
  // gone.
  routes_.openFaces(people::facesLocation(location, key_), FacesKeyFollow{[self](const std::string& key) {
                      if (self) self->follow(key);
                    }});
}

QObject* PersonScreenLauncher::open(const QString& key) {
  if (!make_) return nullptr;
  // The caller gets a plain pointer; open_ holds the model until close hands it back.
  return open_.hold(make_(key.toStdString()));
}

void PersonScreenLauncher::close(QObject* model) {
  open_.release(model);
}

}  // namespace ombrel
