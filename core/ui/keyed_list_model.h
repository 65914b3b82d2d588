#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace ombrel {

// A list for QML whose rows are maps with an "id"; a new list moves in by removing, inserting and
// updating rows in place, so delegates of rows that stay are kept (and do not fade in again).
class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  KeyedListModel(QList<QByteArray> roles, QObject* parent = nullptr);

  void setRows(const QList<QVariantMap>& rows);
  // Adds rows at the end, as a list that pages in.
  void appendRows(const QList<QVariantMap>& rows);
  const QList<QVariantMap>& rows() const { return rows_; }
  int count() const { return int(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

}  // namespace ombrel
