/*
 * Applies a new list of thumbnail slots to the rows in three passes: removing, updating in place,
 * then appending. Rows therefore drift out of slot order, and views have to read a thumbnail's
 * place from SlotRole, not from its row number.
 */
#include "features/map/screens/map_thumb_model.h"

#include <unordered_map>

#include "features/map/labels/map_labels.h"

namespace ombrel {

int MapThumbModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MapThumbModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case FileIdRole:
      return QString::fromStdString(row.shown.fileId);
    case CountRole:
      return row.shown.count;
    case CountTextRole:
      return QString::fromStdString(clusterCountText(row.shown.count));
    case SlotRole:
      return row.slot;
    default:
      return {};
  }
}

QHash<int, QByteArray> MapThumbModel::roleNames() const {
  return {{FileIdRole, "fileId"}, {CountRole, "count"}, {CountTextRole, "countText"}, {SlotRole, "slot"}};
}

// With rows A, B and new slots B, C, row A goes, B moves to slot 0 and C is appended with slot 1.
void MapThumbModel::setSlots(const std::vector<MapThumbSlot>& slots) {
  // A file shows in at most one slot; the first one keeps it.
  std::unordered_map<std::string, int> slotOf;
  for (size_t i = 0; i < slots.size(); ++i)
    slotOf.emplace(slots[i].fileId, static_cast<int>(i));
  // Backwards, so that an erase does not shift rows still to be checked.
  for (size_t i = rows_.size(); i-- > 0;) {
    if (slotOf.count(rows_[i].shown.fileId)) continue;
    beginRemoveRows(QModelIndex(), static_cast<int>(i), static_cast<int>(i));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
  }
  std::unordered_map<std::string, size_t> rowOf;
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    rowOf.emplace(row.shown.fileId, i);
    // at() finds each id, as the pass above removed the rows without a slot.
    const int slot = slotOf.at(row.shown.fileId);
    const MapThumbSlot& now = slots[static_cast<size_t>(slot)];
    if (row.slot == slot && row.shown == now) continue;
    row.slot = slot;
    row.shown = now;
    const QModelIndex at = index(static_cast<int>(i));
    // FileIdRole is left out: the id is the row's key and did not change.
    Q_EMIT dataChanged(at, at, {CountRole, CountTextRole, SlotRole});
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    // The second test drops a repeated file, whose later slot gets no row.
    if (rowOf.count(slots[i].fileId) || slotOf.at(slots[i].fileId) != static_cast<int>(i)) continue;
    const int at = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back({slots[i], static_cast<int>(i)});
    endInsertRows();
  }
}

}  // namespace ombrel
