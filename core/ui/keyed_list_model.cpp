#include "core/ui/keyed_list_model.h"

#include <QSet>

namespace ombrel {
namespace {

QVariant idOf(const QVariantMap& row) {
  return row.value(QStringLiteral("id"));
}

}  // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void KeyedListModel::setRows(const QList<QVariantMap>& next) {
  const int before = count();
  // Ids are numbers or text: compared as text, so that text ids are told apart too.
  QSet<QString> nextIds;
  for (const auto& row : next)
    nextIds.insert(idOf(row).toString());
  for (int i = count() - 1; i >= 0; --i) {
    if (nextIds.contains(idOf(rows_[i]).toString())) continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  // The rows that stay must keep their order; otherwise the list starts afresh.
  int kept = 0;
  for (const auto& row : next)
    if (kept < count() && idOf(rows_[kept]) == idOf(row)) ++kept;
  if (kept != count()) {
    beginResetModel();
    rows_ = next;
    endResetModel();
  } else {
    QSet<QString> stayingIds;
    for (const auto& row : rows_)
      stayingIds.insert(idOf(row).toString());
    // Neighbouring changed rows go out as one change, and neighbouring new rows as one insertion: a view
    // handles one range at a time, and a list filled row by row costs it a change per row.
    int changedFrom = -1;
    auto flush = [&](int end) {
      if (changedFrom >= 0) Q_EMIT dataChanged(index(changedFrom), index(end - 1));
      changedFrom = -1;
    };
    for (int k = 0; k < int(next.size());) {
      if (k < count() && idOf(rows_[k]) == idOf(next[k])) {
        if (rows_[k] != next[k]) {
          rows_[k] = next[k];
          if (changedFrom < 0) changedFrom = k;
        } else {
          flush(k);
        }
        ++k;
        continue;
      }
      flush(k);
      int end = k + 1;
      while (end < int(next.size()) && !stayingIds.contains(idOf(next[end]).toString()))
        ++end;
      beginInsertRows({}, k, end - 1);
      rows_.insert(k, end - k, QVariantMap());
      for (int i = k; i < end; ++i)
        rows_[i] = next[i];
      endInsertRows();
      k = end;
    }
    flush(int(next.size()));
  }
  if (count() != before) Q_EMIT countChanged();
}

void KeyedListModel::appendRows(const QList<QVariantMap>& more) {
  if (more.isEmpty()) return;
  beginInsertRows({}, count(), count() + int(more.size()) - 1);
  rows_.append(more);
  endInsertRows();
  Q_EMIT countChanged();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  const int column = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size()) return {};
  return rows_[index.row()].value(QString::fromUtf8(roles_[column]));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i)
    names.insert(Qt::UserRole + i, roles_[i]);
  return names;
}

}  // namespace ombrel
