#pragma once

// The albums grid's rows: one plain record an album, each field a role of its own. A new list moves in by
// removing, inserting and updating rows in place, and an update names only the roles that changed, so the
// grid keeps its delegates and re-reads only what moved (a count, a cover). Rows may also be made on
// demand from their ids: a grid of thousands of albums reads the few it shows.

#include <functional>
#include <optional>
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
  // The rows of `ids`, each made by `make` when first read. A new list moves in as with setRows; of the
  // rows that stay, those made already are made again and compared, the others wait to be read.
  using Maker = std::function<AlbumTileRow(const QString& id)>;
  void setIds(std::vector<QString> ids, Maker make);
  // Every row, made now.
  std::vector<AlbumTileRow> rows() const;
  int count() const { return int(ids_.size()); }
  // The rows as maps {id, title, detail, coverFileId, selected, device}.
  QVariantList maps() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  const AlbumTileRow& rowAt(size_t i) const;

  std::vector<QString> ids_;
  // Row i once made; rows given whole are made from the start.
  mutable std::vector<std::optional<AlbumTileRow>> made_;
  Maker make_;
};

}  // namespace ombrel
