#include "features/files/screens/files_rows_model.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace ombrel::files {
namespace {

// What tells rows apart across listings without making their keys: the kind, and the row it points at.
// Over the same index a folder or a file is its own address; across indexes it is its id.
struct Identity {
  size_t kind = 0;
  uintptr_t row = 0;
  std::string_view id;
  int64_t number = 0;
  auto operator<=>(const Identity&) const = default;
};

Identity identityOf(const FilesRow& row, bool byAddress) {
  auto of = [&](const auto* item, const std::string& id) {
    return byAddress ? Identity{row.index(), reinterpret_cast<uintptr_t>(item), {}, 0}
                     : Identity{row.index(), 0, id, 0};
  };
  if (const auto* folder = std::get_if<FolderRowItem>(&row)) return of(folder->folder, folder->folder->id);
  if (const auto* file = std::get_if<PlainRowItem>(&row)) return of(file->file, file->file->id);
  if (const auto* waiting = std::get_if<WaitingRowItem>(&row)) return {row.index(), 0, {}, waiting->file.id};
  return {row.index(), 0, {}, 0};
}

std::vector<Identity> sortedIdentities(const std::vector<FilesRow>& rows, bool byAddress) {
  std::vector<Identity> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows)
    ids.push_back(identityOf(row, byAddress));
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool holds(const std::vector<Identity>& sorted, const Identity& id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

QString rowKind(const FilesRow& row) {
  if (std::holds_alternative<FolderRowItem>(row)) return QStringLiteral("folder");
  if (std::holds_alternative<PlainRowItem>(row)) return QStringLiteral("file");
  if (std::holds_alternative<WaitingRowItem>(row)) return QStringLiteral("waiting");
  return QStringLiteral("summary");
}

QString qtext(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

FilesRowsModel::FilesRowsModel(Readers readers, QObject* parent)
    : QAbstractListModel(parent), readers_(std::move(readers)) {}

void FilesRowsModel::setListing(const FilesListing& listing) {
  const int before = count();
  const auto& next = listing.shown();
  viewPosition_ = -1;
  // Typing in a search lists rows of the same index: they are told apart by address, not by their ids.
  const bool byAddress = listing.index() == index_;
  auto identity = [byAddress](const FilesRow& row) { return identityOf(row, byAddress); };

  // Plan first: which rows stay, whether they keep their order, and how many runs leave and arrive.
  const std::vector<Identity> nextIds = sortedIdentities(next, byAddress);
  std::vector<char> stays(rows_.size());
  std::vector<Identity> staying;
  int removals = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Identity id = identity(rows_[i]);
    stays[i] = holds(nextIds, id);
    if (stays[i])
      staying.push_back(id);
    else if (i == 0 || stays[i - 1])
      ++removals;
  }
  size_t kept = 0;
  int insertions = 0;
  bool fresh = false;
  for (const auto& row : next) {
    const Identity id = identity(row);
    if (kept < staying.size() && staying[kept] == id) {
      ++kept;
      fresh = false;
    } else if (!fresh) {
      ++insertions;
      fresh = true;
    }
  }
  // The rows that stay must keep their order. Each run moves the rows behind it and the view handles each
  // one: a long list cut up by many runs (a search narrowed by a keystroke) starts afresh at once, though
  // a fresh start scrolls the view back to the top.
  std::sort(staying.begin(), staying.end());
  const size_t runs = static_cast<size_t>(std::max(removals, insertions));
  const bool reset = kept != staying.size() ||
                     (runs > kMaxRuns && runs * std::max(rows_.size(), next.size()) > kMaxRunMoves);
  if (reset) {
    beginResetModel();
    rows_ = next;
    index_ = listing.index();
    leading_ = listing.leading();
    endResetModel();
  } else {
    // The rows on their way out still point into the index they came from: it is let go at the end.
    for (int i = count() - 1; i >= 0;) {
      if (stays[static_cast<size_t>(i)]) {
        --i;
        continue;
      }
      int from = i;
      while (from > 0 && !stays[static_cast<size_t>(from - 1)])
        --from;
      beginRemoveRows({}, from, i);
      rows_.erase(rows_.begin() + from, rows_.begin() + i + 1);
      endRemoveRows();
      i = from - 1;
    }
    for (size_t k = 0; k < next.size();) {
      if (k < rows_.size() && identity(rows_[k]) == identity(next[k])) {
        rows_[k] = next[k];
        ++k;
        continue;
      }
      // A run of new rows goes in as one insertion.
      size_t end = k + 1;
      while (end < next.size() && !holds(staying, identity(next[end])))
        ++end;
      beginInsertRows({}, static_cast<int>(k), static_cast<int>(end) - 1);
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(k),
                   next.begin() + static_cast<std::ptrdiff_t>(k),
                   next.begin() + static_cast<std::ptrdiff_t>(end));
      endInsertRows();
      k = end;
    }
    index_ = listing.index();
    leading_ = listing.leading();
    // Rows that stayed may read otherwise now (a new index, a new place): the view asks the rows it
    // shows again, and no others.
    if (count() > 0) Q_EMIT dataChanged(index(0), index(count() - 1));
  }
  if (count() != before) Q_EMIT countChanged();
}

void FilesRowsModel::marksChanged() {
  if (count() == 0) return;
  Q_EMIT dataChanged(index(0), index(count() - 1), {SelectedRole, FocusedRole, CutRole});
}

const FilesRowView& FilesRowsModel::viewAt(int position) const {
  if (viewPosition_ != position) {
    const FilesRow& row = rows_[static_cast<size_t>(position)];
    int64_t waiting = 0;
    if (const auto* folder = std::get_if<FolderRowItem>(&row); folder && readers_.waitingIn)
      waiting = readers_.waitingIn(folder->folder->id);
    view_ = rowViewOf(row, waiting, readers_.dayText);
    viewPosition_ = position;
  }
  return view_;
}

int FilesRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant FilesRowsModel::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || at.row() < 0 || at.row() >= count()) return {};
  const int position = at.row();
  const FilesRow& row = rows_[static_cast<size_t>(position)];
  switch (role) {
    case IdRole:
      return qtext(keyOf(row));
    case KindRole:
      return rowKind(row);
    case PositionRole:
      return position;
    case SelectedRole:
    case FocusedRole:
    case CutRole: {
      const Marks marks = readers_.marks ? readers_.marks(position - leading_, keyOf(row)) : Marks{};
      return role == SelectedRole ? marks.selected : role == FocusedRole ? marks.focused : marks.cut;
    }
    default:
      break;
  }
  const FilesRowView& view = viewAt(position);
  switch (role) {
    case IconRole:
      return qtext(view.icon);
    case TitleRole:
      return qtext(view.title);
    case SizeTextRole:
      return qtext(view.sizeText);
    case StatusTextRole:
      return qtext(view.statusText);
    case PathRole:
      return qtext(view.path.value_or(""));
    case DetailRole:
      return qtext(narrowDetail(view));
    case FailedRole:
      return view.failed;
    case MutedRole:
      return view.muted;
    default:
      return {};
  }
}

QVariantMap FilesRowsModel::row(int position) const {
  QVariantMap out;
  const QModelIndex at = index(position);
  for (const auto& [role, name] : roleNames().asKeyValueRange())
    out.insert(QString::fromUtf8(name), data(at, role));
  return out;
}

QHash<int, QByteArray> FilesRowsModel::roleNames() const {
  return {{IdRole, "id"},
          {KindRole, "kind"},
          {PositionRole, "position"},
          {IconRole, "icon"},
          {TitleRole, "title"},
          {SizeTextRole, "sizeText"},
          {StatusTextRole, "statusText"},
          {PathRole, "path"},
          {DetailRole, "detail"},
          {FailedRole, "failed"},
          {MutedRole, "muted"},
          {SelectedRole, "selected"},
          {FocusedRole, "focused"},
          {CutRole, "cut"}};
}

}  // namespace ombrel::files
