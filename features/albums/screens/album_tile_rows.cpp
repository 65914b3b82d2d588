#include "features/albums/screens/album_tile_rows.h"

#include <QSet>
#include <QVariantMap>
#include <algorithm>
#include <iterator>

namespace ombrel {
namespace {

// The roles in which two records of one album differ, one bit a role from the title's on.
unsigned changedRoles(const AlbumTileRow& was, const AlbumTileRow& now) {
  const bool differs[] = {was.title != now.title, was.detail != now.detail,
                          was.coverFileId != now.coverFileId, was.selected != now.selected,
                          was.device != now.device};
  unsigned roles = 0;
  for (unsigned i = 0; i < std::size(differs); ++i)
    if (differs[i]) roles |= 1u << i;
  return roles;
}

QList<int> roleList(unsigned roles) {
  QList<int> list;
  for (int i = 0; roles >> i; ++i)
    if (roles & (1u << i)) list << AlbumTileRows::TitleRole + i;
  return list;
}

}  // namespace

AlbumTileRows::AlbumTileRows(QObject* parent) : QAbstractListModel(parent) {}

void AlbumTileRows::setRows(std::vector<AlbumTileRow> next) {
  const int before = count();
  if (rows_.empty() && !next.empty()) {
    beginInsertRows({}, 0, int(next.size()) - 1);
    rows_ = std::move(next);
    endInsertRows();
    Q_EMIT countChanged();
    return;
  }
  // The same albums in the same order, the common case (a count, a cover, the selection): updates only.
  const bool sameAlbums = std::equal(rows_.begin(), rows_.end(), next.begin(), next.end(),
                                     [](const auto& was, const auto& now) { return was.id == now.id; });
  if (!sameAlbums) {
    QSet<QString> nextIds;
    nextIds.reserve(qsizetype(next.size()));
    for (const auto& row : next)
      nextIds.insert(row.id);
    for (int i = count() - 1; i >= 0; --i) {
      if (nextIds.contains(rows_[size_t(i)].id)) continue;
      beginRemoveRows({}, i, i);
      rows_.erase(rows_.begin() + i);
      endRemoveRows();
    }
  }
  // The rows that stay must keep their order; otherwise the list starts afresh.
  size_t kept = 0;
  for (const auto& row : next)
    if (kept < rows_.size() && rows_[kept].id == row.id) ++kept;
  if (kept != rows_.size()) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
  } else {
    QSet<QString> stayingIds;
    if (!sameAlbums) {
      stayingIds.reserve(qsizetype(rows_.size()));
      for (const auto& row : rows_)
        stayingIds.insert(row.id);
    }
    // Neighbouring rows changed in the same roles go out as one change, and neighbouring new rows as one
    // insertion: a view handles one range at a time.
    int changedFrom = -1;
    unsigned changedIn = 0;
    auto flush = [&](int end) {
      if (changedFrom >= 0) Q_EMIT dataChanged(index(changedFrom), index(end - 1), roleList(changedIn));
      changedFrom = -1;
      changedIn = 0;
    };
    for (int k = 0; k < int(next.size());) {
      auto& row = next[size_t(k)];
      if (k < count() && rows_[size_t(k)].id == row.id) {
        const unsigned roles = changedRoles(rows_[size_t(k)], row);
        if (roles != changedIn) flush(k);
        if (roles != 0) {
          rows_[size_t(k)] = std::move(row);
          if (changedFrom < 0) changedFrom = k;
          changedIn = roles;
        }
        ++k;
        continue;
      }
      flush(k);
      int end = k + 1;
      while (end < int(next.size()) && !stayingIds.contains(next[size_t(end)].id))
        ++end;
      beginInsertRows({}, k, end - 1);
      rows_.insert(rows_.begin() + k, std::make_move_iterator(next.begin() + k),
                   std::make_move_iterator(next.begin() + end));
      endInsertRows();
      k = end;
    }
    flush(int(next.size()));
  }
  if (count() != before) Q_EMIT countChanged();
}

QVariantList AlbumTileRows::maps() const {
  QVariantList maps;
  maps.reserve(qsizetype(rows_.size()));
  for (const auto& row : rows_)
    maps.append(QVariantMap{{QStringLiteral("id"), row.id},
                            {QStringLiteral("title"), row.title},
                            {QStringLiteral("detail"), row.detail},
                            {QStringLiteral("coverFileId"), row.coverFileId},
                            {QStringLiteral("selected"), row.selected},
                            {QStringLiteral("device"), row.device}});
  return maps;
}

int AlbumTileRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant AlbumTileRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto& row = rows_[size_t(index.row())];
  switch (role) {
    case AlbumIdRole:
      return row.id;
    case TitleRole:
      return row.title;
    case DetailRole:
      return row.detail;
    case CoverFileIdRole:
      return row.coverFileId;
    case SelectedRole:
      return row.selected;
    case DeviceRole:
      return row.device;
    default:
      return {};
  }
}

QHash<int, QByteArray> AlbumTileRows::roleNames() const {
  return {{AlbumIdRole, "albumId"},         {TitleRole, "title"},       {DetailRole, "detail"},
          {CoverFileIdRole, "coverFileId"}, {SelectedRole, "selected"}, {DeviceRole, "device"}};
}

}  // namespace ombrel
