#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/restore/screens/restore_summary.h"

namespace ombrel::restore {

// The gate in front of hidden items: open for a while after the owner proved who they are.
class HiddenGate {
 public:
  virtual ~HiddenGate() = default;
  virtual bool isOpen() const = 0;
  // The device owner's check; true when it opened the gate.
  virtual QCoro::Task<bool> deviceOwnerCheck(std::string reason) = 0;
  // Checks the library passphrase and opens the gate; throws when the check fails.
  virtual QCoro::Task<> checkPassphrase(std::string passphrase) = 0;
};

// What the form asks of other parts of the app; a missing one makes its step do nothing.
struct RestoreFormSeams {
  std::function<QCoro::Task<std::optional<std::string>>(std::string title)> pickFolder;
  std::function<QCoro::Task<std::optional<std::string>>(std::string title)> pickAlbum;
  // Blocking: run on a worker.
  std::function<std::optional<int64_t>(const std::string& path)> freeBytes;
  std::function<QCoro::Task<bool>()> sidecars;
  std::shared_ptr<HiddenGate> gate;
  // The passphrase dialog: none when cancelled.
  std::function<QCoro::Task<std::optional<std::string>>(std::string title, std::string message,
                                                        std::string confirm)>
      askPassphrase;
  std::function<void(const std::string& path)> reveal;
};

// The restore page: its setup form while the library keeps no job, its job view while it keeps one.
class RestoreScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasJob READ hasJob NOTIFY jobChanged)
  // Form.
  Q_PROPERTY(int scope READ scope NOTIFY formChanged)
  Q_PROPERTY(QString albumTitle READ albumTitle NOTIFY formChanged)
  Q_PROPERTY(bool includeTrash READ includeTrash NOTIFY formChanged)
  Q_PROPERTY(bool includeHidden READ includeHidden NOTIFY formChanged)
  Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY formChanged)
  Q_PROPERTY(bool folderChosen READ folderChosen NOTIFY formChanged)
  Q_PROPERTY(bool planning READ planning NOTIFY formChanged)
  Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY formChanged)
  Q_PROPERTY(int summaryRevision READ summaryRevision NOTIFY formChanged)
  Q_PROPERTY(QVariantList summaryLines READ summaryLines NOTIFY formChanged)
  Q_PROPERTY(bool restoreEnabled READ restoreEnabled NOTIFY formChanged)
  Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY formChanged)
  // Job.
  Q_PROPERTY(QString jobTitle READ jobTitle NOTIFY jobChanged)
  Q_PROPERTY(QString jobPath READ jobPath NOTIFY jobChanged)
  Q_PROPERTY(double jobProgress READ jobProgress NOTIFY jobChanged)
  Q_PROPERTY(bool jobMuted READ jobMuted NOTIFY jobChanged)
  Q_PROPERTY(QString jobDetail READ jobDetail NOTIFY jobChanged)
  Q_PROPERTY(QString jobFailedLine READ jobFailedLine NOTIFY jobChanged)
  Q_PROPERTY(QString jobStopText READ jobStopText NOTIFY jobChanged)
  Q_PROPERTY(bool jobStopIsError READ jobStopIsError NOTIFY jobChanged)
  Q_PROPERTY(QStringList jobNotes READ jobNotes NOTIFY jobChanged)
  Q_PROPERTY(QStringList jobButtons READ jobButtons NOTIFY jobChanged)
  Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY jobChanged)
  Q_PROPERTY(QVariantList failures READ failures NOTIFY jobChanged)
  Q_PROPERTY(QString moreFailures READ moreFailures NOTIFY jobChanged)

 public:
  RestoreScreenModel(ProviderContainer& container, RestoreFormSeams seams, QObject* parent = nullptr);
  ~RestoreScreenModel() override;

  bool hasJob() const { return view_.has_value(); }
  int scope() const { return static_cast<int>(options_.scope); }
  QString albumTitle() const;
  bool includeTrash() const { return options_.includeTrash; }
  bool includeHidden() const { return options_.includeHidden; }
  QString folderTitle() const;
  bool folderChosen() const { return folder_.has_value(); }
  bool planning() const { return planning_; }
  bool hasSummary() const { return summary_.has_value(); }
  int summaryRevision() const { return summaryRevision_; }
  QVariantList summaryLines() const;
  bool restoreEnabled() const;
  bool testEnabled() const;

  QString jobTitle() const { return QString::fromStdString(job_.title); }
  QString jobPath() const { return QString::fromStdString(job_.path); }
  double jobProgress() const { return job_.progress; }
  bool jobMuted() const { return job_.muted; }
  QString jobDetail() const { return QString::fromStdString(job_.detail); }
  QString jobFailedLine() const { return QString::fromStdString(job_.failedLine); }
  QString jobStopText() const { return QString::fromStdString(job_.stopText); }
  bool jobStopIsError() const { return job_.stopIsError; }
  QStringList jobNotes() const;
  QStringList jobButtons() const;
  QString retryLabel() const { return QString::fromStdString(job_.retryLabel); }
  QVariantList failures() const { return failures_; }
  QString moreFailures() const { return QString::fromStdString(moreFailures_); }

  // The page opens: a fresh form plans with its defaults.
  Q_INVOKABLE void prepare(const QVariant& page);
  Q_INVOKABLE void setScope(int scope);
  Q_INVOKABLE void chooseAlbum();
  Q_INVOKABLE void setIncludeTrash(bool on);
  Q_INVOKABLE void setIncludeHidden(bool on);
  Q_INVOKABLE void chooseFolder();
  Q_INVOKABLE void startRestore() { (void)start(false); }
  Q_INVOKABLE void startTest() { (void)start(true); }
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void done();
  Q_INVOKABLE void showInFiles();

  // The steps behind the invokables, awaited by tests.
  QCoro::Task<> plan();
  QCoro::Task<> pickAlbum();
  QCoro::Task<> pickFolder();
  QCoro::Task<> switchHidden(bool on);
  QCoro::Task<> start(bool test);
  // Shown for the form's values and summary (tests).
  void showSummary(RestoreSummary summary);
  const std::optional<RestoreSummary>& summary() const { return summary_; }

 Q_SIGNALS:
  void formChanged();
  void jobChanged();

 private:
  void follow(const RestoreViewState& view);
  void resetForm();
  QCoro::Task<> loadFailures(int64_t jobId, int64_t failed);

  ProviderContainer& container_;
  RestoreFormSeams seams_;
  Subscription watching_;
  RestoreViewState view_;
  RestoreJobTexts job_;
  QVariantList failures_;
  std::string moreFailures_;
  std::optional<std::pair<int64_t, int64_t>> failuresKey_;

  sync::RestoreOptions options_;
  std::optional<std::string> albumName_;
  std::optional<std::string> folder_;
  std::optional<std::string> bookmark_;
  std::optional<RestoreSummary> summary_;
  int summaryRevision_ = 0;
  bool planning_ = false;
  bool starting_ = false;
  int planRun_ = 0;
  // A new form (after Done) and the model's end: work that outlives its form touches nothing.
  std::shared_ptr<bool> form_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::restore
