/*
 * Presents the sidebar controller's album rows to a view without keeping a copy: the count and the
 * roles are read from the controller when asked for. The controller is held by reference, so it
 * must stay alive while the model is read. New rows go through reset(), and new marks on the same
 * rows through marksChanged().
 */
#include "core/shell/sidebar_album_rows.h"

#include "core/shell/sidebar_controller.h"

namespace ombrel {

SidebarAlbumRows::SidebarAlbumRows(const SidebarController& sidebar, QObject* parent)
    : QAbstractListModel(parent), sidebar_(sidebar) {}

int SidebarAlbumRows::count() const {
  return int(sidebar_.albumRowCount());
}

int SidebarAlbumRows::rowCount(const QModelIndex& parent) const {
  // The model is flat, with nesting given by the depth role, so a row has no children.
  return parent.isValid() ? 0 : count();
}

QVariant SidebarAlbumRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const auto& node = sidebar_.albumRow(size_t(index.row()));
  switch (role) {
    case AlbumIdRole:
      return QString::fromStdString(node.id);
    case KeyRole:
      return QString::fromStdString(sidebarAlbumKey(node.id));
    case TitleRole:
      return QString::fromStdString(node.title);
    case DepthRole:
      return node.depth;
    case HasChildrenRole:
      return node.hasChildren;
    case ExpandedRole:
      return sidebar_.expanded().contains(node.id);
    case SelectedRole:
      return sidebar_.albumSelected(node.id);
    case CursorRole:
      return sidebar_.albumCursor(node.id);
    case CountRole:
      return sidebar_.albumCountText(node.id);
    case WatchedRole:
      return sidebar_.albumWatched(node.id);
    default:
      return {};
  }
}

QHash<int, QByteArray> SidebarAlbumRows::roleNames() const {
  return {{AlbumIdRole, "albumId"},
          {KeyRole, "key"},
          {TitleRole, "title"},
          {DepthRole, "depth"},
          {HasChildrenRole, "hasChildren"},
          {ExpandedRole, "expanded"},
          {SelectedRole, "selected"},
          {CursorRole, "cursor"},
          {CountRole, "count"},
          {WatchedRole, "watched"}};
}

void SidebarAlbumRows::reset(std::function<void()> change) {
  // Taken before the change because count() reads the controller live.
  const int before = count();
  beginResetModel();
  change();
  endResetModel();
  // Emitted after the reset has ended, so listeners find the model consistent.
  if (count() != before) Q_EMIT countChanged();
}

void SidebarAlbumRows::marksChanged() {
  // An empty list has no first or last index to name. No roles are listed, which tells views that
  // all of them may have changed.
  if (count() > 0) Q_EMIT dataChanged(index(0), index(count() - 1));
}

}  // namespace ombrel
