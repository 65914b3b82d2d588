#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <vector>

#include "features/chats/review/chat_grid_section.h"

namespace ombrel::chats {

class ChatReviewController;

// One chat's grid as rows for a list view: a header row per section, then its tiles `columns` to a row;
// "None of them." as the only row when no section is left. It follows the review's changes by moving,
// inserting and changing rows rather than resetting, so that the view keeps its place and its items.
class ChatGridRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* review READ review WRITE setReview NOTIFY reviewChanged)
  Q_PROPERTY(int chat READ chat WRITE setChat NOTIFY chatChanged)
  Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum class Kind { empty, section, tiles };
  enum Role {
    KindRole = Qt::UserRole + 1,
    SectionRole,
    TitleRole,
    CountRole,
    OwnAlbumRole,
    TipRole,
    CanRenameRole,
    NoteRole,
    TickLabelRole,
    TilesRole,
    LastRowRole,
  };

  explicit ChatGridRows(QObject* parent = nullptr);

  QObject* review() const;
  void setReview(QObject* review);
  int chat() const { return chat_; }
  void setChat(int chat);
  int columns() const { return columns_; }
  void setColumns(int columns);
  int count() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  Kind kindAt(int row) const { return rows_[static_cast<size_t>(row)].kind; }
  // The section a row belongs to, -1 for the empty row.
  int sectionAt(int row) const { return rows_[static_cast<size_t>(row)].section; }
  // The tiles of a tiles row.
  std::vector<ChatGridTile> tilesAt(int row) const;
  // Builds the rows from the review's current state.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void reviewChanged();
  void chatChanged();
  void columnsChanged();
  void countChanged();

 private:
  struct Row {
    Kind kind = Kind::empty;
    int section = -1;
    int first = 0;
    int size = 0;
    bool last = false;
  };
  std::vector<Row> layout(const std::vector<ChatGridSection>& sections) const;
  // What a row stands for across changes: its kind and the first photo it holds.
  QString keyOf(const std::vector<ChatGridSection>& sections, const Row& row) const;
  bool sameContent(const std::vector<ChatGridSection>& before, const Row& a,
                   const std::vector<ChatGridSection>& after, const Row& b) const;
  void later();

  QPointer<ChatReviewController> review_;
  std::vector<QMetaObject::Connection> connections_;
  int chat_ = -1;
  int columns_ = 1;
  std::vector<ChatGridSection> sections_;
  std::vector<Row> rows_;
  bool pending_ = false;
};

}  // namespace ombrel::chats
