#pragma once

#include <QAbstractListModel>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

#include "features/files/commands/files_row_texts.h"
#include "features/files/commands/files_rows.h"

namespace ombrel::files {

// The Files screen's list for QML over a listing's rows, which point into the index: a row's roles are
// made when the view asks for them, so a search of thousands of matches makes the texts of the rows on
// screen only. A new listing moves in by removing and inserting runs of rows, so delegates of rows that
// stay are kept. In a new order, or with more runs than a long list should move rows for, the list
// starts afresh.
class FilesRowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole,
    KindRole,
    PositionRole,
    IconRole,
    TitleRole,
    SizeTextRole,
    StatusTextRole,
    PathRole,
    DetailRole,
    FailedRole,
    MutedRole,
    SelectedRole,
    FocusedRole,
    CutRole,
  };

  // What the screen's state says of a shown row: selected, focused and cut (or dragged).
  struct Marks {
    bool selected = false;
    bool focused = false;
    bool cut = false;
  };
  struct Readers {
    // Files waiting in a folder and below it.
    std::function<int64_t(const std::string& folderId)> waitingIn;
    std::function<std::string(int64_t ms)> dayText;
    // `selectable`: the place among the selectable rows, -1 for the summary.
    std::function<Marks(int selectable, const std::string& key)> marks;
  };

  // Past this many runs either way, and when runs times rows pass `kMaxRunMoves`.
  static constexpr size_t kMaxRuns = 16;
  static constexpr size_t kMaxRunMoves = 200'000;

  explicit FilesRowsModel(Readers readers, QObject* parent = nullptr);

  void setListing(const FilesListing& listing);
  // The selection, the cursor or the cut changed: the marks of every row are read again.
  void marksChanged();

  int count() const { return static_cast<int>(rows_.size()); }
  // Every role of the row at `position`, by role name.
  QVariantMap row(int position) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  const FilesRowView& viewAt(int position) const;

  Readers readers_;
  // The index the rows point into, held while they are shown.
  FilesIndexPtr index_;
  std::vector<FilesRow> rows_;
  int leading_ = 0;
  // The view of the row read last: a delegate reads its roles one after another.
  mutable int viewPosition_ = -1;
  mutable FilesRowView view_;
};

}  // namespace ombrel::files
