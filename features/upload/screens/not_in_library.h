#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ui/keyed_list_model.h"
#include "features/upload/screens/review_actions.h"
#include "features/upload/screens/upload_details.h"

namespace ombrel {

// The words of the review screen for a count of rows, a selection and what is still being checked.
struct NotInLibraryText {
  std::string explanation;
  std::string selectAction;  // empty without rows
  std::string emptyTitle;
  std::string emptyText;
  std::string leaveOutLabel;
  std::string uploadLabel;
  bool operator==(const NotInLibraryText&) const = default;
};
NotInLibraryText notInLibraryText(size_t rows, size_t selected, int64_t checking);
std::string uploadToast(int64_t count, bool paused);
std::string leftOutToast(int64_t count);
// The question before leaving out every row: title and text.
std::pair<std::string, std::string> leaveOutQuestion(size_t rows);
// A tile's date: the capture time, else when the row was queued, as a local "May 17, 2024".
std::string reviewTileDate(const UploadReviewRow& row);

// The screen "Not in the library yet": photos the library never had, to upload or leave out.
class NotInLibraryModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
  Q_PROPERTY(QObject* tiles READ tiles CONSTANT)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString selectAction READ selectAction NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString leaveOutLabel READ leaveOutLabel NOTIFY changed)
  Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY changed)

 public:
  explicit NotInLibraryModel(UploadReviewActions& actions, QObject* parent = nullptr);
  ~NotInLibraryModel() override;

  // The first load settles first; later changes of the waiting count load again without.
  void start();
  void setCounts(ReviewCounts counts);

  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }
  int rowCount() const { return int(rows_.size()); }
  QObject* tiles() { return &tiles_; }
  QString explanation() const { return q(text_.explanation); }
  QString selectAction() const { return q(text_.selectAction); }
  QString emptyTitle() const { return q(text_.emptyTitle); }
  QString emptyText() const { return q(text_.emptyText); }
  QString leaveOutLabel() const { return q(text_.leaveOutLabel); }
  QString uploadLabel() const { return q(text_.uploadLabel); }
  const std::set<int64_t>& selection() const { return selection_; }

  Q_INVOKABLE void toggle(qint64 id);
  // "Select all" or "Select none".
  Q_INVOKABLE void toggleAll();
  Q_INVOKABLE void upload();
  // With a selection it leaves those out at once; without one it asks first (askLeaveOut).
  Q_INVOKABLE void leaveOut();
  Q_INVOKABLE void confirmLeaveOut();

 Q_SIGNALS:
  void changed();
  void toast(const QString& text);
  void askLeaveOut(const QString& title, const QString& text);

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  void load(bool settle);
  void readRows();
  void leaveOutRows(std::vector<UploadReviewRow> rows);
  void finishAction();
  void refresh();

  UploadReviewActions& actions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<UploadReviewRow> rows_;
  std::set<int64_t> selection_;
  ReviewCounts counts_;
  bool loaded_ = false;
  bool busy_ = false;
  NotInLibraryText text_;
  KeyedListModel tiles_;
};

}  // namespace ombrel
