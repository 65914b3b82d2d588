/*
 * Serves album tiles to a Qt view and turns each new list into small row changes. Two parallel
 * vectors hold the state: the ids, and the records made so far for them. setIds moves both to the
 * next list through moveKeyedRows, and a record is made when data or rows first asks for it.
 * setRows takes the same path with finished records, then makes them all at once and drops the
 * maker.
 */
#include "features/albums/screens/album_tile_rows.h"

#include <QVariantMap>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "core/ui/keyed_rows_move.h"

namespace ombrel {
namespace {

// The roles in which two records of one album differ, one bit a role from the title's on.
unsigned changedRoles(const AlbumTileRow& was, const AlbumTileRow& now) {
  // The order must be that of the Role enum from TitleRole on, because roleList turns bit i into
  // TitleRole + i. If detail and selected differ, bits 1 and 3 give 10, which becomes DetailRole
  // and SelectedRole.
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
  std::vector<QString> ids;
  ids.reserve(next.size());
  for (const auto& row : next)
    ids.push_back(row.id);
  // Every row is given: the maker is only asked for rows it was given.
  auto given = std::make_shared<std::vector<AlbumTileRow>>(std::move(next));
  // Ids are expected to be unique; for a repeated id, emplace keeps the first record.
  auto byId = std::make_shared<std::unordered_map<QString, size_t>>();
  for (size_t i = 0; i < given->size(); ++i)
    byId->emplace((*given)[i].id, i);
  setIds(std::move(ids), [given, byId](const QString& id) {
    const auto found = byId->find(id);
    return found == byId->end() ? AlbumTileRow{.id = id} : (*given)[found->second];
  });
  // With every record made, the maker is no longer needed, and clearing it releases the shared
  // copy of the given rows.
  for (size_t i = 0; i < ids_.size(); ++i)
    rowAt(i);
  make_ = nullptr;
}

void AlbumTileRows::setIds(std::vector<QString> next, Maker make) {
  const int before = count();
  // The new maker goes in before the rows move, since the update step calls it for rows that stay.
  make_ = std::move(make);
  moveKeyedRows({
      .nextCount = int(next.size()),
      .count = [this] { return count(); },
      .idAt = [this](int i) { return ids_[size_t(i)]; },
      .nextIdAt = [&](int i) { return next[size_t(i)]; },
      .remove =
          [this](int i) {
            // Both vectors change between the begin and end calls, so a view asked to look again
            // finds ids and records of equal length.
            beginRemoveRows({}, i, i);
            ids_.erase(ids_.begin() + i);
            made_.erase(made_.begin() + i);
            endRemoveRows();
          },
      .reset =
          [&] {
            beginResetModel();
            ids_ = std::move(next);
            made_.assign(ids_.size(), std::nullopt);
            endResetModel();
          },
      .update =
          [this](int k) {
            auto& made = made_[size_t(k)];
            // Never read: it is made with what holds then.
            if (!made) return 0u;
            AlbumTileRow now = make_(ids_[size_t(k)]);
            // Comparing with the old record gives the roles to announce. Zero means the row is
            // unchanged and keeps its record.
            const unsigned roles = changedRoles(*made, now);
            if (roles != 0) made = std::move(now);
            return roles;
          },
      .insert =
          [&](int from, int to) {
            // The range here excludes its end, while Qt's last row is inclusive, hence the minus
            // one: from 2 to 5 inserts rows 2, 3 and 4.
            beginInsertRows({}, from, to - 1);
            ids_.insert(ids_.begin() + from, next.begin() + from, next.begin() + to);
            made_.insert(made_.begin() + from, size_t(to - from), std::nullopt);
            endInsertRows();
          },
      .changed = [this](int from, int to,
                        unsigned roles) { Q_EMIT dataChanged(index(from), index(to - 1), roleList(roles)); },
  });
  // Announced once after all the moves, and not when as many rows came as went.
  if (count() != before) Q_EMIT countChanged();
}

// Fills the record on first read, which is why made_ is mutable. The reference holds until the
// rows next change. Without a maker the row has its id and nothing else.
const AlbumTileRow& AlbumTileRows::rowAt(size_t i) const {
  auto& made = made_[i];
  if (!made) made = make_ ? make_(ids_[i]) : AlbumTileRow{.id = ids_[i]};
  return *made;
}

// Makes every row not read before, so on a large grid this gives up the saving of setIds.
std::vector<AlbumTileRow> AlbumTileRows::rows() const {
  std::vector<AlbumTileRow> rows;
  rows.reserve(ids_.size());
  for (size_t i = 0; i < ids_.size(); ++i)
    rows.push_back(rowAt(i));
  return rows;
}

QVariantList AlbumTileRows::maps() const {
  QVariantList maps;
  maps.reserve(qsizetype(ids_.size()));
  for (const auto& row : rows())
    maps.append(QVariantMap{{QStringLiteral("id"), row.id},
                            {QStringLiteral("title"), row.title},
                            {QStringLiteral("detail"), row.detail},
                            {QStringLiteral("coverFileId"), row.coverFileId},
                            {QStringLiteral("selected"), row.selected},
                            {QStringLiteral("device"), row.device}});
  return maps;
}

int AlbumTileRows::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : count();
}

QVariant AlbumTileRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto& row = rowAt(size_t(index.row()));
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
