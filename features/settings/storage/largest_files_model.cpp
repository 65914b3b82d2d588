/*
 * Keeps the state of a list of files by size and carries out what the user does with its rows.
 * Reads go through filtered(), which applies kind and place to the items, and most row actions
 * take an index into that result. Changes to the items or the filter pass through refit() to bring
 * selection and cursor in line before `changed` makes QML read again. Opening, trashing and the
 * like are left to the callbacks in `parts_`, most of which may be empty. The flows that wait hold
 * a weak reference to `alive_`, since the page can close in the meantime.
 */
#include "features/settings/storage/largest_files_model.h"

#include <qcoro/qcorosignal.h>
#include <QDateTime>
#include <QVariantMap>

#include "core/log/log.h"
#include "core/ui/date_format.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "features/calendar/days/capture_date_time.h"
#include "features/trash/only/only_in_library.h"

namespace ombrel::settings::storage {

namespace {

const ScopedLog kLargestLog("settings.largest");

QVariantMap entryMap(const MenuEntry& entry) {
  return {{"label", qtext(entry.label)},
          {"value", qtext(entry.value)},
          {"icon", qtext(entry.icon)},
          {"shortcut", qtext(entry.shortcut)}};
}

}  // namespace

LargestFilesModel::LargestFilesModel(LargestFilesParts parts, SizeKind kind, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), kind_(kind) {}

void LargestFilesModel::setItems(SizedItems items) {
  items_ = std::move(items);
  failed_ = false;
  refit();
  Q_EMIT changed();
}

// Items that were loaded earlier stay, and state() goes on answering "list"; the error page
// appears only when there is nothing to show.
void LargestFilesModel::setError() {
  failed_ = true;
  Q_EMIT changed();
}

void LargestFilesModel::setSeveralStores(bool several) {
  if (several == severalStores_) return;
  severalStores_ = several;
  Q_EMIT changed();
}

// The reference leads into `filter_`, so neither it nor its row pointers should be kept across a
// change of items, kind or place.
const FilteredList& LargestFilesModel::filtered() const {
  return filter_.filtered(items_, kind_, where_);
}

void LargestFilesModel::refit() {
  fitToList(filtered(), selection_, cursor_);
}

QString LargestFilesModel::state() const {
  if (failed_ && !items_) return QStringLiteral("error");
  return items_ ? QStringLiteral("list") : QStringLiteral("loading");
}

QString LargestFilesModel::title() const {
  return qtext(headerTitle(filtered()));
}

QVariantList LargestFilesModel::rows() const {
  QVariantList out;
  const auto& list = filtered();
  for (size_t i = 0; i < list.rows.size(); ++i) {
    const auto& item = *list.rows[i];
    std::optional<std::string> day;
    if (item.captureMs() && parts_.dayText) day = parts_.dayText(item);
    const auto durationMs = item.durationMs();
    std::string duration = durationMs && parts_.durationText ? parts_.durationText(*durationMs) : "";
    const auto name = item.fileName();
    // A nameless file gets a readable title, while `fileName` stays empty so that the placeholder
    // isn't taken for a real name.
    out.append(QVariantMap{{"id", qtext(item.id)},
                           {"title", qtext(name.value_or("No name yet"))},
                           {"subtitle", qtext(rowSubtitle(item, duration, day))},
                           {"size", qtext(formatBytes(item.originalBytes))},
                           {"isFile", item.isPlainFile()},
                           {"fileName", qtext(name.value_or(""))},
                           {"selected", selection_.count(item.id) > 0},
                           {"highlighted", cursor_.shown && cursor_.index == i}});
  }
  return out;
}

QString LargestFilesModel::emptyText() const {
  if (!filtered().rows.empty()) return {};
  // Tells a library without items, or one not loaded yet, from a filter that lets nothing through.
  return qtext(storage::emptyText(items_ && !items_->empty()));
}

QString LargestFilesModel::selectionText() const {
  return qtext(selectionCount(filtered(), selection_));
}

QVariantList LargestFilesModel::barActions() const {
  const SizedItem* single = nullptr;
  // `single` stays null with several rows selected, and also when the one selected id isn't in the
  // filtered list.
  if (selection_.size() == 1)
    for (const auto* row : filtered().rows)
      if (selection_.count(row->id)) single = row;
  QVariantList out;
  for (const auto& action : storage::barActions(severalStores_, single))
    out.append(QVariantMap{{"icon", qtext(action.icon)},
                           {"label", qtext(action.label)},
                           {"action", qtext(action.action)},
                           {"enabled", action.enabled}});
  return out;
}

QVariantList LargestFilesModel::kindOptions() const {
  QVariantList out;
  // setKind casts a number straight to SizeKind, so a label's position has to equal its enum
  // value. The same holds for the places below.
  for (auto kind : {SizeKind::all, SizeKind::photos, SizeKind::videos, SizeKind::files})
    out.append(qtext(sizeKindLabel(kind)));
  return out;
}

QVariantList LargestFilesModel::placeOptions() const {
  QVariantList out;
  for (auto where : {SizeWhere::any, SizeWhere::here, SizeWhere::away})
    out.append(qtext(whereLabel(where)));
  return out;
}

void LargestFilesModel::setKind(int kind) {
  if (kind < 0 || kind > 3) return;
  kind_ = static_cast<SizeKind>(kind);
  // Back to the top before refit(), since the old index would mean another row in the new list.
  cursor_.index = 0;
  refit();
  Q_EMIT changed();
  Q_EMIT scrollTo(0);
}

void LargestFilesModel::setPlace(int place) {
  if (place < 0 || place > 2) return;
  where_ = static_cast<SizeWhere>(place);
  cursor_.index = 0;
  refit();
  Q_EMIT changed();
  Q_EMIT scrollTo(0);
}

void LargestFilesModel::tapRow(int index) {
  const auto& list = filtered();
  if (index < 0 || static_cast<size_t>(index) >= list.rows.size()) return;
  // The cursor follows the tap but stays hidden, so keyboard moves continue from here without a
  // highlight now.
  cursor_ = {static_cast<size_t>(index), false};
  // A tap opens only while nothing is selected; once a selection exists, it adds or removes the
  // row.
  if (selection_.empty())
    openItem(*list.rows[static_cast<size_t>(index)]);
  else
    toggleRow(index);
  Q_EMIT changed();
}

void LargestFilesModel::toggleRow(int index) {
  const auto& list = filtered();
  if (index < 0 || static_cast<size_t>(index) >= list.rows.size()) return;
  const auto& id = list.rows[static_cast<size_t>(index)]->id;
  // erase returns 0 when the id wasn't selected, and only then is it inserted.
  if (!selection_.erase(id)) selection_.insert(id);
  Q_EMIT changed();
}

void LargestFilesModel::clearSelection() {
  if (selection_.empty()) return;
  selection_.clear();
  Q_EMIT changed();
}

QVariantList LargestFilesModel::menuFor(int index) const {
  QVariantList out;
  const auto& list = filtered();
  if (index < 0 || static_cast<size_t>(index) >= list.rows.size()) return out;
  for (const auto& entry : rowMenu(*list.rows[static_cast<size_t>(index)]))
    out.append(entryMap(entry));
  return out;
}

// Looks through the filtered rows only, so an item hidden by the filter gives null.
const SizedItem* LargestFilesModel::itemById(const std::string& id) {
  for (const auto* row : filtered().rows)
    if (row->id == id) return row;
  return nullptr;
}

void LargestFilesModel::menuChosen(int index, const QString& value) {
  const auto& list = filtered();
  if (index < 0 || static_cast<size_t>(index) >= list.rows.size()) return;
  // A copy, because the callbacks run code that may replace the items while the row pointer is
  // still in use.
  SizedItem item = *list.rows[static_cast<size_t>(index)];
  if (value == QLatin1String("open")) {
    openItem(item);
  } else if (value == QLatin1String("day")) {
    showDay(item);
  } else if (value == QLatin1String("home")) {
    showHome(item);
  } else if (value == QLatin1String("trash")) {
    // The task isn't awaited: a QCoro task starts at once and runs on after its handle is dropped.
    confirmAndTrash({item.id});
  }
}

void LargestFilesModel::barAction(const QString& action) {
  std::vector<std::string> ids(selection_.begin(), selection_.end());
  // The one action here that takes the whole selection; those below need exactly one id that is
  // still in the list.
  if (action == QLatin1String("keepIn")) {
    if (parts_.keepIn) parts_.keepIn(ids);
    return;
  }
  if (ids.size() != 1) return;
  const auto* found = itemById(ids.front());
  if (!found) return;
  SizedItem item = *found;
  if (action == QLatin1String("open")) {
    openItem(item);
  } else if (action == QLatin1String("day")) {
    showDay(item);
  } else if (action == QLatin1String("home")) {
    showHome(item);
  }
}

void LargestFilesModel::trashSelected() {
  // Collected from the rows, not from `selection_`, so the ids come in list order and only visible
  // files are trashed.
  std::vector<std::string> ids;
  for (const auto* row : filtered().rows)
    if (selection_.count(row->id)) ids.push_back(row->id);
  if (!ids.empty()) confirmAndTrash(std::move(ids));
}

void LargestFilesModel::openItem(const SizedItem& item) {
  if (item.isPlainFile()) {
    if (parts_.openFile) parts_.openFile(item.id);
    return;
  }
  // The viewer gets its own id list, so the position must be looked up there; the row's index
  // could point to another item.
  const auto& viewer = filtered().viewerIds();
  auto it = std::find(viewer.begin(), viewer.end(), item.id);
  // A row that left the list meanwhile does not open.
  if (it == viewer.end() || !parts_.openViewer) return;
  parts_.openViewer(viewer, static_cast<int>(it - viewer.begin()));
}

void LargestFilesModel::showDay(const SizedItem& item) {
  const auto captureMs = item.captureMs();
  if (!captureMs) return;
  if (parts_.showDay) parts_.showDay(item);
  // The day is taken with the offset stored for the capture, so it need not be the day this
  // computer's zone would give.
  QDateTime when = captureDateTime(*captureMs, item.tzOffsetMin());
  if (!when.isValid()) return;
  QDate day = when.date();
  // Both ends are local midnights found through the calendar. Adding 24 hours would miss the next
  // midnight when clocks change: a 23-hour day ends 82,800,000 ms after it starts.
  auto midnight = [](QDate date) { return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch(); };
  Q_EMIT dayOpened({{"scope", QStringLiteral("dateRange")},
                    {"startMs", QString::number(midnight(day))},
                    {"endMs", QString::number(midnight(day.addDays(1)))},
                    {"title", qtext(formatDate(QDateTime(day, QTime(0, 0), Qt::LocalTime)))}});
}

void LargestFilesModel::showHome(const SizedItem& item) {
  if (!parts_.collectionsOf) return;
  // Passing everything as parameters puts it into the coroutine's frame, including a copy of the
  // item, which outlives both the lambda and the caller's reference.
  [](LargestFilesModel* self, std::weak_ptr<bool> alive, SizedItem item) -> QCoro::Task<> {
    auto collections = co_await self->parts_.collectionsOf(item.id);
    // Must come before the first use of `self`, which dangles if the model went away during the
    // wait.
    if (alive.expired()) co_return;
    auto home = chooseHome(collections);
    if (item.isPlainFile()) {
      // The files area can open only at a file folder; a home of another kind, or none, leads to
      // its top level.
      if (self->parts_.showInFiles)
        self->parts_.showInFiles(home && home->kind == "file_folder" ? std::optional(home->id)
                                                                     : std::nullopt);
      co_return;
    }
    if (!home) {
      if (self->parts_.infoToast) self->parts_.infoToast("This one is in no album or folder.");
    } else if (self->parts_.push) {
      self->parts_.push("/album/" + home->id);
    }
  }(this, alive_, item);
}

// `ids` is taken by value because it is needed after each wait. The order is: gather the figures,
// ask, drop the selection, then trash.
QCoro::Task<> LargestFilesModel::confirmAndTrash(std::vector<std::string> ids) {
  if (ids.empty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  int64_t total = 0;
  // Added up before the first wait, while the rows are known to be there. Ids outside the filtered
  // list add nothing to the total.
  for (const auto& id : ids)
    if (const auto* item = itemById(id)) total = sync::db::addFigures(total, item->originalBytes);
  trash::OnlyInLibraryCount only;
  if (parts_.onlyInLibrary) only = co_await parts_.onlyInLibrary(ids);
  if (alive.expired()) co_return;
  auto n = static_cast<int64_t>(ids.size());
  std::string note = trash::onlyInLibraryNote(only.count, n, only.days).value_or("");
  std::optional<int64_t> retention = parts_.retentionDays ? parts_.retentionDays() : std::nullopt;
  bool confirmed =
      parts_.ask ? co_await parts_.ask(trashTitle(ids.size()), trashText(total, ids.size(), retention, note),
                                       "Move to trash", true)
                 : false;
  // The question can stay open for long, so the model's life is checked again before `selection_`
  // is touched.
  if (!confirmed || alive.expired()) co_return;
  for (const auto& id : ids)
    selection_.erase(id);
  Q_EMIT changed();
  if (!parts_.trash) co_return;
  try {
    co_await parts_.trash(ids);
  } catch (...) {
    // The log belongs to the file and works without the model; the toast is reached through
    // `parts_` and needs the check.
    kLargestLog.w("trashing from Largest files failed", std::current_exception());
    if (!alive.expired() && parts_.errorToast) parts_.errorToast("These could not be moved to the trash.");
  }
}

bool LargestFilesModel::key(int key, bool command, bool shift) {
  // The number comes from QML, so it is checked before the cast to ListKey.
  if (key < 0 || key > static_cast<int>(ListKey::other)) return false;
  int page = pageSizeFor(visibleHeight_, rowHeight_);
  const auto& list = filtered();
  auto outcome = listKey(static_cast<ListKey>(key), command, shift, list, selection_, cursor_, page);
  using Act = KeyOutcome::Act;
  switch (outcome.act) {
    case Act::selectAll:
      // Adds the filtered rows to what is selected already instead of replacing it.
      for (const auto* row : list.rows)
        selection_.insert(row->id);
      break;
    case Act::clearSelection:
      selection_.clear();
      break;
    case Act::toggle:
      if (!selection_.erase(outcome.ids.front())) selection_.insert(outcome.ids.front());
      break;
    case Act::open:
      // Opens a copy for the same reason as menuChosen: the callback may change the list.
      if (const auto* item = itemById(outcome.ids.front())) openItem(SizedItem(*item));
      break;
    case Act::trash:
      confirmAndTrash(outcome.ids);
      break;
    case Act::none:
    case Act::hideCursor:
      break;
  }
  if (outcome.moved) {
    // An empty result means the list can stay where it is, so no scroll signal is sent.
    if (auto to = scrollToRow(cursor_.index, headerHeight_, rowHeight_, scroll_, visibleHeight_, maxScroll_))
      Q_EMIT scrollTo(*to);
  }
  if (outcome.handled) Q_EMIT changed();
  return outcome.handled;
}

// Only stores the figures and sends no signal; they count from the next key press on.
void LargestFilesModel::setViewport(double visibleHeight, double rowHeight, double headerHeight,
                                    double scroll, double maxScroll) {
  visibleHeight_ = visibleHeight;
  // Before the page has laid out a row, its height may be 0; 60 keeps the page and scroll sums
  // usable.
  rowHeight_ = rowHeight > 0 ? rowHeight : 60;
  headerHeight_ = headerHeight;
  scroll_ = scroll;
  maxScroll_ = maxScroll;
}

}  // namespace ombrel::settings::storage
