#pragma once
// The share-link dialog's state: the form over what the target would share, the bucket check or its
// policy, the copies' progress, and the finished address. The dialog only draws it.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core_links/src/access/link_access_prober.h"
#include "features/links/contracts/link_sharing.h"
#include "features/links/service/link_service.h"
#include "features/links/state/link_state_queries.h"
#include "features/links/state/share_form.h"

namespace ombrel {

// What the dialog asks of the link service, as tasks on the UI thread.
struct ShareLinkWork {
  std::function<QCoro::Task<ShareSummary>(LinkTarget target, bool subAlbums)> summary;
  std::function<QCoro::Task<std::optional<links::LinkAccess>>()> storedAccess;
  std::function<QCoro::Task<links::LinkProbeResult>()> probe;
  std::function<QCoro::Task<links::LinkProbeResult>(links::LinkProbeNeedsPolicy needs)> applyPolicy;
  std::function<QCoro::Task<>()> takeBackPolicy;
  // `onProgress` is called on the UI thread.
  std::function<QCoro::Task<LinkCreated>(LinkTarget target, ShareOptions options, links::LinkAccess access,
                                         std::function<void(links::LinkProgress)> onProgress)>
      create;
  std::function<int64_t()> nowMs;
};
// The work over the service: blocking calls on the worker pool, the passes they ask for scheduled after.
ShareLinkWork shareLinkWorkOf(std::shared_ptr<LinkService> service);

class ShareLinkModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
  Q_PROPERTY(QString hiddenLine READ hiddenLine NOTIFY changed)
  Q_PROPERTY(bool showSubAlbums READ showSubAlbums NOTIFY changed)
  Q_PROPERTY(QString subAlbumsNote READ subAlbumsNote NOTIFY changed)
  Q_PROPERTY(bool includeSubAlbums READ includeSubAlbums WRITE setIncludeSubAlbums NOTIFY changed)
  Q_PROPERTY(bool includeOriginals READ includeOriginals WRITE setIncludeOriginals NOTIFY changed)
  Q_PROPERTY(QString originalsNotes READ originalsNotes NOTIFY changed)
  Q_PROPERTY(bool showDetails READ showDetails WRITE setShowDetails NOTIFY changed)
  Q_PROPERTY(bool includePlace READ includePlace WRITE setIncludePlace NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(bool addShown READ addShown WRITE setAdd NOTIFY changed)
  Q_PROPERTY(QString addNote READ addNote NOTIFY changed)
  Q_PROPERTY(bool showTestBucket READ showTestBucket NOTIFY changed)
  Q_PROPERTY(bool requirePassword READ requirePassword WRITE setRequirePassword NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(int expiryIndex READ expiryIndex NOTIFY changed)
  Q_PROPERTY(QStringList expiryLabels READ expiryLabels NOTIFY changed)
  Q_PROPERTY(QString expiryNote READ expiryNote NOTIFY changed)
  Q_PROPERTY(QString estimateLine READ estimateLine NOTIFY changed)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
  Q_PROPERTY(QString policyText READ policyText NOTIFY changed)
  Q_PROPERTY(QString problemText READ problemText NOTIFY changed)
  Q_PROPERTY(QString providerSaid READ providerSaid NOTIFY changed)
  Q_PROPERTY(QString policyExample READ policyExample NOTIFY changed)
  Q_PROPERTY(QString address READ address NOTIFY changed)
  Q_PROPERTY(QStringList doneLines READ doneLines NOTIFY changed)
  Q_PROPERTY(bool qrShown READ qrShown NOTIFY changed)
  Q_PROPERTY(QString failedText READ failedText NOTIFY changed)

 public:
  ShareLinkModel(ShareTarget target, ShareLinkWork work, QObject* parent = nullptr);

  // The watched bucket values; the switch for friends' uploads follows them live.
  void setBucketState(const LinkBucketState& state);
  void setBucketFacts(bool onHetzner, std::optional<std::string> bucketName);

  QString stage() const { return stage_; }
  QString dialogTitle() const;
  QString title() const { return QString::fromStdString(form_.title); }
  void setTitle(const QString& title);
  QString summaryLine() const;
  QString hiddenLine() const;
  bool showSubAlbums() const;
  QString subAlbumsNote() const;
  bool includeSubAlbums() const { return subAlbums_; }
  void setIncludeSubAlbums(bool on);
  bool includeOriginals() const { return originals_; }
  void setIncludeOriginals(bool on);
  QString originalsNotes() const;
  bool showDetails() const { return details_; }
  void setShowDetails(bool on);
  bool includePlace() const { return place_; }
  void setIncludePlace(bool on);
  bool canAdd() const;
  bool addShown() const { return add_ && canAdd(); }
  void setAdd(bool on);
  QString addNote() const;
  bool showTestBucket() const;
  bool requirePassword() const { return form_.requirePassword; }
  void setRequirePassword(bool on);
  QString password() const { return QString::fromStdString(form_.password); }
  void setPassword(const QString& password);
  int expiryIndex() const { return static_cast<int>(form_.expiry); }
  QStringList expiryLabels() const;
  QString expiryNote() const;
  QString estimateLine() const;
  bool canCreate() const;
  QString progressText() const;
  double progressValue() const;
  QString policyText() const;
  QString problemText() const;
  QString providerSaid() const;
  QString policyExample() const;
  QString address() const { return QString::fromStdString(address_); }
  QStringList doneLines() const;
  bool qrShown() const { return qrShown_; }
  QString failedText() const;

  // The options "Create link" hands over, as the form stands.
  ShareOptions options() const;
  const std::optional<links::LinkOutcome>& outcome() const { return outcome_; }

  Q_INVOKABLE void chooseExpiry(int index);
  // The day picked for "On a date..." (month 1-12): it expires at 23:59 local time of that day.
  Q_INVOKABLE void pickedDate(int year, int month, int day);
  Q_INVOKABLE void create();
  Q_INVOKABLE void applyPolicy();
  Q_INVOKABLE void takeBack();
  Q_INVOKABLE void toggleQr();
  Q_INVOKABLE void copyLink();
  Q_INVOKABLE void shareLink();
  Q_INVOKABLE void askBucketTest() { Q_EMIT testBucketWanted(); }
  // The dialog went: results that arrive later change nothing.
  Q_INVOKABLE void closed();
  // Closed, and no work of it is under way any more: it can go.
  bool idle() const { return !open_ && inFlight_ == 0; }

 Q_SIGNALS:
  void changed();
  // The dialog closes itself (after taking the policy back).
  void closeRequested();
  // "On a date...": the dialog asks for a day between these (epoch ms, local days).
  void dateWanted(qint64 firstMs, qint64 initialMs, qint64 lastMs);
  void copyWanted(const QString& text);
  void shareWanted(const QString& text);
  void testBucketWanted();
  // idle() became true.
  void wentIdle();

 private:
  QCoro::Task<> loadSummary();
  QCoro::Task<> run(std::function<QCoro::Task<>()> step);
  QCoro::Task<> routeProbe(links::LinkProbeResult result);
  QCoro::Task<> makeLink(links::LinkAccess access);
  void setStage(const char* stage);
  void leave();
  LinkTarget linkTarget() const;

  ShareTarget target_;
  ShareLinkWork work_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  int inFlight_ = 0;
  QString stage_ = QStringLiteral("options");
  ShareForm form_;
  int summaryRequest_ = 0;
  std::optional<bool> partCopy_;
  LinkBucketState bucket_;
  bool onHetzner_ = false;
  std::optional<std::string> bucketName_;
  bool subAlbums_ = true;
  bool originals_ = false;
  bool details_ = true;
  bool place_ = false;
  bool add_ = false;
  std::optional<ShareOptions> chosen_;
  std::optional<links::LinkProbeNeedsPolicy> needs_;
  std::optional<links::LinkProbeRefused> refused_;
  std::optional<links::LinkProgress> progress_;
  std::string address_;
  std::optional<links::LinkOutcome> outcome_;
  std::optional<std::string> error_;
  bool qrShown_ = false;
};

}  // namespace ombrel
