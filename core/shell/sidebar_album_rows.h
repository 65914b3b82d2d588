#pragma once

// The album rows of the sidebar as a list model: the view makes delegates only for the rows it shows, so a
// tree of thousands of expanded albums costs a frame no more than a short one.

#include <QAbstractListModel>
#include <functional>

namespace ombrel {

class SidebarController;

class SidebarAlbumRows : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    AlbumIdRole = Qt::UserRole + 1,
    KeyRole,
    TitleRole,
    DepthRole,
    HasChildrenRole,
    ExpandedRole,
    SelectedRole,
    CursorRole,
    CountRole,
    WatchedRole,
  };
  explicit SidebarAlbumRows(const SidebarController& sidebar, QObject* parent = nullptr);

  int count() const;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The rows are new (a walk); or only their marks changed (the cursor, the location, the counts).
  void reset(std::function<void()> change);
  void marksChanged();

 Q_SIGNALS:
  void countChanged();

 private:
  const SidebarController& sidebar_;
};

}  // namespace ombrel
