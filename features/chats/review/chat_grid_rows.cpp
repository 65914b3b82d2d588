/*
 * Turns a review's sections into flat rows and keeps a view in step with them. A change in the
 * review schedules one refresh per event loop turn, while a new review, chat or column count
 * refreshes at once. A refresh lays out new rows, matches them with the old ones by key from both
 * ends, and announces only the removed, inserted and changed ranges. Rows hold positions into
 * sections_, so rows_ and sections_ must belong together whenever a view can read.
 */
#include "features/chats/review/chat_grid_rows.h"

#include <algorithm>

#include "features/chats/review/chat_review_controller.h"

namespace ombrel::chats {

namespace {

// These maps are what the tiles role hands out, so their keys are part of the model's interface.
QVariantMap tileMap(const ChatGridTile& tile) {
  return QVariantMap{{"path", tile.path},         {"video", tile.video},
                     {"selected", tile.selected}, {"copyAdded", tile.copyAdded},
                     {"badges", tile.badges},     {"accessibleName", tile.accessibleName}};
}

// Leaves out the tiles, which have rows of their own. A new header field has to be compared here
// too, or a change in it never reaches the view.
bool sameHeader(const ChatGridSection& a, const ChatGridSection& b) {
  return a.title == b.title && a.count == b.count && a.ownAlbum == b.ownAlbum && a.tip == b.tip &&
         a.canRename == b.canRename && a.library == b.library && a.note == b.note &&
         a.tickLabel == b.tickLabel;
}

}  // namespace

ChatGridRows::ChatGridRows(QObject* parent) : QAbstractListModel(parent) {}

QObject* ChatGridRows::review() const {
  return review_.data();
}

void ChatGridRows::setReview(QObject* review) {
  // Null, or an object of another class, gives a null controller and so a grid without rows.
  auto* controller = qobject_cast<ChatReviewController*>(review);
  if (controller == review_) return;
  // Without this the former review would go on scheduling refreshes.
  for (const auto& connection : connections_)
    disconnect(connection);
  connections_.clear();
  review_ = controller;
  if (controller) {
    // The controller tells of each change, often several in a row: the rows follow once per turn.
    connections_.push_back(connect(controller, &ChatReviewController::changed, this, [this] { later(); }));
    connections_.push_back(connect(controller, &ChatReviewController::chatChanged, this, [this](int chat) {
      if (chat == chat_) later();
    }));
  }
  Q_EMIT reviewChanged();
  refresh();
}

void ChatGridRows::setChat(int chat) {
  if (chat == chat_) return;
  chat_ = chat;
  Q_EMIT chatChanged();
  refresh();
}

void ChatGridRows::setColumns(int columns) {
  // layout() steps by columns_, so with zero its loop would never end.
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  Q_EMIT columnsChanged();
  refresh();
}

void ChatGridRows::later() {
  // One queued call serves all changes until it runs. If refresh() is called directly in between,
  // it clears pending_ and the queued call does nothing.
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (pending_) refresh();
      },
      Qt::QueuedConnection);
}

int ChatGridRows::rowCount(const QModelIndex& parent) const {
  // A list has no rows below its items, so a valid parent gets 0.
  return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> ChatGridRows::roleNames() const {
  return {{KindRole, "kind"},           {SectionRole, "section"},   {TitleRole, "title"},
          {CountRole, "count"},         {OwnAlbumRole, "ownAlbum"}, {TipRole, "tip"},
          {CanRenameRole, "canRename"}, {NoteRole, "note"},         {TickLabelRole, "tickLabel"},
          {TilesRole, "tiles"},         {LastRowRole, "lastRow"}};
}

std::vector<ChatGridTile> ChatGridRows::tilesAt(int index) const {
  // `index` must lie between 0 and count() - 1; it is not checked here.
  const auto& row = rows_[static_cast<size_t>(index)];
  if (row.kind != Kind::tiles) return {};
  const auto& tiles = sections_[static_cast<size_t>(row.section)].tiles;
  return {tiles.begin() + row.first, tiles.begin() + row.first + row.size};
}

QVariant ChatGridRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto& row = rows_[static_cast<size_t>(index.row())];
  // Stands in for the empty row, whose section is -1. It is static because `section` is a
  // reference to it.
  static const ChatGridSection none;
  const auto& section = row.section >= 0 ? sections_[static_cast<size_t>(row.section)] : none;
  // Every row answers every role, so that the delegate's required properties always have a value.
  switch (role) {
    case KindRole:
      return row.kind == Kind::section ? QStringLiteral("section")
             : row.kind == Kind::tiles ? QStringLiteral("tiles")
                                       : QStringLiteral("empty");
    case SectionRole:
      return row.section;
    case TitleRole:
      return row.kind == Kind::section ? section.title : QString();
    case CountRole:
      return row.kind == Kind::section ? section.count : QString();
    case OwnAlbumRole:
      return row.kind == Kind::section && section.ownAlbum;
    case TipRole:
      return row.kind == Kind::section ? section.tip : QString();
    case CanRenameRole:
      return row.kind == Kind::section && section.canRename;
    case NoteRole:
      return row.kind == Kind::section ? section.note : QString();
    case TickLabelRole:
      return row.kind == Kind::section ? section.tickLabel : QString();
    case TilesRole: {
      QVariantList tiles;
      if (row.kind == Kind::tiles)
        for (int i = row.first; i < row.first + row.size; ++i)
          tiles.append(tileMap(section.tiles[static_cast<size_t>(i)]));
      return tiles;
    }
    case LastRowRole:
      return row.last;
    default:
      return {};
  }
}

std::vector<ChatGridRows::Row> ChatGridRows::layout(const std::vector<ChatGridSection>& sections) const {
  std::vector<Row> rows;
  // No review, or a chat out of range, gives no rows at all; a valid chat without sections gets
  // the single empty row.
  if (!review_ || chat_ < 0 || chat_ >= review_->chatCount()) return rows;
  if (sections.empty()) {
    rows.push_back({.kind = Kind::empty});
    return rows;
  }
  for (size_t s = 0; s < sections.size(); ++s) {
    const int section = static_cast<int>(s);
    rows.push_back({.kind = Kind::section, .section = section});
    const int tiles = static_cast<int>(sections[s].tiles.size());
    // Seven tiles in three columns give rows that start at 0, 3 and 6 with 3, 3 and 1 tiles; the
    // third is last because 6 + 3 >= 7. A section without tiles keeps just its header.
    for (int first = 0; first < tiles; first += columns_)
      rows.push_back({.kind = Kind::tiles,
                      .section = section,
                      .first = first,
                      .size = std::min(columns_, tiles - first),
                      .last = first + columns_ >= tiles});
  }
  return rows;
}

QString ChatGridRows::keyOf(const std::vector<ChatGridSection>& sections, const Row& row) const {
  if (row.kind == Kind::empty) return QStringLiteral("e");
  // Neither section number nor title is in the key, so a header survives a rename or the removal
  // of a section above it. A header's `first` is 0, so it goes by its section's first photo.
  const auto& tiles = sections[static_cast<size_t>(row.section)].tiles;
  const QString first =
      row.first < static_cast<int>(tiles.size()) ? tiles[size_t(row.first)].path : QString();
  return (row.kind == Kind::section ? QStringLiteral("s") : QStringLiteral("t")) + first;
}

bool ChatGridRows::sameContent(const std::vector<ChatGridSection>& before, const Row& a,
                               const std::vector<ChatGridSection>& after, const Row& b) const {
  // Positions count as content because the section and last-row roles expose them. Equal sizes
  // also keep the tile comparison below within both ranges.
  if (a.kind != b.kind || a.section != b.section || a.first != b.first || a.size != b.size ||
      a.last != b.last)
    return false;
  if (a.kind == Kind::empty) return true;
  const auto& was = before[static_cast<size_t>(a.section)];
  const auto& is = after[static_cast<size_t>(b.section)];
  if (a.kind == Kind::section) return sameHeader(was, is);
  return std::equal(was.tiles.begin() + a.first, was.tiles.begin() + a.first + a.size,
                    is.tiles.begin() + b.first);
}

void ChatGridRows::refresh() {
  pending_ = false;
  auto sections = review_ && chat_ >= 0 ? review_->gridSections(chat_) : std::vector<ChatGridSection>{};
  auto rows = layout(sections);
  std::vector<QString> before, after;
  before.reserve(rows_.size());
  after.reserve(rows.size());
  for (const auto& row : rows_)
    before.push_back(keyOf(sections_, row));
  for (const auto& row : rows)
    after.push_back(keyOf(sections, row));

  // The rows both have at the start and at the end stay; those between are removed and inserted.
  const size_t both = std::min(before.size(), after.size());
  size_t head = 0;
  while (head < both && before[head] == after[head])
    ++head;
  size_t tail = 0;
  // The limit of both - head keeps a row from being matched twice: with two equal keys before and
  // one after, head takes it and tail stays 0.
  while (tail < both - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const int oldCount = count();
  // Maps a kept new row to its old place. With keys a b c d before and a c d after, head is 1 and
  // tail is 2, so new row 1 comes from old row 1 - 1 + 2 = 2.
  const auto kept = [&](size_t i) { return i < head ? i : i - (rows.size() - tail) + (rows_.size() - tail); };
  // Compared now, while rows_ and sections_ still hold the old state. Inserted rows are left
  // unmarked, since the view reads them anew anyway.
  std::vector<bool> changed(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i)
    if (i < head || i >= rows.size() - tail)
      changed[i] = !sameContent(sections_, rows_[kept(i)], sections, rows[i]);

  // Removal comes first and leaves sections_ alone, so the remaining old rows still point into the
  // sections they were laid out from.
  if (rows_.size() - tail > head) {
    beginRemoveRows({}, static_cast<int>(head), static_cast<int>(rows_.size() - tail) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                rows_.begin() + static_cast<std::ptrdiff_t>(rows_.size() - tail));
    endRemoveRows();
  }
  // Rows and sections are replaced together inside the insertion. With nothing to insert, the row
  // count already matches and they are swapped without a signal.
  if (rows.size() - tail > head) {
    beginInsertRows({}, static_cast<int>(head), static_cast<int>(rows.size() - tail) - 1);
    rows_ = std::move(rows);
    sections_ = std::move(sections);
    endInsertRows();
  } else {
    rows_ = std::move(rows);
    sections_ = std::move(sections);
  }
  // Neighbouring changed rows share one signal. It names no roles, which tells views that all of
  // them may have changed.
  for (size_t i = 0; i < changed.size();) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end + 1 < changed.size() && changed[end + 1])
      ++end;
    Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(end)));
    i = end + 1;
  }
  if (count() != oldCount) Q_EMIT countChanged();
}

}  // namespace ombrel::chats
