#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/settings/storage/largest_list.h"
#include "features/trash/confirm/permanent_delete.h"

// The "Largest files" page's state for QML: the filtered list, selection, cursor and the trash flow.
namespace ombrel::settings::storage {

struct LargestFilesParts {
  trash::OnlyInLibraryCheck onlyInLibrary;
  trash::AskConfirmation ask;
  std::function<QCoro::Task<>(std::vector<std::string> ids)> trash;
  std::function<void(const std::string& text)> errorToast;
  std::function<void(const std::string& text)> infoToast;
  std::function<void(const std::vector<std::string>& ids, int index)> openViewer;
  std::function<void(const std::string& id)> openFile;
  std::function<void(const SizedItem& item)> showDay;
  // The live collections a file is in, with their kinds.
  std::function<QCoro::Task<std::vector<HomeCollection>>(std::string id)> collectionsOf;
  std::function<void(const std::string& route)> push;
  // A plain file's folder in the files area; none: its top level.
  std::function<void(std::optional<std::string> folderId)> showInFiles;
  std::function<void(std::vector<std::string> ids)> keepIn;
  std::function<std::string(const SizedItem& item)> dayText;
  std::function<std::string(int64_t ms)> durationText;
  std::function<std::optional<int64_t>()> retentionDays;
};

class LargestFilesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(int kind READ kind NOTIFY changed)
  Q_PROPERTY(int place READ place NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
  Q_PROPERTY(QVariantList barActions READ barActions NOTIFY changed)

 public:
  LargestFilesModel(LargestFilesParts parts, SizeKind kind, QObject* parent = nullptr);

  void setItems(SizedItems items);
  void setError();
  void setSeveralStores(bool several);

  QString state() const;
  QString title() const;
  int kind() const { return static_cast<int>(kind_); }
  int place() const { return static_cast<int>(where_); }
  QVariantList rows() const;
  QString emptyText() const;
  int selectedCount() const { return static_cast<int>(selection_.size()); }
  QString selectionText() const;
  QVariantList barActions() const;

  Q_INVOKABLE QVariantList kindOptions() const;
  Q_INVOKABLE QVariantList placeOptions() const;
  Q_INVOKABLE void setKind(int kind);
  Q_INVOKABLE void setPlace(int place);
  Q_INVOKABLE void tapRow(int index);
  Q_INVOKABLE void toggleRow(int index);
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE QVariantList menuFor(int index) const;
  Q_INVOKABLE void menuChosen(int index, const QString& value);
  Q_INVOKABLE void barAction(const QString& action);
  Q_INVOKABLE void trashSelected();
  // A key of the page: the keys of `ListKey` in order; true when handled.
  Q_INVOKABLE bool key(int key, bool command, bool shift);
  // The list's viewport, for page moves and for keeping the cursor's row in view.
  // The page's answer to `confirmRequested`.
  Q_INVOKABLE void answerConfirm(bool yes) { Q_EMIT confirmAnswered(yes); }
  Q_INVOKABLE void setViewport(double visibleHeight, double rowHeight, double headerHeight, double scroll,
                               double maxScroll);

  const FilteredList& filtered() const;
  // Holds what the page's values need while it lives (the wiring's subscriptions).
  void keep(std::shared_ptr<void> held) { held_.push_back(std::move(held)); }
  const std::set<std::string>& selection() const { return selection_; }
  Cursor cursor() const { return cursor_; }
  // The trash flow for these rows; done when the trash answered or the flow stopped.
  QCoro::Task<> confirmAndTrash(std::vector<std::string> ids);

 Q_SIGNALS:
  void changed();
  // The list should show this position, and jump to the top after a filter change.
  void scrollTo(double position);
  // Asked when the parts bring no confirmation of their own.
  void confirmRequested(const QString& title, const QString& text, const QString& confirmLabel,
                        bool destructive);
  void confirmAnswered(bool yes);
  // The grid page of a row's capture day ("scope" "dateRange", "startMs", "endMs", "title").
  void dayOpened(const QVariantMap& page);

 private:
  const SizedItem* itemById(const std::string& id);
  void openItem(const SizedItem& item);
  void showHome(const SizedItem& item);
  void showDay(const SizedItem& item);
  void refit();

  LargestFilesParts parts_;
  SizedItems items_;
  bool failed_ = false;
  SizeKind kind_;
  SizeWhere where_ = SizeWhere::any;
  mutable SizeFilter filter_;
  std::set<std::string> selection_;
  Cursor cursor_;
  bool severalStores_ = false;
  double visibleHeight_ = 0, rowHeight_ = 60, headerHeight_ = 0, scroll_ = 0, maxScroll_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<void>> held_;
};

}  // namespace ombrel::settings::storage
