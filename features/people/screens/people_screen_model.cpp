/*
 * Turns the people index, the settings, the library's arrival and the scan counts into the
 * properties the People screen binds to, and runs its rename, merge and hide flows. Four listeners
 * store their value and call rebuild(), which derives the body, the lists and the cells and emits
 * changed(). Taps and keys alter the selection or start a coroutine that asks through the dialogs
 * and then runs a change. The selection is kept as keys, so it outlives a replaced index, while
 * lists_ holds pointers into index_ and has to be rebuilt with it. Flows copy what they need
 * before they wait, as the index or the model may be gone when they resume.
 */
#include "features/people/screens/people_screen_model.h"

#include <QVariantMap>
#include <Qt>

#include "core/settings/app_settings.h"
#include "core/ui/count_format.h"
#include "features/people/actions/people_actions.h"
#include "features/people/screens/people_texts.h"
#include "features/sync/status/sync_status_line.h"

namespace ombrel {

using people::PersonEntry;

// The closures keep a reference to the container, so it has to outlive every copy of the returned
// changes. The actions are read when a change runs, not here.
PeopleScreenChanges peopleScreenChangesOf(ProviderContainer& container) {
  PeopleScreenChanges changes;
  changes.setHidden = [&container](const PersonEntry& entry, bool hidden) -> QCoro::Task<std::string> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->setHidden(entry, hidden);
  };
  changes.saveName = [&container](const PersonEntry& entry, std::string name) -> QCoro::Task<std::string> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->saveName(entry, std::move(name));
  };
  changes.merge = [&container](std::vector<PersonEntry> entries,
                               PersonEntry target) -> QCoro::Task<std::string> {
    auto actions = container.read(peopleActionsProvider);
    co_return co_await actions->mergePeople(entries, target);
  };
  return changes;
}

PeopleScreenModel::PeopleScreenModel(ProviderContainer& container, const Clock& clock,
                                     std::shared_ptr<PeopleDialogs> dialogs, PeopleScreenChanges changes,
                                     Push push, QObject* parent)
    : QObject(parent),
      container_(container),
      dialogs_(std::move(dialogs)),
      changes_(std::move(changes)),
      push_(std::move(push)),
      banner_(std::make_unique<FaceScanBannerView>(container, clock)) {
  // The callbacks hold a QPointer instead of this, so a call after the model's end finds null and
  // returns.
  QPointer<PeopleScreenModel> self(this);
  indexHeld_ = container_.listen(
      peopleIndexProvider,
      [self](const AsyncValue<PeopleIndexPtr>& value) {
        if (!self) return;
        // An error that still carries an earlier value is no failure here: the old people stay on
        // screen. Only an error with no value shows "failed".
        self->failed_ = value.hasError() && !value.value();
        if (value.value()) self->index_ = *value.value();
        self->rebuild();
      },
      true,
      [self](std::exception_ptr) {
        if (!self) return;
        self->failed_ = true;
        // Without an index the body can become "failed", and rebuild() then also drops the lists
        // that pointed into it.
        self->index_.reset();
        self->rebuild();
      });
  settingsHeld_ = container_.listen(
      appSettingsProvider,
      [self](const AsyncValue<AppSettings>& value) {
        // A state without a value, such as loading, keeps the last setting, so the fold does not
        // jump meanwhile.
        if (!self || !value.value()) return;
        self->unnamedSetting_ = value.value()->unnamedPeopleOpen;
        self->rebuild();
      },
      true);
  arrivalHeld_ = container_.listen(
      libraryArrivalProvider,
      [self](const LibraryArrival& arrival) {
        if (!self) return;
        self->arrival_ = arrival;
        self->rebuild();
      },
      true);
  countsHeld_ = container_.listen(
      faceScanCountsProvider,
      [self](const AsyncValue<sync::db::FaceScanCounts>& value) {
        if (!self || !value.value()) return;
        self->counts_ = *value.value();
        self->rebuild();
      },
      true);
}

PeopleScreenModel::~PeopleScreenModel() {
  // A question still open ends its flow now, with nothing, while the screen's state is whole.
  if (auto* open = dynamic_cast<ScreenPeopleDialogs*>(dialogs_.get())) open->answer(QVariant());
}

// Cells are copies, and "selected" is read at this moment. A change of the selection therefore
// shows only after another rebuild().
QVariantList PeopleScreenModel::cellsOf(const std::vector<const PersonEntry*>& entries) const {
  QVariantList cells;
  for (const auto* entry : entries) {
    QVariantMap cell;
    cell.insert(QStringLiteral("key"), QString::fromStdString(entry->key));
    cell.insert(QStringLiteral("faceId"), QString::fromStdString(entry->cover.id));
    cell.insert(QStringLiteral("name"), QString::fromStdString(entry->name.value_or("")));
    cell.insert(QStringLiteral("count"),
                QString::fromStdString(formatCount(static_cast<int64_t>(entry->fileIds.size()))));
    cell.insert(QStringLiteral("selected"), selection_.contains(entry->key));
    cells.push_back(cell);
  }
  return cells;
}

// Has to run after each change of index_, hiddenView_, selection_ or a listened value. It emits
// changed() even when the outcome is the same.
void PeopleScreenModel::rebuild() {
  QString body;
  if (!index_) {
    body = failed_ ? QStringLiteral("failed") : QStringLiteral("loading");
    // The old lists may point into an index that was just released, so they are emptied and not
    // left over.
    lists_ = {};
  } else {
    lists_ = people::peopleLists(*index_, hiddenView_, unnamedSetting_);
    if (lists_.shown.empty()) {
      // The hidden view comes first: having no hidden people is said as such even while the
      // library is still arriving.
      body = hiddenView_                           ? QStringLiteral("noHidden")
             : arrival_ == LibraryArrival::loading ? QStringLiteral("arriving")
                                                   : QStringLiteral("empty");
    } else {
      body = QStringLiteral("list");
    }
    // The unnamed grid fades in only when it joins a list that was already shown without it.
    const bool hasList = !lists_.shown.empty();
    // Decided only at the moment the grid appears, and read before the flags below are
    // overwritten. A first build with the fold open gives false; opening the fold later, with the
    // list already there, gives true. While the grid stays, the value stays too.
    if (lists_.unnamedGridShown && !showedUnnamed_) unnamedFadesIn_ = built_ && hadList_;
    hadList_ = hasList;
    showedUnnamed_ = lists_.unnamedGridShown;
    built_ = true;
  }
  body_ = body;
  named_ = cellsOf(lists_.named);
  unnamed_ = cellsOf(lists_.unnamed);
  Q_EMIT changed();
}

QString PeopleScreenModel::barTitle() const {
  return hiddenView_ ? QStringLiteral("Hidden people") : QStringLiteral("People");
}

bool PeopleScreenModel::hasMore() const {
  // Always true in the hidden view, so the way back remains after the last hidden person is shown
  // again.
  if (hiddenView_) return true;
  if (!index_) return false;
  for (const auto& entry : index_->people())
    if (entry.hidden) return true;
  return false;
}

QString PeopleScreenModel::moreLabel() const {
  if (hiddenView_) return QStringLiteral("Back to everyone");
  int64_t hidden = 0;
  if (index_)
    for (const auto& entry : index_->people())
      hidden += entry.hidden ? 1 : 0;
  return QStringLiteral("Hidden people (%1)").arg(QString::fromStdString(formatCount(hidden)));
}

QString PeopleScreenModel::unnamedCount() const {
  return QString::fromStdString(formatCount(static_cast<int64_t>(lists_.unnamed.size())));
}

QString PeopleScreenModel::selectionTitle() const {
  return QString::fromStdString(people::selectionTitle(selection_.size()));
}

bool PeopleScreenModel::canMerge() const {
  // Counts the people the index still knows, not the chosen keys: 2 keys with 1 person gone is not
  // enough to merge.
  return index_ && selection_.entries(*index_).size() >= 2;
}

QString PeopleScreenModel::emptyTitle() const {
  return QString::fromStdString(people::emptyPeopleTitle(counts_));
}

void PeopleScreenModel::tap(const QString& key) {
  // The first selection has to come through toggle(); from then on taps select too, until the
  // selection is empty again.
  if (!selection_.empty()) {
    toggle(key);
    return;
  }
  if (push_) push_(people::personLocation(key.toStdString()));
}

void PeopleScreenModel::toggle(const QString& key) {
  selection_.toggle(key.toStdString());
  rebuild();
}

void PeopleScreenModel::clearSelection() {
  // Returning early spares the screen a rebuild and a changed() that would bring nothing new.
  if (selection_.empty()) return;
  selection_.clear();
  rebuild();
}

void PeopleScreenModel::switchView() {
  // The selection is kept across the switch, so it can hold hidden and shown people together.
  // hideOrShowSelection() sorts them apart.
  hiddenView_ = !hiddenView_;
  rebuild();
}

void PeopleScreenModel::toggleUnnamed() {
  // Takes the state on screen, not the stored setting: a fold that is open by default, with
  // nothing stored, is written as closed on the first toggle. The lists change when the settings
  // listener reports the new value.
  const bool open = lists_.unnamedOpen;
  auto& settings = container_.notifier(appSettingsProvider);
  // The coroutine outlives this statement, so it gets its values as parameters, which live in its
  // frame. Captures would go with the temporary closure.
  [](AppSettingsNotifier& notifier, bool value) -> QCoro::Task<> {
    co_await notifier.setUnnamedPeopleOpen(value);
  }(settings, !open);
}

void PeopleScreenModel::retry() {
  container_.invalidate(peopleIndexProvider);
}

void PeopleScreenModel::backRequested() {
  // One step for each request: first the selection goes, then the hidden view. This matches
  // hasBackStep().
  if (!selection_.empty()) {
    clearSelection();
  } else if (hiddenView_) {
    switchView();
  }
}

QCoro::Task<> PeopleScreenModel::renameFlow(std::string key) {
  const auto* found = index_ ? index_->byKey(key) : nullptr;
  if (!found) co_return;
  QPointer<PeopleScreenModel> self(this);
  RenameChanges renames;
  renames.saveName = changes_.saveName;
  renames.merge = changes_.merge;
  // Looks the index up on each call, since it may be replaced during the dialog. Gives null once
  // the model is gone or no index is held.
  renames.index = [self]() -> const people::PeopleIndex* { return self ? self->index_.get() : nullptr; };
  auto dialogs = dialogs_;
  // The screen does not use the key the rename yields: the index brings the change back.
  co_await renamePerson(this, *dialogs, renames, *found);
}

bool PeopleScreenModel::keyPressed(int key, int modifiers, bool inTextField) {
  people::KeyPress press;
  press.key = key;
  press.control = (modifiers & Qt::ControlModifier) != 0;
  press.alt = (modifiers & Qt::AltModifier) != 0;
  press.meta = (modifiers & Qt::MetaModifier) != 0;
  press.inTextField = inTextField;
  // Both conditions are passed in, so merge and hide start from here only with a selection and an
  // index.
  switch (people::peopleScreenKey(press, selection_.empty(), index_ != nullptr)) {
    case people::PeopleKey::none:
      return false;
    case people::PeopleKey::deselect:
      clearSelection();
      return true;
    case people::PeopleKey::merge:
      merge();
      return true;
    case people::PeopleKey::hideOrShow:
      hideOrShow();
      return true;
  }
  return false;
}

// Copies the entries, so they stay valid after the index they came from is replaced.
std::vector<PersonEntry> PeopleScreenModel::selectedEntries() const {
  std::vector<PersonEntry> entries;
  if (!index_) return entries;
  for (const auto* entry : selection_.entries(*index_))
    entries.push_back(*entry);
  return entries;
}

QCoro::Task<> PeopleScreenModel::mergeSelection() {
  if (!index_) co_return;
  // These pointers, and the target, are used only up to the confirmMerge call, whose by-value
  // parameters copy the entries before anything waits.
  const auto chosen = selection_.entries(*index_);
  const auto* target = people::mergeTarget(*index_, chosen);
  if (!target) co_return;
  QPointer<PeopleScreenModel> self(this);
  // The index may be replaced while the dialog is open: hold this one's entries by value.
  auto dialogs = dialogs_;
  auto changes = changes_;
  auto kept = co_await confirmMerge(this, *dialogs, changes, selectedEntries(), *target);
  // A declined or failed merge gives nothing and leaves the selection in place for another try.
  if (kept && self) self->clearSelection();
}

// Static and fed by value, so it needs no model while it waits. The dialogs and the changes come
// by reference: the caller has to hold them until the task ends, as mergeSelection does with its
// local copies.
QCoro::Task<std::optional<std::string>> PeopleScreenModel::confirmMerge(QObject* context,
                                                                        PeopleDialogs& dialogs,
                                                                        const PeopleScreenChanges& changes,
                                                                        std::vector<PersonEntry> entries,
                                                                        PersonEntry target) {
  std::vector<const PersonEntry*> pointers;
  for (const auto& entry : entries)
    pointers.push_back(&entry);
  const auto texts = people::mergeTexts(pointers, target);
  const bool yes = co_await dialogs.confirm(context, texts.title, texts.text, "Merge", true);
  if (!yes) co_return std::nullopt;
  std::vector<PersonEntry> others;
  // The target is usually among the entries, and must not be merged into itself.
  for (const auto& entry : entries)
    if (entry.key != target.key) others.push_back(entry);
  auto merge = changes.merge;
  co_return co_await runPeopleChange<std::string>(
      "merge them", [merge, others, target]() { return merge(others, target); });
}

QCoro::Task<> PeopleScreenModel::hideOrShowSelection() {
  if (!index_) co_return;
  QPointer<PeopleScreenModel> self(this);
  const auto entries = selectedEntries();
  std::vector<PersonEntry> toShow, toHide;
  // Each person is flipped from their own state: of 3 selected with 1 hidden, that one is shown
  // again at once, then the question is about hiding 2.
  for (const auto& entry : entries)
    (entry.hidden ? toShow : toHide).push_back(entry);
  auto setHidden = changes_.setHidden;
  const auto shown =
      co_await runPeopleChange<bool>("show them again", [setHidden, toShow]() -> QCoro::Task<bool> {
        for (const auto& entry : toShow)
          co_await setHidden(entry, false);
        co_return true;
      });
  // If showing fails, the hide question is not asked and the selection stays.
  if (!shown) co_return;
  if (!toHide.empty()) {
    // The model may have ended during the wait above, and hidePeople needs its dialogs and
    // changes.
    if (!self) co_return;
    const bool hidden = co_await self->hidePeople(toHide);
    if (!hidden) co_return;
  }
  if (self) self->clearSelection();
}

QCoro::Task<bool> PeopleScreenModel::hidePeople(std::vector<PersonEntry> entries) {
  // Copied into the frame, so nothing after the question reads a member.
  auto dialogs = dialogs_;
  auto setHidden = changes_.setHidden;
  // One person gets the title for a single person; hidePeopleTitle has only the plural.
  std::string title =
      entries.size() == 1 ? hidePersonTitle(entries.front()) : people::hidePeopleTitle(entries.size());
  const bool yes = co_await dialogs->confirm(this, title, kHidePersonText, "Hide", false);
  if (!yes) co_return false;
  const auto done = co_await runPeopleChange<bool>("hide them", [setHidden, entries]() -> QCoro::Task<bool> {
    for (const auto& entry : entries)
      co_await setHidden(entry, true);
    co_return true;
  });
  // False both when the user declines and when a change fails, so the caller keeps the selection
  // in either case.
  co_return done.has_value();
}

}  // namespace ombrel
