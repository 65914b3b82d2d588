/*
 * Holds a list of maps for a view and turns a whole new list into small row changes. setRows hands
 * moveKeyedRows a set of callbacks: that function picks the steps, and the callbacks change rows_
 * and send the matching model signals. Rows are added, dropped or replaced only between the paired
 * begin and end calls, which is how Qt keeps a view in step with its model. Roles are numbered
 * from Qt::UserRole in the order of roles_, and data and roleNames must agree on that.
 */
#include "core/ui/keyed_list_model.h"

#include "core/ui/keyed_rows_move.h"

namespace ombrel {
namespace {

QVariant idOf(const QVariantMap& row) {
  return row.value(QStringLiteral("id"));
}

}  // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void KeyedListModel::setRows(const QList<QVariantMap>& next) {
  // Taken before the steps run, as count() moves with them: countChanged goes out at most once,
  // and not when 5 rows become 5 others.
  const int before = count();
  // Ids are numbers or text: compared as text, so that text ids are told apart too.
  moveKeyedRows({
      .nextCount = int(next.size()),
      .count = [this] { return count(); },
      .idAt = [this](int i) { return idOf(rows_[i]).toString(); },
      .nextIdAt = [&](int i) { return idOf(next[i]).toString(); },
      .remove =
          [this](int i) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
          },
      .reset =
          [&] {
            beginResetModel();
            rows_ = next;
            endResetModel();
          },
      .update =
          [&](int k) {
            // Equal maps answer 0 and stay silent; any difference answers the same bit, as the
            // signal below names no roles.
            if (rows_[k] == next[k]) return 0u;
            rows_[k] = next[k];
            return 1u;
          },
      .insert =
          [&](int from, int to) {
            // Qt takes the last row inclusively while `to` is exclusive: from 2 to 5 announces
            // rows 2 to 4.
            beginInsertRows({}, from, to - 1);
            rows_.insert(from, to - from, QVariantMap());
            for (int i = from; i < to; ++i)
              rows_[i] = next[i];
            endInsertRows();
          },
      .changed = [this](int from, int to, unsigned) { Q_EMIT dataChanged(index(from), index(to - 1)); },
  });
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
  // Built-in roles such as Qt::DisplayRole lie below Qt::UserRole, give a negative column and so
  // an empty value.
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
