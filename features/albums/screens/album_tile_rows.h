#pragma once

// The albums grid's rows: one plain record an album, each field a role of its own. A new list moves in by
// removing, inserting and updating rows in place, and an update names only the roles that changed, so the
// grid keeps its delegates and re-reads only what moved (a count, a cover).

#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>

namespace ombrel {

struct AlbumTileRow {
  QString id;
  QString title;
  QString detail;
  QString coverFileId;
  bool selected = false;
  bool device = false;
  bool operator==(const AlbumTileRow&) const = default;
};

class AlbumTileRows : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { AlbumIdRole = Qt::UserRole, TitleRole, DetailRole, CoverFileIdRole, SelectedRole, DeviceRole };

  explicit AlbumTileRows(QObject* parent = nullptr);

  void setRows(std::vector<AlbumTileRow> rows);
  const std::vector<AlbumTileRow>& rows() const { return rows_; }
  int count() const { return int(rows_.size()); }
  // The rows as maps {id, title, detail, coverFileId, selected, device}.
  QVariantList maps() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<AlbumTileRow> rows_;
};

}  // namespace ombrel
