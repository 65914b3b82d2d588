/*
 * Keeps the log page's rows, filters and scroll-following in step with the latest buffer state.
 * State changes and filter changes both end in rebuild, which filters the entries afresh, replaces
 * the rows, emits changed and then decides whether the list should jump to its end. The remembered
 * row count and last row id stop repeated jumps for the same rows. The menu's actions go through
 * LogScreenActions and ignore the filters.
 */
#include "features/diagnostics/log/log_screen_model.h"

#include <QVariantMap>
#include <map>

#include "core/log/log.h"
#include "features/diagnostics/log/log_lines.h"

namespace ombrel::diagnostics {
namespace {

const ScopedLog kLogScreenLog("diagnostics");

}  // namespace

LogScreenModel::LogScreenModel(LogScreenActions& actions, QObject* parent)
    : QObject(parent),
      actions_(actions),
      lines_({"id", "time", "tag", "error", "head", "message", "errorType"}, this) {}

void LogScreenModel::open() {
  if (open_) return;
  query_.clear();
  shown_.clear();
  follow_ = true;
  // A row count is never -1, so the rebuild below asks for a jump even when there are no rows.
  // open_ has to be set before it, since a closed model returns before the jump.
  lastCount_ = -1;
  lastKey_.clear();
  open_ = true;
  rebuild();
  Q_EMIT openChanged(true);
}

void LogScreenModel::close() {
  if (!open_) return;
  open_ = false;
  Q_EMIT openChanged(false);
}

void LogScreenModel::setState(LogBufferState state) {
  state_ = std::move(state);
  rebuild();
}

QVariantList LogScreenModel::chips() const {
  QVariantList out;
  for (const LogChip& chip : logChips(severityCounts(state_.entries), shown_, state_.level))
    out.push_back(QVariantMap{{"key", QString::fromStdString(severityKey(chip.severity))},
                              {"label", QString::fromStdString(chip.label)},
                              {"selected", chip.selected}});
  return out;
}

QString LogScreenModel::footerCount() const {
  return QStringLiteral("%1 of %2").arg(lines_.count()).arg(state_.entries.size());
}

bool LogScreenModel::debugOn() const {
  return debugLinesKept(state_.level);
}

void LogScreenModel::rebuild() {
  const std::string needle = searchNeedle(query_);
  QList<QVariantMap> rows;
  // Entries have no identity of their own: their time and how many came before them at that time.
  std::map<int64_t, int> seenAt;
  for (const LogEntry& entry : state_.entries) {
    // Counted before the filter, so a row keeps its id when the filters change: of two entries at
    // time 5, the second stays "5.1" even while the first is hidden.
    const int nth = seenAt[entry.timeUs]++;
    if (!lineVisible(entry, needle, shown_)) continue;
    const LogLineParts parts = lineParts(entry);
    rows.push_back({{"id", QStringLiteral("%1.%2").arg(entry.timeUs).arg(nth)},
                    {"time", QString::fromStdString(parts.time)},
                    {"tag", QString::fromStdString(parts.tag)},
                    {"error", parts.error},
                    {"head", QString::fromStdString(parts.head)},
                    {"message", QString::fromStdString(parts.message)},
                    {"errorType", QString::fromStdString(parts.errorType)}});
  }
  lines_.setRows(rows);
  Q_EMIT changed();
  if (!open_ || !follow_) return;
  const QString key = rows.isEmpty() ? QString() : rows.back().value("id").toString();
  // The last id is compared too, because the rows can change while their number stays the same.
  if (int(rows.size()) == lastCount_ && key == lastKey_) return;
  lastCount_ = int(rows.size());
  lastKey_ = key;
  Q_EMIT jumpRequested();
}

void LogScreenModel::setQuery(const QString& query) {
  if (query.toStdString() == query_) return;
  query_ = query.toStdString();
  rebuild();
}

void LogScreenModel::toggleChip(const QString& key) {
  const auto severity = severityOfKey(key.toStdString());
  if (!severity) return;
  // erase returns 0 when the severity was not chosen, and only then is it inserted.
  if (!shown_.erase(*severity)) shown_.insert(*severity);
  rebuild();
}

void LogScreenModel::showAll() {
  query_.clear();
  shown_.clear();
  rebuild();
}

void LogScreenModel::copyAll() {
  if (!hasEntries()) return;
  actions_.copy(actions_.text());
  actions_.toast("Log copied", false);
}

void LogScreenModel::saveAsFile() {
  if (!hasEntries()) return;
  // The callbacks hold the actions and not the model, so they may run after the model is gone, but
  // the actions must still exist then.
  LogScreenActions* actions = &actions_;
  actions_.save(
      logFileName(actions_.nowMs()), actions_.text(),
      [actions](bool saved) {
        if (saved) actions->toast("Log saved", false);
      },
      [actions](std::exception_ptr error) {
        kLogScreenLog.w("saving the log failed", error);
        actions->toast("Could not save the log.", true);
      });
}

void LogScreenModel::clear() {
  if (hasEntries()) actions_.clear();
}

void LogScreenModel::toggleDebugLines() {
  actions_.keepDebugLines(!debugOn());
}

void LogScreenModel::setAtEnd(bool atEnd) {
  if (atEnd == follow_) return;
  follow_ = atEnd;
  // Forgetting the last jump makes the next rebuild jump even if the rows are the same.
  if (follow_) {
    lastCount_ = -1;
    lastKey_.clear();
  }
  Q_EMIT changed();
}

void LogScreenModel::jumpToLatest() {
  follow_ = true;
  // Notes the current end as already jumped to, so a rebuild with the same rows does not ask
  // again.
  lastCount_ = lines_.count();
  lastKey_ = lines_.count() ? lines_.rows().back().value("id").toString() : QString();
  Q_EMIT changed();
  Q_EMIT jumpRequested();
}

}  // namespace ombrel::diagnostics
