#pragma once

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace ombrel {

// One cluster shown as a thumbnail: its most recent photo and its count.
struct MapThumbSlot {
  std::string fileId;
  int32_t count = 0;
  bool operator==(const MapThumbSlot&) const = default;
};

// The thumbnails as rows keyed by file id: a row, and the thumbnail a view made for it, stays while its
// file stays among the slots; only slots that come or go insert or remove rows. Each row knows the slot
// it shows, which places and stacks it.
class MapThumbModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { FileIdRole = Qt::UserRole + 1, CountRole, CountTextRole, SlotRole };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The slots in their order (smallest count first).
  void setSlots(const std::vector<MapThumbSlot>& slots);

 private:
  struct Row {
    MapThumbSlot shown;
    int slot = 0;
  };
  std::vector<Row> rows_;
};

}  // namespace ombrel
