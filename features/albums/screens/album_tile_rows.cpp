#include "features/albums/screens/album_tile_rows.h"

#include <QVariantMap>
#include <iterator>

#include "core/ui/keyed_rows_move.h"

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
  moveKeyedRows({
      .nextCount = int(next.size()),
      .count = [this] { return count(); },
      .idAt = [this](int i) { return rows_[size_t(i)].id; },
      .nextIdAt = [&](int i) { return next[size_t(i)].id; },
      .remove =
          [this](int i) {
            beginRemoveRows({}, i, i);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
          },
      .reset =
          [&] {
            beginResetModel();
            rows_ = std::move(next);
            endResetModel();
          },
      .update =
          [&](int k) {
            const unsigned roles = changedRoles(rows_[size_t(k)], next[size_t(k)]);
            if (roles != 0) rows_[size_t(k)] = std::move(next[size_t(k)]);
            return roles;
          },
      .insert =
          [&](int from, int to) {
            beginInsertRows({}, from, to - 1);
            rows_.insert(rows_.begin() + from, std::make_move_iterator(next.begin() + from),
                         std::make_move_iterator(next.begin() + to));
            endInsertRows();
          },
      .changed = [this](int from, int to,
                        unsigned roles) { Q_EMIT dataChanged(index(from), index(to - 1), roleList(roles)); },
  });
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
