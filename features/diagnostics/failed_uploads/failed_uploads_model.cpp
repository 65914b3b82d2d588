/*
 * Turns the loaded queue rows into one flat list of summary, note, header, row and fold items, and
 * carries out the page's actions. Rows, load errors and album names come in through setters; these
 * and the user's changes to selection and folds end in rebuild(), which makes the whole list anew
 * and then signals the change. Requests go out through the actions object and answer later in
 * callbacks. A shared generation counter, raised on opening and closing, lets those callbacks tell
 * whether the model still exists and whether the same page visit is still on.
 */
#include "features/diagnostics/failed_uploads/failed_uploads_model.h"

#include <algorithm>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel::diagnostics {
namespace {

const ScopedLog kModelLog("diagnostics");

// Rows a folded group shows.
constexpr size_t kFailedFoldedRows = 5;

// Item ids below zero belong to items that are not queue rows: -1 and -2 here, -10 and lower for
// headers and folds. They stay apart from row ids as long as those are positive.
constexpr qint64 kFailedSummaryKey = -1;
constexpr qint64 kFailedNoteKey = -2;

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// These are the keys that rebuild() may fill; each kind of item sets only some of them. A key
// added there belongs in this list too.
FailedUploadsModel::FailedUploadsModel(FailedUploadActions& actions, QObject* parent)
    : QObject(parent),
      actions_(actions),
      items_({"id", "kind", "code", "title", "text", "subtitle", "when", "selected", "failed", "retry",
              "localPath", "buttons", "count", "retryAll"}) {}

FailedUploadsModel::~FailedUploadsModel() = default;

void FailedUploadsModel::open() {
  if (open_) return;
  // Raising the counter makes answers to requests from an earlier visit stale, even when the page
  // is open again by the time they arrive.
  ++*generation_;
  open_ = true;
  selection_.clear();
  expanded_.clear();
  removing_.clear();
  rows_.clear();
  loaded_ = loadFailed_ = false;
  loadErrorText_.clear();
  rebuild();
  Q_EMIT openChanged(true);
}

void FailedUploadsModel::close() {
  if (!open_) return;
  ++*generation_;
  open_ = false;
  selection_.clear();
  expanded_.clear();
  removing_.clear();
  Q_EMIT openChanged(false);
}

void FailedUploadsModel::setRows(std::vector<UploadQueueRow> rows) {
  rows_ = std::move(rows);
  loaded_ = true;
  loadFailed_ = false;
  loadErrorText_.clear();
  rebuild();
}

// The rows are left alone, so a failed reload still shows the last good list. An error without a
// known message leaves the text empty; loadFailed_ is what tells of the failure.
void FailedUploadsModel::setLoadError(std::exception_ptr error) {
  kModelLog.w("loading failed uploads failed", error);
  loaded_ = true;
  loadFailed_ = true;
  loadErrorText_ = storage::knownErrorMessage(error).value_or("");
  rebuild();
}

void FailedUploadsModel::setAlbumNames(std::map<std::string, std::string> names) {
  if (names == names_) return;
  names_ = std::move(names);
  rebuild();
}

QString FailedUploadsModel::selectionTitle() const {
  return QString::number(selectedCount()) + QStringLiteral(" selected");
}

bool FailedUploadsModel::canOpenLog() const {
  return std::ranges::count(actions_.fixes(), FailedUploadFix::log) > 0;
}

// selection_ may hold ids that the latest rows no longer have, since setRows() does not prune it.
// Counts and actions go through here so that they touch loaded rows only.
std::vector<int64_t> FailedUploadsModel::visibleSelection() const {
  std::vector<int64_t> ids;
  for (const auto& row : rows_)
    if (selection_.contains(row.id())) ids.push_back(row.id());
  return ids;
}

// The pointer leads into rows_ and is good only until the rows are replaced.
const UploadQueueRow* FailedUploadsModel::rowById(int64_t id) const {
  for (const auto& row : rows_)
    if (row.id() == id) return &row;
  return nullptr;
}

std::vector<int64_t> FailedUploadsModel::idsOfGroup(const std::string& code) const {
  std::vector<int64_t> ids;
  for (const auto& row : rows_)
    if (failureCodeOf(row) == code) ids.push_back(row.id());
  return ids;
}

void FailedUploadsModel::clickRow(qint64 id, bool toggle) {
  if (!rowById(id)) return;
  if (toggle) return longPressRow(id);
  const auto visible = visibleSelection();
  // A plain click selects just this row, or clears the selection if it was the only one: with 4
  // and 7 selected, a click on 4 leaves 4, and a second click leaves nothing.
  const bool onlyThis = visible.size() == 1 && visible.front() == id;
  selection_.clear();
  if (!onlyThis) selection_.insert(id);
  rebuild();
}

void FailedUploadsModel::longPressRow(qint64 id) {
  if (!rowById(id)) return;
  if (!selection_.erase(id)) selection_.insert(id);
  rebuild();
}

void FailedUploadsModel::selectAll() {
  // Takes every loaded row, also those hidden behind a fold.
  for (const auto& row : rows_)
    selection_.insert(row.id());
  rebuild();
}

void FailedUploadsModel::clearSelection() {
  selection_.clear();
  rebuild();
}

void FailedUploadsModel::expand(const QString& code) {
  expanded_.insert(code.toStdString());
  rebuild();
}

void FailedUploadsModel::groupAction(const QString& code, const QString& action) {
  const std::string name = code.toStdString();
  if (action == QStringLiteral("retry")) return retryRows(idsOfGroup(name));
  if (action == QStringLiteral("remove")) return removeRows(idsOfGroup(name));
  if (action != QStringLiteral("fix")) return;
  const auto fix = failedUploadText(name, actions_.place()).fix;
  // A fix is carried out only if the actions offer it here; one without a route does nothing.
  if (!fix || std::ranges::count(actions_.fixes(), *fix) == 0) return;
  if (auto route = fixRoute(*fix)) actions_.openRoute(*route);
}

void FailedUploadsModel::rowAction(qint64 id, const QString& action) {
  const auto* row = rowById(id);
  if (!row) return;
  if (action == QStringLiteral("retry")) return retryRows({id});
  if (action == QStringLiteral("remove")) return removeRows({id});
  if (!hasLocalPath(*row)) return;
  if (action == QStringLiteral("finder")) return actions_.reveal(row->sourceId());
  if (action == QStringLiteral("copyPath")) {
    actions_.copyText(row->sourceId());
    actions_.toast("Path copied", false);
  }
}

void FailedUploadsModel::retryAll() {
  std::vector<int64_t> ids;
  for (const auto& row : rows_)
    ids.push_back(row.id());
  retryRows(std::move(ids));
}

void FailedUploadsModel::retrySelection() {
  retryRows(visibleSelection());
}

void FailedUploadsModel::removeSelection() {
  removeRows(visibleSelection());
}

void FailedUploadsModel::tryAgain() {
  actions_.reload();
}

void FailedUploadsModel::openLog() {
  // The dereference relies on the log fix having a route.
  if (canOpenLog()) actions_.openRoute(*fixRoute(FailedUploadFix::log));
}

// Only the selection changes here; the rows themselves stay until setRows() brings a new list.
void FailedUploadsModel::forget(const std::vector<int64_t>& ids) {
  for (int64_t id : ids)
    selection_.erase(id);
  rebuild();
}

void FailedUploadsModel::retryRows(std::vector<int64_t> ids) {
  if (ids.empty()) return;
  auto drain = actions_.drainer();
  // The weak pointer expires with the model, so the callbacks test it before they touch any member
  // through the captured this. The number copied beside it tells one visit from the next.
  std::weak_ptr<int> page = generation_;
  const int at = *generation_;
  const auto stillOpen = [this, page, at] {
    auto live = page.lock();
    return live && *live == at && open_;
  };
  actions_.retry(
      ids,
      [this, ids, drain, stillOpen, page](int64_t changed) {
        // The toast is the app's, not the page's: it shows even after the page went.
        if (page.expired()) return;
        actions_.toast(retriedToast(changed), false);
        if (!stillOpen()) return;
        forget(ids);
        if (drain) drain();
      },
      [this, page](std::exception_ptr error) {
        kModelLog.w("requeue failed", error);
        if (page.expired()) return;
        actions_.toast(storage::errorMessage(error, std::string("retry")), true);
      });
}

void FailedUploadsModel::removeRows(std::vector<int64_t> ids) {
  if (ids.empty() || !open_) return;
  // The ids wait here for the answer to the question. A second request before that replaces them,
  // and closing the page drops them.
  removing_ = std::move(ids);
  const auto [title, text] = removeQuestion(removing_.size());
  Q_EMIT askRemove(qText(title), qText(text));
}

void FailedUploadsModel::confirmRemove(bool yes) {
  // Taking the ids out first means that one question removes rows at most once: a repeated yes
  // finds an empty list.
  auto ids = std::exchange(removing_, {});
  if (!yes || !open_ || ids.empty()) return;
  std::weak_ptr<int> page = generation_;
  const int at = *generation_;
  actions_.remove(
      ids,
      [this, ids, page, at](int64_t) {
        auto live = page.lock();
        if (live && *live == at && open_) forget(ids);
      },
      [this, page](std::exception_ptr error) {
        kModelLog.w("removing queue rows failed", error);
        if (page.expired()) return;
        actions_.toast(storage::errorMessage(error, std::string("remove them from the queue")), true);
      });
}

int64_t FailedUploadsModel::keyOfCode(const std::string& code) {
  // The size is read before the insertion, so codes get 0, 1, 2 in the order they first appear; a
  // known code keeps its number. Entries are never erased, so a group's item ids stay the same
  // across rebuilds and visits.
  auto [at, added] = codeKeys_.emplace(code, int64_t(codeKeys_.size()));
  return at->second;
}

QVariantList FailedUploadsModel::buttonsOf(const std::string& code, size_t rows) const {
  QVariantList buttons;
  for (const auto& button : groupButtons(failedUploadText(code, actions_.place()), rows, actions_.fixes()))
    buttons.push_back(QVariantMap{
        {"action", qText(button.action)}, {"label", qText(button.label)}, {"emphasised", button.emphasised}});
  return buttons;
}

void FailedUploadsModel::rebuild() {
  QList<QVariantMap> items;
  if (!rows_.empty()) {
    int64_t failed = 0;
    // What is not failed counts as queued again: 4 rows with 3 failed give 3 and 1.
    for (const auto& row : rows_)
      failed += isFailedRow(row) ? 1 : 0;
    const auto groups = groupFailedUploads(rows_);
    items.push_back({{"id", kFailedSummaryKey},
                     {"kind", "summary"},
                     {"title", qText(failedUploadsSummary(failed, int64_t(rows_.size()) - failed))},
                     {"retryAll", groups.size() >= 2}});
    // A list exactly at the limit cannot be told from one that was cut, so it gets the note too.
    if (int64_t(rows_.size()) >= sync::db::kFailedUploadsLimit)
      items.push_back({{"id", kFailedNoteKey}, {"kind", "note"}, {"text", qText(newestOnlyNote())}});
    // Read once, so that all rows are dated against the same moment.
    const int64_t now = actions_.nowMs();
    const std::string home = actions_.home();
    const std::string place = actions_.place();
    for (const auto& group : groups) {
      const auto explanation = failedUploadText(group.code, place);
      const int64_t key = keyOfCode(group.code);
      // Headers take the even numbers and folds the odd ones: key 0 gives -10 and -11, key 1 gives
      // -12 and -13, so no two groups share an id.
      items.push_back({{"id", qint64(-(10 + 2 * key))},
                       {"kind", "header"},
                       {"code", qText(group.code)},
                       {"title", qText(groupHeading(explanation, group.rows.size()))},
                       {"text", qText(explanation.text)},
                       {"buttons", buttonsOf(group.code, group.rows.size())}});
      const bool whole = expanded_.contains(group.code);
      // A folded group of 7 shows 5 rows and a fold item that counts 7; a group of 5 shows all its
      // rows and needs no fold item.
      const size_t shown = whole ? group.rows.size() : std::min(group.rows.size(), kFailedFoldedRows);
      for (size_t i = 0; i < shown; ++i) {
        const auto& row = group.rows[i];
        items.push_back({{"id", qint64(row.id())},
                         {"kind", "row"},
                         {"code", qText(group.code)},
                         {"title", qText(failedRowTitle(row))},
                         {"subtitle", qText(failedRowSource(row, names_, home))},
                         {"when", qText(failedRowWhen(row, now))},
                         {"selected", selection_.contains(row.id())},
                         {"failed", isFailedRow(row)},
                         {"retry", explanation.offersRetry},
                         {"localPath", hasLocalPath(row)}});
      }
      if (!whole && group.rows.size() > kFailedFoldedRows)
        items.push_back({{"id", qint64(-(11 + 2 * key))},
                         {"kind", "fold"},
                         {"code", qText(group.code)},
                         {"title", qText("Show all " + sync::groupedCount(int64_t(group.rows.size())))},
                         {"count", int(group.rows.size())}});
    }
  }
  // The list is replaced before the signal, so whoever reacts to it reads items and properties
  // that agree.
  items_.setRows(items);
  Q_EMIT changed();
}

}  // namespace ombrel::diagnostics
