#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ui/keyed_list_model.h"
#include "features/upload/screens/upload_operations.h"
#include "features/upload/status/upload_status.h"

namespace ombrel {

class UploadStatusHub;

// The headline block of the activity view.
struct DetailsHeadline {
  std::string title;
  std::string rateLine;
  std::string readingLine;
  bool showProgress = false;
  double progress = 0.0;
  bool progressMuted = true;
  // "pausedCircle", "cloudOff" or "clock"; empty without a hint.
  std::string hintIcon;
  bool operator==(const DetailsHeadline&) const = default;
};
DetailsHeadline detailsHeadline(const UploadStatusView& view);

// The floating button: "none", "pausing", "pause" or "resume", with its label.
struct PauseButtonState {
  std::string state = "none";
  std::string label;
  bool operator==(const PauseButtonState&) const = default;
};
PauseButtonState pauseButtonState(const UploadStatusView& view);

// The imports worth a row: those with work left, cancelled ones, and those still reading their folder.
// Whether an import has nothing more to do: not cancelled, not reading its folder, nothing waiting or
// uploading (what failed stays with the failed uploads).
bool operationFinished(const UploadOperationSummary& s, const std::set<std::string>& scanning);
std::vector<UploadOperationSummary> operationsShown(const std::vector<UploadOperationSummary>& all,
                                                    const std::set<std::string>& scanning);

struct ReviewCounts {
  int64_t checking = 0;
  int64_t waiting = 0;
  bool operator==(const ReviewCounts&) const = default;
};
struct ReviewTileText {
  std::string title;  // empty: the tile is hidden
  std::string subtitle;
  bool dot = false;
  bool operator==(const ReviewTileText&) const = default;
};
ReviewTileText reviewTileText(const ReviewCounts& counts);

// The icon of a file without a thumbnail: "video", "image" or "file", by kind, else by extension.
std::string fileKindIcon(const std::optional<std::string>& mediaKind, const std::string& name);

// A window at least 700 wide shows the activity view as a side sheet, a narrower one as the page.
bool uploadsOpenAsSheet(double windowWidth);
double uploadSideSheetWidth(double windowWidth);

// What the imports report to the activity view.
struct ImportFacts {
  // Bookmark ids of the imports still reading their folders.
  std::set<std::string> scanning;
  bool operator==(const ImportFacts&) const = default;
};

// The activity view's state: the headline, counters, files in flight, imports, problems and the pause
// button, following the upload status, the imports and the review counts.
class UploadDetailsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showHeadline READ showHeadline NOTIFY changed)
  Q_PROPERTY(QString headline READ headline NOTIFY changed)
  Q_PROPERTY(QString rateLine READ rateLine NOTIFY changed)
  Q_PROPERTY(QString readingLine READ readingLine NOTIFY changed)
  Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool progressMuted READ progressMuted NOTIFY changed)
  Q_PROPERTY(QString bytesText READ bytesText NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(QString hintIcon READ hintIcon NOTIFY changed)
  Q_PROPERTY(QString pendingValue READ pendingValue NOTIFY changed)
  Q_PROPERTY(QString doneValue READ doneValue NOTIFY changed)
  Q_PROPERTY(QString duplicatesValue READ duplicatesValue NOTIFY changed)
  Q_PROPERTY(QString failedValue READ failedValue NOTIFY changed)
  Q_PROPERTY(bool pendingTappable READ pendingTappable NOTIFY changed)
  Q_PROPERTY(bool failedTappable READ failedTappable NOTIFY changed)
  Q_PROPERTY(QObject* lines READ lines CONSTANT)
  Q_PROPERTY(QString moreLines READ moreLines NOTIFY changed)
  Q_PROPERTY(QObject* operations READ operations CONSTANT)
  Q_PROPERTY(QString problemsText READ problemsText NOTIFY changed)
  Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
  Q_PROPERTY(QString pauseState READ pauseState NOTIFY changed)
  Q_PROPERTY(QString pauseLabel READ pauseLabel NOTIFY changed)
  Q_PROPERTY(QString reviewTitle READ reviewTitle NOTIFY changed)
  Q_PROPERTY(QString reviewSubtitle READ reviewSubtitle NOTIFY changed)
  Q_PROPERTY(bool reviewDot READ reviewDot NOTIFY changed)
  Q_PROPERTY(bool longSync READ longSync NOTIFY changed)

 public:
  // `nowMs` dates the imports' origin texts; `retryFailed` puts failed rows back and starts a drain.
  UploadDetailsModel(UploadStatusHub& hub, std::function<int64_t()> nowMs,
                     std::function<void()> retryFailed = {}, QObject* parent = nullptr);

  void setOperations(std::optional<std::vector<UploadOperationSummary>> operations);
  void setImport(ImportFacts facts);
  void setReviewCounts(ReviewCounts counts);
  void setLongSync(bool longSync);
  // What the imports' files sheets and cancel dialogs use; `failure` words a failed row's last error.
  void setOperationSeams(OperationFilesReads* files, UploadOperationCanceller* canceller,
                         std::function<std::string(const std::string&)> failure);

  bool showHeadline() const;
  QString headline() const { return q(headline_.title); }
  QString rateLine() const { return q(headline_.rateLine); }
  QString readingLine() const { return q(headline_.readingLine); }
  bool showProgress() const { return headline_.showProgress; }
  double progress() const { return headline_.progress; }
  bool progressMuted() const { return headline_.progressMuted; }
  QString bytesText() const { return q(view_.bytesText.value_or("")); }
  QString hint() const { return q(view_.hint.value_or("")); }
  QString hintIcon() const { return q(headline_.hintIcon); }
  QString pendingValue() const;
  QString doneValue() const;
  QString duplicatesValue() const;
  QString failedValue() const;
  bool pendingTappable() const { return !shownOperations_.empty(); }
  bool failedTappable() const { return view_.failed >= 1; }
  QObject* lines() { return &lines_; }
  QString moreLines() const;
  QObject* operations() { return &operations_; }
  QString problemsText() const;
  bool showRetry() const { return view_.failed > 0; }
  QString pauseState() const { return q(pause_.state); }
  QString pauseLabel() const { return q(pause_.label); }
  QString reviewTitle() const { return q(review_.title); }
  QString reviewSubtitle() const { return q(review_.subtitle); }
  bool reviewDot() const { return review_.dot; }
  bool longSync() const { return longSync_; }

  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void retryFailed();
  Q_INVOKABLE void tapPending();
  Q_INVOKABLE void tapFailed();
  Q_INVOKABLE void openOperation(qint64 id);
  Q_INVOKABLE void cancelOperation(qint64 id);
  // A finished import (only failed files left) leaves the list until more of it fails.
  Q_INVOKABLE void dismissOperation(qint64 id);
  Q_INVOKABLE void openReview() { Q_EMIT reviewRequested(); }
  // The files sheet's model of a shown import (the caller owns it), or null.
  Q_INVOKABLE QObject* filesOf(qint64 id);
  // The cancel dialog's words: title, first, rescan, uploaded, removeTitle (empty when absent).
  Q_INVOKABLE QVariantMap cancelText(qint64 id) const;
  Q_INVOKABLE void cancelImport(qint64 id, bool removeUploaded);
  Q_INVOKABLE bool opensAsSheet(double windowWidth) const { return uploadsOpenAsSheet(windowWidth); }
  Q_INVOKABLE double sheetWidth(double windowWidth) const { return uploadSideSheetWidth(windowWidth); }
  Q_INVOKABLE void explainProblems() { Q_EMIT problemsExplained(); }
  Q_INVOKABLE void dismissProblems() { Q_EMIT problemsDismissed(); }

  const std::vector<UploadOperationSummary>& shownOperations() const { return shownOperations_; }
  std::optional<UploadOperationSummary> operation(int64_t id) const;

 Q_SIGNALS:
  void changed();
  void failedRequested();
  void operationFilesRequested(qint64 id);
  void cancelRequested(qint64 id);
  void scrollToImportsRequested();
  void reviewRequested();
  void problemsExplained();
  void problemsDismissed();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  void refresh();

  UploadStatusHub& hub_;
  std::function<int64_t()> nowMs_;
  std::function<void()> retryFailed_;
  OperationFilesReads* filesReads_ = nullptr;
  UploadOperationCanceller* canceller_ = nullptr;
  std::function<std::string(const std::string&)> failure_;
  UploadStatusView view_;
  DetailsHeadline headline_;
  PauseButtonState pause_;
  ReviewTileText review_;
  std::optional<std::vector<UploadOperationSummary>> allOperations_;
  std::vector<UploadOperationSummary> shownOperations_;
  // Dismissed finished imports, with the count of failed files they had then.
  std::map<int64_t, int64_t> dismissed_;
  ImportFacts import_;
  ReviewCounts counts_;
  bool longSync_ = false;
  KeyedListModel lines_;
  KeyedListModel operations_;
};

}  // namespace ombrel
